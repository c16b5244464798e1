// The last steps of writing an output failing one at a time: the file's sync, its close, the link
// that names it, the rename that puts it in place and the folder's sync. A test-only library
// loaded with LD_PRELOAD (failing_calls.cpp) makes the chosen call fail with EIO and logs that it
// did. Whatever fails, the run reports a write error and nothing is left beside the target. The
// target is exactly as it was, but where the failure comes after the new file took the place of
// an old one (the folder's sync, the close): the old file cannot come back then, and the new one
// stands, whole, with the old one's mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace quillock::test {
namespace {

using Names = std::vector<std::string>;

// One way a run writes its output.
struct Scenario {
    std::string name;
    std::vector<std::string> args;
    std::string target;  // the path that must stay as it was
    bool target_exists;
};

const Scenario kScenarios[] = {
    {"ReplacedOutput", {"encrypt", "plain", "out", "k"}, "out", true},
    {"NewOutput", {"encrypt", "plain", "new", "k"}, "new", false},
    {"EncryptedInPlace", {"encrypt", "plain", "plain", "k"}, "plain", true},
    {"ReplacedKeyFile", {"makekey", "rc4", "old.key"}, "old.key", true},
    {"NewKeyFile", {"makecustomkey", "des", "abcdefg", "iv", "new.key"}, "new.key", false},
};

// One call made to fail, with unnamed temporary files (O_TMPFILE) or with named ones, as on a file
// system without O_TMPFILE.
struct Fault {
    std::string call;  // QUILLOCK_TEST_FAIL; empty: the library is loaded but fails nothing
    bool named_temporary;
};

const Fault kFaults[] = {
    {"", false},      {"fsync", false},      {"close", false},
    {"link", false},  {"rename", false},     {"folder-sync", false},
    {"", true},       {"fsync", true},       {"close", true},
    {"rename", true}, {"folder-sync", true},
};

std::string Describe(const Fault& fault) {
    return (fault.call.empty() ? std::string("nothing") : fault.call) +
           (fault.named_temporary ? " failing, named temporary" : " failing, unnamed temporary");
}

// The lines of a file; none when it does not exist.
std::vector<std::string> LinesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream text(ReadFile(path).value_or(""));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The environment of a run with the library loaded.
std::vector<std::string> FaultEnvironment(const Fault& fault, const std::string& log) {
    std::vector<std::string> environment = {
        std::string("LD_PRELOAD=") + QUILLOCK_FAILING_CALLS,
        "QUILLOCK_TEST_FAIL=" + fault.call,
        "QUILLOCK_TEST_FAIL_LOG=" + log,
        std::string("QUILLOCK_TEST_NO_TMPFILE=") + (fault.named_temporary ? "1" : "0"),
    };
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's run-time library wants to be loaded first; the preloaded library comes
    // before it and only passes calls on, so the check is turned off.
    const char* options = std::getenv("ASAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + std::string(options ? options : "") +
                          ":verify_asan_link_order=0");
#endif
    return environment;
}

// True when a failure of `fault` comes after the new file replaced the target.
bool AfterTheReplacement(const Scenario& scenario, const Fault& fault) {
    return scenario.target_exists && (fault.call == "folder-sync" || fault.call == "close");
}

TEST(FailingCalls, EachLateFailureLeavesTheTargetWholeAndNothingBehind) {
    const std::string plain = RandomBytes(200 * 1024 + 5);
    for (const Scenario& scenario : kScenarios) {
        std::optional<std::string> made;  // what the run makes when nothing fails
        for (const Fault& fault : kFaults) {
            if (fault.call == "rename" && !fault.named_temporary && !scenario.target_exists) {
                continue;  // an unnamed file is linked straight to a new name: nothing is renamed
            }
            SCOPED_TRACE(scenario.name + ", " + Describe(fault));
            TempDir dir;
            TempDir logs;  // outside the folder whose names are checked
            WriteFile(dir / "k", std::string(32, 'k') + "\r\niv\r\naes_256_cbc\r\n");
            WriteFile(dir / "plain", plain);
            ::chmod((dir / "plain").c_str(), 0604);
            WriteFile(dir / "out", "old bytes");
            ::chmod((dir / "out").c_str(), 0640);
            WriteFile(dir / "old.key", "old key\r\niv\r\nrc4\r\n");
            ::chmod((dir / "old.key").c_str(), 0600);
            const Names before = dir.Entries();
            const std::optional<std::string> old_bytes = ReadFile(dir / scenario.target);
            const mode_t old_mode = Mode(dir / scenario.target);

            RunOptions options;
            options.folder = dir.path();
            options.environment = FaultEnvironment(fault, logs / "failed");
            const RunResult run = RunTool(scenario.args, options);
            const std::vector<std::string> failed = LinesOf(logs / "failed");

            // The library did load, and chose the temporary file as told.
            EXPECT_EQ(std::count(failed.begin(), failed.end(), "O_TMPFILE") > 0,
                      fault.named_temporary);
            std::vector<std::string> calls;
            std::copy_if(failed.begin(), failed.end(), std::back_inserter(calls),
                         [](const std::string& call) { return call != "O_TMPFILE"; });
            if (fault.call.empty()) {
                EXPECT_EQ(run, Ok());
                made = ReadFile(dir / scenario.target);
                EXPECT_TRUE(made != old_bytes) << "no output was made";
                EXPECT_TRUE(calls.empty());
                continue;
            }
            // The chosen call was made, and failed.
            EXPECT_FALSE(calls.empty()) << "the run never made the call that was to fail";
            EXPECT_EQ(run, StreamError("Error writing to stream", -1));
            const std::optional<std::string> now = ReadFile(dir / scenario.target);
            if (!AfterTheReplacement(scenario, fault)) {
                EXPECT_TRUE(now == old_bytes) << "the target changed";
            } else if (scenario.args[0] == "makekey") {
                EXPECT_TRUE(now && made && now != old_bytes && now->size() == made->size())
                    << "the new key file is not whole";
            } else {
                EXPECT_TRUE(now == made) << "the new file is not whole";
            }
            EXPECT_EQ(Mode(dir / scenario.target), old_mode);
            EXPECT_EQ(dir.Entries(), before);
        }
    }
}

}  // namespace
}  // namespace quillock::test
