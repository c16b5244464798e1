/*
 * Asks the Windows shell for its known folders and hands them on as clean paths with '/'
 * separators. KnownFolder serves the other queries and turns a failure into an empty string, so
 * its callers have to deal with an empty path: IsProgramFolder skips it, and the two user folders
 * fall back on the home folder.
 */
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <array>

#include <QDir>

#include "program_folders.h"

namespace quillock::platform {
namespace {

// A known folder of the user or the system, with '/' separators; empty when the system has none.
QString KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    }
    ::CoTaskMemFree(path);  // also after a failure
    // An empty path stays empty through cleanPath, so callers can test for failure with isEmpty().
    return QDir::cleanPath(folder);
}

}  // namespace

bool IsProgramFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const std::array<QString, 2> program_folders{KnownFolder(FOLDERID_ProgramFiles),
                                                 KnownFolder(FOLDERID_ProgramFilesX86)};
    // An empty prefix must not be compared: it would equal an empty `folder` and report it as a
    // program folder.
    for (const QString& prefix : program_folders) {
        // Windows' names ignore case.
        if (!prefix.isEmpty() && (clean.compare(prefix, Qt::CaseInsensitive) == 0 ||
                                  clean.startsWith(prefix + u'/', Qt::CaseInsensitive))) {
            return true;
        }
    }
    return false;
}

QString UserSettingsFolder() {
    const QString folder = KnownFolder(FOLDERID_RoamingAppData);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/AppData/Roaming") : folder;
}

QString UserFilesFolder() {
    const QString folder = KnownFolder(FOLDERID_Documents);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

QString ExecutableName(const QString& base) {
    return base + QStringLiteral(".exe");
}

}  // namespace quillock::platform
