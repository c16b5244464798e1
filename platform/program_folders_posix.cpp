/*
 * Answers where programs and the user's settings live on POSIX systems, by comparing path text and
 * asking Qt for the user's locations.
 */
#include <QDir>
#include <QLatin1String>
#include <QStandardPaths>

#include "program_folders.h"

namespace quillock::platform {

bool IsProgramFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    // /usr/local lies under /usr.
    for (const QLatin1String prefix : {QLatin1String("/usr"), QLatin1String("/opt")}) {
        // The added slash keeps neighbours out: /opt/app lies in a program folder, /optional does
        // not.
        if (clean == prefix || clean.startsWith(prefix + u'/')) {
            return true;
        }
    }
    return false;
}

QString UserSettingsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString UserFilesFolder() {
    return QDir::homePath();
}

QString ExecutableName(const QString& base) {
    return base;
}

}  // namespace quillock::platform
