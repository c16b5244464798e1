#include "settings.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "texts.h"

namespace quillock {
namespace {

// One line by the line rule: ends at LF, at NUL or at the end; CR is dropped wherever it stands;
// every other byte is one character of that code. A read at the end gives the empty text.
QString ReadLine(const QByteArray& bytes, qsizetype& pos) {
    QString line;
    while (pos < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[pos++]);
        if (byte == '\n' || byte == '\0') {
            break;
        }
        if (byte != '\r') {
            line.append(QChar(byte));
        }
    }
    return line;
}

void AppendLine(QByteArray& out, const QString& text) {
    for (const QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
    }
    out.append("\r\n");
}

// Writes `bytes` to `path` through a temporary file renamed into place, so a crash mid-save never
// leaves a half-written file. Creates the folder of an absolute path when it is missing.
bool WriteWhole(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    if (info.isAbsolute() && !QDir().mkpath(info.absolutePath())) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(bytes);
    return file.commit();
}

}  // namespace

QString SettingsFileName() {
    return texts::kAppTitle + texts::kSettingsSuffix;
}

QString SettingsFilePath(bool executable_folder_writable) {
    if (executable_folder_writable) {
        return SettingsFileName();
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u'/' +
           SettingsFileName();
}

bool IsFolderWritable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

QByteArray EncodeSettings(const RememberedFolders& folders) {
    QByteArray out;
    AppendLine(out, folders.KeyFileFolder);
    AppendLine(out, folders.EncryptedFileFolder);
    AppendLine(out, folders.DecryptedFileFolder);
    return out;
}

RememberedFolders DecodeSettings(const QByteArray& bytes) {
    qsizetype pos = 0;
    RememberedFolders folders;
    folders.KeyFileFolder = ReadLine(bytes, pos);
    folders.EncryptedFileFolder = ReadLine(bytes, pos);
    folders.DecryptedFileFolder = ReadLine(bytes, pos);
    return folders;
}

RememberedFolders LoadSettings(const QString& path) {
    // Only a name that denotes nothing at all gets the default file.
    if (!QFileInfo::exists(path)) {
        WriteWhole(path, EncodeSettings({}));
    }
    const QFileInfo after(path);
    if (!after.isFile()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return DecodeSettings(file.readAll());
}

void SaveSettings(const RememberedFolders& folders, const QString& path) {
    if (QFileInfo(path).isDir()) {
        return;
    }
    WriteWhole(path, EncodeSettings(folders));
}

QString FolderOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

}  // namespace quillock
