// Durability cannot be seen from outside without a crash, so this watches the system calls: the
// data is synced before the output gets its name, and the folder after, for every kind of output.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support.h"

namespace quillock::test {
namespace {

struct Call {
    std::string name;  // fsync, linkat, renameat2, ...
    std::string text;  // the whole call as traced, descriptors shown with their paths
};

// The successful calls of a trace written by strace -f -y.
std::vector<Call> Calls(const std::string& trace_path) {
    std::ifstream trace(trace_path);
    std::vector<Call> calls;
    std::string line;
    while (std::getline(trace, line)) {
        // "PID  name(arguments)   = result", with padding before the '=' on short lines
        const std::size_t name_start = line.find_first_not_of("0123456789 ");
        const std::size_t open = line.find('(');
        const std::size_t equals = line.rfind(" = ");
        const std::size_t close = line.rfind(')', equals);
        if (name_start == std::string::npos || open == std::string::npos ||
            equals == std::string::npos || close == std::string::npos || open < name_start ||
            close < open || line.substr(equals + 3) != "0") {
            continue;
        }
        calls.push_back(
            {line.substr(name_start, open - name_start), line.substr(open + 1, close - open - 1)});
    }
    return calls;
}

// Runs quillock under strace and tells whether the file was synced, then named `name` in
// `folder`, then the folder synced; `why` says what was missing.
bool SyncedNamedSynced(const std::vector<std::string>& arguments, const TempDir& dir,
                       const std::string& name, std::string& why) {
    const std::string trace = dir / "trace";
    // A leak checker cannot work under a tracer: the sanitizer build runs without it here.
    std::vector<std::string> argv = {
        "strace",
        "-f",
        "-y",
        "-o",
        trace,
        "-E",
        "ASAN_OPTIONS=detect_leaks=0",
        "-e",
        "trace=fsync,fdatasync,syncfs,link,linkat,rename,renameat,renameat2",
        QUILLOCK_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.folder = dir.path();
    const RunResult run = Run(argv, options);
    if (run.status != 0) {
        why = "the run failed: " + run.err;
        return false;
    }
    const std::string folder_sync = "<" + dir.path() + ">";
    const std::string named = "<" + dir.path() + ">, \"" + name + "\"";
    std::size_t step = 0;
    for (const Call& call : Calls(trace)) {
        const bool is_sync = call.name == "fsync";
        if (step == 0 && is_sync && call.text.find(folder_sync) == std::string::npos) {
            step = 1;  // the output file's data
        } else if (step == 1 && (call.name == "linkat" || call.name.starts_with("rename")) &&
                   call.text.find(named) != std::string::npos) {
            step = 2;  // its name in the folder
        } else if (step == 2 && is_sync && call.text.find(folder_sync) != std::string::npos) {
            step = 3;  // the folder
        }
    }
    const char* missing[] = {"no sync of the file", "no name given after the sync",
                             "no sync of the folder after the name"};
    if (step < 3) {
        why = missing[step];
    }
    // The trace is not part of the folder the program sees next.
    std::remove(trace.c_str());
    return step == 3;
}

TEST(Durability, TheDataIsSyncedThenNamedThenTheFolderSynced) {
    LINUX_ONLY("the system calls are watched with strace, a Linux program");
    TempDir dir;
    WriteFile(dir / "plain", RandomBytes(100000));
    struct Case {
        std::string what;
        std::vector<std::string> arguments;
        std::string name;
    };
    const Case cases[] = {
        {"a new key file", {"makekey", "aes", "k"}, "k"},
        {"a new output", {"encrypt", "plain", "enc", "k"}, "enc"},
        {"a replaced output", {"encrypt", "plain", "enc", "k"}, "enc"},
        {"a replaced key file", {"makecustomkey", "rc4", "a key text", "iv", "k"}, "k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_TRUE(SyncedNamedSynced(c.arguments, dir, c.name, why)) << why;
    }
}

}  // namespace
}  // namespace quillock::test
