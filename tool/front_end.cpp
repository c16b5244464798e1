#include "front_end.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "commands.h"
#include "common/ciphers.h"
#include "common/direction.h"
#include "common/text_rules.h"
#include "common/version.h"
#include "key_text.h"
#include "platform/file.h"

namespace quillock {
namespace {

constexpr std::string_view kBannerStart = "quillock v";
constexpr std::string_view kRule = "--------------------------------";
constexpr std::array<std::string_view, 5> kUsage = {
    "usage: quillock encrypt [infile] [outfile] [keyfile]",
    "       quillock decrypt [infile] [outfile] [keyfile]",
    "       quillock makekey [cipher] [keyfile]",
    "       quillock makecustomkey [cipher] [key] [iv] [keyfile]",
    "       quillock help (for more information)",
};
constexpr std::string_view kAvailableCiphers = "Available ciphers:";

enum class Stream {
    kNone,
    kOutputLine,  // standard output, ended by CR LF
    kErrorText,   // standard error, no line end
};

struct Report {
    Outcome outcome;
    Stream stream;
    std::string_view text;
};

// What each outcome of the console program prints, and where.
constexpr std::array<Report, 11> kReports{{
    {Outcome::kSuccess, Stream::kNone, ""},
    {Outcome::kInputNotFound, Stream::kOutputLine, "infile: File not found"},
    {Outcome::kKeyFileNotFound, Stream::kOutputLine, "keyfile: File not found"},
    {Outcome::kNoPermissionBits, Stream::kOutputLine, "File not found error"},
    {Outcome::kReadFailed, Stream::kErrorText, "Error reading from stream"},
    {Outcome::kWriteFailed, Stream::kErrorText, "Error writing to stream"},
    {Outcome::kCipherFailed, Stream::kOutputLine, "Encryption error"},
    {Outcome::kKeyFileUnusable, Stream::kOutputLine, "Key file error"},
    {Outcome::kInvalidCipher, Stream::kOutputLine, "Invalid cipher error"},
    {Outcome::kIvLengthError, Stream::kOutputLine, "IV length error"},
    {Outcome::kKeyLengthError, Stream::kOutputLine, "Key length error"},
}};

void Print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Every line goes to standard output (unless told otherwise), ended by CR LF and flushed at once.
void PrintLine(std::string_view line, std::FILE* stream = stdout) {
    Print(stream, line);
    Print(stream, "\r\n");
    std::fflush(stream);
}

// Whether `path` names the file or pipe that standard output goes to (after links: /dev/stdout,
// /proc/self/fd/1, the file a shell redirected it to).
bool NamesStandardOutput(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    const std::optional<platform::FileIdentity> standard_output =
        platform::IdentityOf(platform::StandardOutput());
    return standard_output && platform::IdentityOfPath(path) == standard_output;
}

void PrintBanner() {
    Print(stdout, kBannerStart);
    PrintLine(kVersion);
    PrintLine(kRule);
}

Outcome PrintUsage() {
    PrintBanner();
    for (const std::string_view line : kUsage) {
        PrintLine(line);
    }
    return Outcome::kSuccess;
}

Outcome PrintHelp() {
    PrintBanner();
    PrintLine(kAvailableCiphers);
    for (const CipherFacts& row : kCiphers) {
        if (!row.help_line.empty()) {
            PrintLine(row.help_line);
        }
    }
    return Outcome::kSuccess;
}

// With the secrets variable set, the key and IV texts come from the descriptor it names and the
// arguments in their places are placeholders: no command line needs to carry a key.
Outcome RunMakeCustomKey(std::string_view cipher_identifier, std::string_view key_argument,
                         std::string_view iv_argument, const std::string& key_file_path) {
    if (const std::optional<KeyAndIvTexts> handed =
            KeyAndIvTextsFromVariable(std::getenv(kSecretsFdVariable))) {
        return MakeCustomKey(cipher_identifier, Trim(handed->key.view()), Trim(handed->iv.view()),
                             key_file_path);
    }
    return MakeCustomKey(cipher_identifier, key_argument, iv_argument, key_file_path);
}

}  // namespace

void ReportOutcome(const CommandEnd& end) {
    for (const Report& report : kReports) {
        if (report.outcome != end.outcome) {
            continue;
        }
        if (report.stream == Stream::kOutputLine) {
            // Looked at only when there is a line to print: a run that succeeds pays nothing.
            PrintLine(report.text, NamesStandardOutput(end.written_path) ? stderr : stdout);
        } else if (report.stream == Stream::kErrorText) {
            Print(stderr, report.text);
            std::fflush(stderr);
        }
        return;
    }
}

CommandEnd RunCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        return {PrintUsage(), {}};
    }
    const std::string_view command = Trim(arguments[1]);
    const std::size_t given = arguments.size() - 2;
    // Paths are copied, as the system calls need them NUL-terminated; the key and IV texts are
    // only viewed, never copied into unwiped strings.
    const auto path = [&arguments](std::size_t index) {
        return std::string(Trim(arguments[index]));
    };
    const auto text = [&arguments](std::size_t index) { return Trim(arguments[index]); };

    if (command == "help") {
        return {PrintHelp(), {}};
    }
    for (const Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
        if (command == CommandWord(direction)) {
            if (given < 3) {
                return {PrintUsage(), {}};
            }
            return {CipherFile(path(2), path(3), path(4), direction), path(3)};
        }
    }
    if (command == "makekey") {
        if (given < 2) {
            return {PrintUsage(), {}};
        }
        return {MakeKey(text(2), path(3)), path(3)};
    }
    if (command == "makecustomkey") {
        if (given < 4) {
            return {PrintUsage(), {}};
        }
        return {RunMakeCustomKey(text(2), text(3), text(4), path(5)), path(5)};
    }
    return {PrintUsage(), {}};
}

}  // namespace quillock
