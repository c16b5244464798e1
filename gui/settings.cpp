#include "settings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include "common/text_rules.h"
#include "platform/file.h"
#include "platform/program_folders.h"
#include "texts.h"

namespace quillock {
namespace {

// The first `limit` bytes of the regular file at `path` (through links), or nothing when it is not
// a regular file or cannot be read. Opened without blocking, so a FIFO put there meanwhile does not
// hang the window.
QByteArray ReadRegularFileStart(const QString& path, qsizetype limit) {
    const platform::File file = platform::OpenRegularFileForReading(path.toUtf8().toStdString());
    if (!file) {
        return {};
    }
    QByteArray bytes(limit, Qt::Uninitialized);
    const long long filled =
        platform::ReadFull(file.get(), bytes.data(), static_cast<std::size_t>(limit));
    bytes.truncate(filled < 0 ? 0 : static_cast<qsizetype>(filled));
    return bytes;
}

// A line's bytes as a folder: UTF-8, or Latin-1 when they are not valid UTF-8.
QString FolderFromBytes(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString folder = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : folder;
}

// A folder's line without its CR LF; empty for a folder the line rule could not give back.
QByteArray LineOf(const QString& folder) {
    QByteArray line = folder.toUtf8();
    const bool readable_back = FolderFits(line.size()) && !line.contains('\r') &&
                               !line.contains('\n') && !line.contains('\0');
    return readable_back ? line : QByteArray();
}

// True when files can be created in `folder` (checked with the caller's real permissions).
bool IsFolderWritable(const QString& folder) {
    return platform::MayCreateFilesIn(folder.toUtf8().toStdString());
}

// True when nothing at all is at `path`, not even a dangling link.
bool NothingAt(const QString& path) {
    const QFileInfo info(path);
    return !info.exists() && !info.isSymLink();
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

bool IsInstalledCopy(const QString& executable_folder, bool folder_writable) {
    return platform::IsProgramFolder(executable_folder) || !folder_writable;
}

QString SettingsLocation(const QString& executable_folder) {
    if (IsInstalledCopy(executable_folder, IsFolderWritable(executable_folder))) {
        return platform::UserSettingsFolder() + u'/' + texts::kSuiteName + u'/' +
               SettingsFileName();
    }
    return QDir(executable_folder).absoluteFilePath(SettingsFileName());
}

QString WorkingFolder(const QString& executable_folder) {
    if (IsInstalledCopy(executable_folder, IsFolderWritable(executable_folder))) {
        return platform::UserFilesFolder();
    }
    return QDir(executable_folder).absolutePath();
}

QByteArray EncodeSettings(const RememberedFolders& folders) {
    QByteArray out;
    for (const QString* folder :
         {&folders.KeyFileFolder, &folders.EncryptedFileFolder, &folders.DecryptedFileFolder}) {
        out += LineOf(*folder) + "\r\n";
    }
    return out;
}

RememberedFolders DecodeSettings(const QByteArray& bytes) {
    // Bytes past the longest file a save writes only say that the file goes on.
    const bool goes_on = bytes.size() > kMaxSettingsBytes;
    const std::string_view view(
        bytes.constData(), static_cast<std::size_t>(std::min(bytes.size(), kMaxSettingsBytes)));
    std::array<QString, 3> lines;
    std::size_t pos = 0;
    for (QString& line : lines) {
        const std::size_t start = pos;
        QByteArray kept;
        pos = ReadRuleLine(view, pos,
                           [&kept](unsigned char byte) { kept.append(static_cast<char>(byte)); });
        const bool ended =
            pos > start &&
            ClassifyLineByte(static_cast<unsigned char>(view[pos - 1])) == LineByte::kEndsLine;
        if (!FolderFits(kept.size()) || (goes_on && !ended)) {
            break;  // no folder; what follows is not read
        }
        line = FolderFromBytes(kept);
    }
    return {lines[0], lines[1], lines[2]};
}

void CreateDefaultSettingsFile(const QString& path) {
    if (NothingAt(path)) {
        WriteWhole(path, EncodeSettings({}));
    }
}

RememberedFolders LoadSettings(const QString& path) {
    return DecodeSettings(ReadRegularFileStart(path, kMaxSettingsBytes + 1));
}

void SaveSettings(const RememberedFolders& folders, const QString& path) {
    QString target = path;
    if (!NothingAt(path)) {
        const QFileInfo info(path);
        if (!info.isFile()) {  // through links: a folder, device, FIFO, socket or dangling link
            return;
        }
        target = info.canonicalFilePath();  // the regular file itself, not a link to it
    }
    WriteWhole(target, EncodeSettings(folders));
}

QString FolderOfPath(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(QDir::separator()));
    return slash < 0 ? QString() : path.left(slash + 1);
}

}  // namespace quillock
