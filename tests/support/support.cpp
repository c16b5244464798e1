/*
 * Turns UTF-8 paths into file streams for whole-file access, makes repeatable test bytes, and
 * builds both the runs of the program and the results they are compared with. Both RunTool
 * overloads end in Run, with ToolArgv putting the binary in front of the arguments.
 */
#include "support.h"

// The part of the test helpers that is the same on every system; support_posix.cpp and
// support_windows.cpp hold the rest.
#include "support.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace quillock::test {

std::filesystem::path FsPath(const std::string& path) {
    // A path built from char8_t is read as UTF-8 on every system; from plain char, Windows would
    // use its own code page.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    // An empty file inserts nothing and sets only the failbit of `bytes`, so the result is an
    // empty string, not nullopt.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string RandomBytes(std::size_t count) {
    // The fixed seed repeats the same bytes in each test process that makes the same calls in the
    // same order. The engine is static, so a second call continues the sequence instead of
    // repeating the first.
    static std::mt19937_64 engine(20261213);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(engine() & 0xff);
    }
    return bytes;
}

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Taken as unsigned so that bytes from 0x80 up do not give a negative index: 0xe9 splits into
    // 14 and 9, giving "e9".
    for (const unsigned char c : bytes) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    return hex;
}

std::vector<std::string> ToolArgv(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{QUILLOCK_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

RunResult RunTool(const std::vector<std::string>& arguments, const RunOptions& options) {
    return Run(ToolArgv(arguments), options);
}

// GoogleTest finds this by its name and argument type and uses it when a comparison fails; escaped
// line ends make a missing "\r" visible.
void PrintTo(const RunResult& result, std::ostream* os) {
    const auto escaped = [](const std::string& text) {
        std::string shown;
        for (const char c : text) {
            shown += c == '\r'   ? std::string("\\r")
                     : c == '\n' ? std::string("\\n")
                                 : std::string(1, c);
        }
        return shown;
    };
    *os << "{status " << result.status << ", out \"" << escaped(result.out) << "\", err \""
        << escaped(result.err) << "\"}";
}

RunResult RunTool(const std::vector<std::string>& arguments, const std::string& folder) {
    RunOptions options;
    options.folder = folder;
    return RunTool(arguments, options);
}

RunResult Ok() {
    return {0, "", ""};
}

RunResult Line(const std::string& text, int status) {
    // Status keeps the low 8 bits, so an expected -1 is compared as 255.
    return {Status(status), text + "\r\n", ""};
}

RunResult StreamError(const std::string& text, int status) {
    return {Status(status), "", text};
}

}  // namespace quillock::test
