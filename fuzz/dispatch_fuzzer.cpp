// Arbitrary argument lists through the command dispatch. The data gives up to seven arguments
// after the program name, each ending at a NUL byte or at the end of the data. Every run starts in
// a private working folder that holds an input, two key files and an encrypted file, so the
// commands reach their real work.
//
// Checks:
// - the outcome is one of those the console program has an exit status for;
// - afterwards the working folder holds only the prepared files and files that an argument
//   names (no temporary file is left), and a prepared file that no argument names keeps its
//   bytes;
// - nothing appears beside the working folder.
// Arguments that could name a path elsewhere (a '/' anywhere, or ".." at the start once
// trimmed) are rejected, so every file a command may touch is inside the working folder.
//
// The commands print to standard output and standard error. Standard output goes to /dev/null
// here; run.sh passes -close_fd_mask=2 so libFuzzer mutes standard error while keeping its
// own reports.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "common/outcome.h"
#include "common/text_rules.h"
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

void Prepare() {
    for (const auto& [name, bytes] : sandbox->prepared) {
        quillock::fuzz::WriteFile(sandbox->work / name, bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    quillock::fuzz::AnchorCommandLinePaths(argc, argv);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Check(null >= 0 && ::dup2(null, STDOUT_FILENO) == STDOUT_FILENO, "cannot mute standard output");
    ::close(null);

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
    const quillock::Outcome outcome = quillock::RunCommand(arguments);
    Check(quillock::ExitStatusOf(outcome).has_value(), "an outcome without an exit status");
    quillock::ReportOutcome(outcome);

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
