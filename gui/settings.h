// The settings file: three remembered folders, one per line, one byte per character, CR LF ends.
#pragma once

#include <QByteArray>
#include <QString>

namespace quillock {

// Where the last key file, encrypted file and decrypted file were saved; lines 1 to 3 of the file.
struct RememberedFolders {
    QString KeyFileFolder;
    QString EncryptedFileFolder;
    QString DecryptedFileFolder;

    friend bool operator==(const RememberedFolders&, const RememberedFolders&) = default;
};

// "quillock_gui.ini", formed from the application title.
QString SettingsFileName();

// The settings file to use. When the executable's folder (the current folder) is writable, the bare
// file name, so the file beside the executable is used; otherwise (an installed copy) the same file
// in the user's configuration folder.
QString SettingsFilePath(bool executable_folder_writable);

// True when files can be created in `folder` (checked with the caller's real permissions).
bool IsFolderWritable(const QString& folder);

// Creates the six-byte default file when nothing of that name exists, then reads the three folders.
// A folder of that name, or a file that cannot be read, gives three empty folders. Never reports.
RememberedFolders LoadSettings(const QString& path);

// Rewrites the whole file from the three folders, atomically. A file that cannot be written is left
// as it was and nothing is reported: the folders stay usable in memory.
void SaveSettings(const RememberedFolders& folders, const QString& path);

// The folder part of a path, up to and including its last '/', or the empty text.
QString FolderOfPath(const QString& path);

// The file's bytes for three folders, and the folders read back from bytes by the line rule.
QByteArray EncodeSettings(const RememberedFolders& folders);
RememberedFolders DecodeSettings(const QByteArray& bytes);

}  // namespace quillock
