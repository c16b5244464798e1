// Arbitrary bytes as the window program's settings file, read and written back by its own
// routines in a private current folder.
//
// Checks:
// - loading gives the first three lines by the line rule (LF or NUL ends a line, CR is dropped,
//   each byte is the character of that code), so no folder holds LF, NUL or CR;
// - loading leaves an existing file's bytes as they were;
// - saving writes the three folders as CR LF lines, one byte per character, and loading that
//   file gives the same three folders back;
// - the settings file is the only file left in the folder (no temporary file stays behind).
#include <QByteArray>
#include <QString>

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

RememberedFolders ByTheLineRule(std::string_view bytes) {
    const std::array<std::string, 3> lines = FirstThreeLines(bytes);
    const auto text = [](const std::string& line) {
        return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
    };
    return {text(lines[0]), text(lines[1]), text(lines[2])};
}

std::string FileBytes(const RememberedFolders& folders) {
    std::string bytes;
    for (const QString* line :
         {&folders.KeyFileFolder, &folders.EncryptedFileFolder, &folders.DecryptedFileFolder}) {
        bytes += line->toLatin1().toStdString() + "\r\n";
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
    Check(quillock::fuzz::ReadFile(file) == FileBytes(loaded), "saving wrote other bytes");
    Check(quillock::LoadSettings(name) == loaded, "the saved folders did not load back");

    Check(quillock::fuzz::Entries(folder) == std::set<std::string>{name.toStdString()},
          "a file other than the settings file was left");
    quillock::fuzz::Empty(folder);
    return 0;
}
