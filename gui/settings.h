// The settings file: three remembered folders, one per line, UTF-8 with CR LF ends; where it lives,
// and which folder the window program works in.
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

// The longest folder remembered, in bytes of the file (its UTF-8; a line's CR bytes, which reading
// drops, not counted): the longest path Linux takes. Loading and saving draw the line at the same
// place, through FolderFits: a folder that loads is saved again, and one that saves loads back.
inline constexpr qsizetype kLongestFolderBytes = 4096;

// Whether a folder of `bytes` bytes is remembered.
inline constexpr bool FolderFits(qsizetype bytes) {
    return bytes <= kLongestFolderBytes;
}

// The longest file a save writes (three folders that fit, each with CR LF): more is never read.
inline constexpr qsizetype kMaxSettingsBytes = 3 * (kLongestFolderBytes + 2);

// "quillock_gui.ini", formed from the application title.
QString SettingsFileName();

// An installed copy: its executable lives in the system's folders for programs (/usr, /usr/local,
// /opt; Program Files on Windows) or in a folder it cannot write to. Any other copy (a build
// folder, a copy in a user's folder) is a portable one.
bool IsInstalledCopy(const QString& executable_folder, bool folder_writable);

// The settings file, as an absolute path: beside the executable for a portable copy; in the user's
// settings folder for an installed one: $XDG_CONFIG_HOME/quillock/ (%APPDATA%\quillock\ on
// Windows).
QString SettingsLocation(const QString& executable_folder = QCoreApplication::applicationDirPath());

// The folder the window program works in, where its dialogs start and relative paths typed into
// its fields resolve: the executable's folder for a portable copy; for an installed one the home
// folder (the user's Documents on Windows).
QString WorkingFolder(const QString& executable_folder = QCoreApplication::applicationDirPath());

// Writes the six-byte default file (three empty lines) when nothing of that name exists, not even
// a dangling link. Run once at start-up, before the first load.
void CreateDefaultSettingsFile(const QString& path);

// Reads the three folders; writes nothing. Reads only a regular file (through links), and of it
// only the first three lines, each a folder that fits (FolderFits), and no more bytes than the
// longest file a save writes: a longer folder, or a line that does not end within those bytes,
// gives an empty folder and ends the reading. Each line is taken as UTF-8, or as Latin-1 (one byte
// per character) when it is not valid UTF-8, as files of earlier versions may be. A missing or
// unreadable file gives three empty folders. Never reports.
RememberedFolders LoadSettings(const QString& path);

// Rewrites the whole file from the three folders, atomically, over a regular file or where nothing
// is (a link to a regular file has that file rewritten). Anything else at the path (a folder, a
// device, a FIFO, a dangling link) is left alone, as is a file that cannot be written; nothing is
// reported and the folders stay usable in memory.
void SaveSettings(const RememberedFolders& folders, const QString& path);

// The folder part of a path, up to and including its last separator ('/', on Windows also '\\'),
// or the empty text.
QString FolderOfPath(const QString& path);

// The file's bytes for three folders: each as UTF-8 and CR LF. A folder that could not be read
// back (holding CR, LF or NUL, or one that does not fit) is written as an empty line.
QByteArray EncodeSettings(const RememberedFolders& folders);
// The folders read back from the file's first bytes, by the rules of LoadSettings: `bytes` past
// kMaxSettingsBytes only tell that the file goes on.
RememberedFolders DecodeSettings(const QByteArray& bytes);

}  // namespace quillock
