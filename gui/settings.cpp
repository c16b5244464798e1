#include "settings.h"

#include <unistd.h>

#include <cstddef>
#include <string_view>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "common/text_rules.h"
#include "texts.h"

namespace quillock {
namespace {

// One line by the line rule, each kept byte one character of that code. A read at the end gives
// the empty text.
QString ReadLine(std::string_view bytes, std::size_t& pos) {
    QString line;
    pos = ReadRuleLine(bytes, pos, [&line](unsigned char byte) { line.append(QChar(byte)); });
    return line;
}

// True when files can be created in `folder` (checked with the caller's real permissions).
bool IsFolderWritable(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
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

QString SettingsLocation(const QString& executable_folder) {
    if (IsFolderWritable(executable_folder)) {
        return QDir(executable_folder).absoluteFilePath(SettingsFileName());
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
           texts::kSuiteName + u'/' + SettingsFileName();
}

QString WorkingFolder(const QString& executable_folder) {
    return QDir(executable_folder).absolutePath();
}

QByteArray EncodeSettings(const RememberedFolders& folders) {
    QByteArray out;
    AppendLine(out, folders.KeyFileFolder);
    AppendLine(out, folders.EncryptedFileFolder);
    AppendLine(out, folders.DecryptedFileFolder);
    return out;
}

RememberedFolders DecodeSettings(const QByteArray& bytes) {
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::size_t pos = 0;
    RememberedFolders folders;
    folders.KeyFileFolder = ReadLine(view, pos);
    folders.EncryptedFileFolder = ReadLine(view, pos);
    folders.DecryptedFileFolder = ReadLine(view, pos);
    return folders;
}

void CreateDefaultSettingsFile(const QString& path) {
    // Only a name that denotes nothing at all gets the default file.
    if (!QFileInfo::exists(path)) {
        WriteWhole(path, EncodeSettings({}));
    }
}

RememberedFolders LoadSettings(const QString& path) {
    if (!QFileInfo(path).isFile()) {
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
