// Arbitrary argument lists through the command dispatch. The data gives up to seven arguments
// after the program name, each ending at a NUL byte or at the end of the data. Every run starts in
// a private working folder that holds an input, two key files and an encrypted file, so the
// commands reach their real work.
//
// Checks:
// - the outcome is one of those the console program has an exit status for;
// - what the run prints, captured from standard output and standard error, is what its outcome
//   and its arguments call for: the usage or the help text when they ask for it, nothing else on
//   success, one message line ended by CR LF on standard output for a failure with a message, and
//   the bare text of a stream error on standard error; never anything on both streams;
// - afterwards the working folder holds only the prepared files and files that an argument
//   names (no temporary file is left), and a prepared file that no argument names keeps its
//   bytes;
// - nothing appears beside the working folder.
// Arguments that could name a path elsewhere (a '/' anywhere, or ".." at the start once
// trimmed) are rejected, so every file a command may touch is inside the working folder.
//
// Sanitizer reports go to the standard error the target started with, also while a run's own
// standard error is being captured.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "common/ciphers.h"
#include "common/outcome.h"
#include "common/text_rules.h"
#include "common/version.h"
#include "front_end.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using quillock::fuzz::Check;

constexpr std::size_t kMaxArguments = 7;

struct Sandbox {
    fs::path root;                                // holds only the working folder
    fs::path work;                                // the current folder of every run
    std::map<std::string, std::string> prepared;  // name -> bytes, present at the start of a run
};

Sandbox* sandbox = nullptr;

// What a run printed on standard output and standard error.
struct Printed {
    std::string out;
    std::string err;
    bool operator==(const Printed&) const = default;
};

// Catches what is written to descriptors 1 and 2 between Start and Stop, in memory files.
class Capture {
  public:
    Capture()
        : out_(::memfd_create("stdout", MFD_CLOEXEC)), err_(::memfd_create("stderr", MFD_CLOEXEC)) {
        Check(out_ >= 0 && err_ >= 0, "cannot make the capture files");
    }
    void Start() {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_out_ = ::dup(STDOUT_FILENO);
        saved_err_ = ::dup(STDERR_FILENO);
        Check(::ftruncate(out_, 0) == 0 && ::ftruncate(err_, 0) == 0 &&
                  ::lseek(out_, 0, SEEK_SET) == 0 && ::lseek(err_, 0, SEEK_SET) == 0 &&
                  ::dup2(out_, STDOUT_FILENO) >= 0 && ::dup2(err_, STDERR_FILENO) >= 0,
              "cannot capture the standard streams");
    }
    Printed Stop() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_out_, STDOUT_FILENO);
        ::dup2(saved_err_, STDERR_FILENO);
        ::close(saved_out_);
        ::close(saved_err_);
        return {Read(out_), Read(err_)};
    }

  private:
    static std::string Read(int fd) {
        std::string bytes;
        char buffer[4096];
        ::lseek(fd, 0, SEEK_SET);
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    int out_;
    int err_;
    int saved_out_ = -1;
    int saved_err_ = -1;
};

Capture* capture = nullptr;

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

std::string Banner() {
    return Lines({"quillock v" + std::string(quillock::kVersion), std::string(32, '-')});
}

std::string Usage() {
    return Banner() + Lines({
                          "usage: quillock encrypt [infile] [outfile] [keyfile]",
                          "       quillock decrypt [infile] [outfile] [keyfile]",
                          "       quillock makekey [cipher] [keyfile]",
                          "       quillock makecustomkey [cipher] [key] [iv] [keyfile]",
                          "       quillock help (for more information)",
                      });
}

std::string Help() {
    std::vector<std::string> lines = {"Available ciphers:"};
    for (const quillock::CipherFacts& row : quillock::kCiphers) {
        if (!row.help_line.empty()) {
            lines.emplace_back(row.help_line);
        }
    }
    return Banner() + Lines(lines);
}

// What a run with these arguments and this outcome prints.
Printed Expected(const std::vector<std::string>& arguments, quillock::Outcome outcome) {
    using quillock::Outcome;
    const std::string command =
        arguments.size() < 2 ? std::string() : std::string(quillock::Trim(arguments[1]));
    const std::size_t given = arguments.size() < 2 ? 0 : arguments.size() - 2;
    const bool job = ((command == "encrypt" || command == "decrypt") && given >= 3) ||
                     (command == "makekey" && given >= 2) ||
                     (command == "makecustomkey" && given >= 4);
    switch (outcome) {
        case Outcome::kSuccess:
            return {job ? "" : command == "help" ? Help() : Usage(), ""};
        case Outcome::kInputNotFound:
            return {"infile: File not found\r\n", ""};
        case Outcome::kNoPermissionBits:
            return {"File not found error\r\n", ""};
        case Outcome::kReadFailed:
            return {"", "Error reading from stream"};
        case Outcome::kWriteFailed:
            return {"", "Error writing to stream"};
        case Outcome::kCipherFailed:
            return {"Encryption error\r\n", ""};
        case Outcome::kKeyFileNotFound:
            return {"keyfile: File not found\r\n", ""};
        case Outcome::kKeyFileUnusable:
            return {"Key file error\r\n", ""};
        case Outcome::kInvalidCipher:
            return {"Invalid cipher error\r\n", ""};
        case Outcome::kIvLengthError:
            return {"IV length error\r\n", ""};
        case Outcome::kKeyLengthError:
            return {"Key length error\r\n", ""};
        default:
            break;
    }
    return {"<no output is right for this outcome>", ""};
}

void Prepare() {
    for (const auto& [name, bytes] : sandbox->prepared) {
        quillock::fuzz::WriteFile(sandbox->work / name, bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    quillock::fuzz::AnchorCommandLinePaths(argc, argv);
    // Sanitizer reports keep the standard error of the start while a run's is captured.
    static const int reports = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(reports)));
    static Capture made_capture;
    capture = &made_capture;

    static Sandbox made;
    sandbox = &made;
    made.root = quillock::fuzz::MakeScratchFolder("dispatch");
    made.work = made.root / "work";
    fs::create_directory(made.work);
    fs::current_path(made.work);

    std::string input;
    for (int i = 0; i < 3000; ++i) {
        input.push_back(static_cast<char>(i * 7 + i / 256));
    }
    made.prepared["in"] = input;
    made.prepared["k.key"] =
        "0123456789abcdefABCDEF0123456789\r\nfedcba9876543210\r\naes_256_cbc\r\n";
    made.prepared["r.key"] = "rc4-key-0123\r\niv-bytes\r\nrc4\r\n";
    Prepare();
    Check(quillock::CipherFile("in", "sealed", "k.key", quillock::Direction::kEncrypt) ==
              quillock::Outcome::kSuccess,
          "cannot prepare the encrypted file");
    made.prepared["sealed"] = quillock::fuzz::ReadFile("sealed").value();
    quillock::fuzz::Empty(made.work);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments = {"quillock"};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = std::min(text.find('\0', begin), text.size());
        arguments.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    if (arguments.size() > 1 + kMaxArguments) {
        return -1;
    }
    std::set<std::string> named;  // the names the commands see
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view trimmed = quillock::Trim(arguments[i]);
        if (arguments[i].find('/') != std::string::npos || trimmed.starts_with("..")) {
            return -1;
        }
        named.emplace(trimmed);
    }

    Prepare();
    capture->Start();
    const quillock::CommandEnd end = quillock::RunCommand(arguments);
    quillock::ReportOutcome(end);
    const quillock::Outcome outcome = end.outcome;
    const Printed printed = capture->Stop();
    Check(quillock::ExitStatusOf(outcome).has_value(), "an outcome without an exit status");
    Check(printed == Expected(arguments, outcome),
          "the run printed other than its outcome calls for, or on the wrong stream");

    for (const std::string& name : quillock::fuzz::Entries(sandbox->work)) {
        const auto prepared = sandbox->prepared.find(name);
        Check(prepared != sandbox->prepared.end() || named.contains(name),
              "a file no argument names was left in the folder");
        if (prepared != sandbox->prepared.end() && !named.contains(name)) {
            Check(quillock::fuzz::ReadFile(sandbox->work / name) == prepared->second,
                  "a file no argument names was changed");
        }
    }
    for (const auto& [name, bytes] : sandbox->prepared) {
        Check(named.contains(name) || fs::exists(sandbox->work / name),
              "a file no argument names was removed");
    }
    Check(quillock::fuzz::Entries(sandbox->root) == std::set<std::string>{"work"},
          "a file appeared beside the working folder");
    quillock::fuzz::Empty(sandbox->work);
    return 0;
}
