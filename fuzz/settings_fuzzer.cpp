// Arbitrary bytes as the window program's settings file, read and written back by its own
// routines in a private current folder.
//
// Checks:
// - loading gives the first three lines by the line rule (LF or NUL ends a line, CR is dropped),
//   each as UTF-8 or, when it is not valid UTF-8, as Latin-1; a folder longer than the longest
//   remembered, or a line not ended within the bytes of the longest saved file when more follow,
//   is no folder and ends the reading; so no folder holds LF, NUL or CR;
// - loading leaves an existing file's bytes as they were;
// - saving writes the three folders as UTF-8 CR LF lines, a folder too long to be read back as an
//   empty line, and loading that file gives those folders back;
// - the settings file is the only file left in the folder (no temporary file stays behind).
#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "settings.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using quillock::RememberedFolders;
using quillock::fuzz::Check;
using quillock::fuzz::FirstThreeLines;

fs::path folder;

constexpr auto kMaxFileBytes = static_cast<std::size_t>(quillock::kMaxSettingsBytes);

QString Decoded(const std::string& line) {
    const QByteArray bytes(line.data(), static_cast<qsizetype>(line.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

RememberedFolders ByTheLineRule(std::string_view file) {
    const bool goes_on = file.size() > kMaxFileBytes;
    const std::string_view bytes = file.substr(0, kMaxFileBytes);
    std::array<QString, 3> folders;
    std::size_t pos = 0;
    for (QString& folder : folders) {
        const std::size_t end =
            std::min(bytes.find_first_of(std::string_view("\n\0", 2), pos), bytes.size());
        const std::string kept = FirstThreeLines(bytes.substr(pos, end - pos))[0];
        if (!quillock::FolderFits(static_cast<qsizetype>(kept.size())) ||
            (goes_on && end == bytes.size())) {
            break;
        }
        folder = Decoded(kept);
        pos = std::min(end + 1, bytes.size());
    }
    return {folders[0], folders[1], folders[2]};
}

// The folders a save keeps: one whose UTF-8 would make a line too long is dropped.
RememberedFolders Savable(RememberedFolders folders) {
    for (QString* folder :
         {&folders.KeyFileFolder, &folders.EncryptedFileFolder, &folders.DecryptedFileFolder}) {
        if (!quillock::FolderFits(folder->toUtf8().size())) {
            folder->clear();
        }
    }
    return folders;
}

std::string FileBytes(const RememberedFolders& folders) {
    std::string bytes;
    for (const QString* line :
         {&folders.KeyFileFolder, &folders.EncryptedFileFolder, &folders.DecryptedFileFolder}) {
        bytes += line->toUtf8().toStdString() + "\r\n";
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    quillock::fuzz::AnchorCommandLinePaths(argc, argv);
    folder = quillock::fuzz::MakeScratchFolder("settings");
    fs::current_path(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const QString name = quillock::SettingsFileName();
    const fs::path file = folder / name.toStdString();
    quillock::fuzz::WriteFile(file, bytes);

    const RememberedFolders loaded = quillock::LoadSettings(name);
    Check(loaded == ByTheLineRule(bytes), "the folders differ from the lines by the line rule");
    Check(quillock::fuzz::ReadFile(file) == bytes, "loading changed the file");

    quillock::SaveSettings(loaded, name);
    const RememberedFolders saved = Savable(loaded);
    Check(quillock::fuzz::ReadFile(file) == FileBytes(saved), "saving wrote other bytes");
    Check(quillock::LoadSettings(name) == saved, "the saved folders did not load back");

    Check(quillock::fuzz::Entries(folder) == std::set<std::string>{name.toStdString()},
          "a file other than the settings file was left");
    quillock::fuzz::Empty(folder);
    return 0;
}
