// The settings file: three remembered folders, one per line, one byte per character, CR LF ends;
// where it lives, and which folder the window program works in.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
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

// The settings file of a copy whose executable lives in `executable_folder`, as an absolute path:
// beside the executable when that folder is writable, otherwise (an installed copy) in the user's
// configuration folder, $XDG_CONFIG_HOME/quillock/.
QString SettingsLocation(const QString& executable_folder = QCoreApplication::applicationDirPath());

// The folder the window program works in, against which relative paths in its fields resolve: the
// executable's own folder.
QString WorkingFolder(const QString& executable_folder = QCoreApplication::applicationDirPath());

// Writes the six-byte default file (three empty lines) when nothing of that name exists; a file or
// folder of that name is left alone. Run once at start-up, before the first load.
void CreateDefaultSettingsFile(const QString& path);

// Reads the three folders; writes nothing. A missing file, a folder of that name or a file that
// cannot be read gives three empty folders. Never reports.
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
