// Black-box runs: key texts handed over on a descriptor instead of the command line, and no core
// file from a run that dies with its secrets in memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "crash.h"
#include "handles.h"
#include "locked_memory.h"
#include "support.h"

namespace quillock::test {
namespace {

using Args = std::vector<std::string>;

const std::string kAesKey = "Zq3vN8xW1bR6tY0uK5mC2pL9sD4fG7hJ";  // 32 characters

// The variable's value that names the channel carrying the input: its descriptor number (POSIX),
// or its inherited handle's value (Windows).
const std::string kInput = "<the input's number>";

struct DescriptorCase {
    std::string what;
    std::optional<std::string> variable;  // QUILLOCK_SECRETS_FD; nothing: not set
    int input_fd;                         // POSIX: where the child finds `input`
    std::string input;
    Args args;
    RunResult expected;
    std::optional<std::string> key_file;  // its bytes afterwards; nothing: no file
};

TEST(SecretsByDescriptor, MakeCustomKeyTakesItsTextsFromTheNamedDescriptor) {
    ASSERT_EQ(std::getenv("QUILLOCK_SECRETS_FD"), nullptr) << "the tests set it themselves";
    // Descriptor 200 stands for a closed one (a child inherits this process's open descriptors).
    ASSERT_FALSE(OnLinux() && IsOpen(200)) << "descriptor 200 must be closed to stand for one";
    const RunResult iv_error = Line("IV length error", -5);
    const DescriptorCase cases[] = {
        {"two lines",
         kInput,
         0,
         kAesKey + "\nthe iv\n",
         {"makecustomkey", "aes", "-", "-", "k.key"},
         Ok(),
         kAesKey + "\r\nthe iv\r\naes_256_cbc\r\n"},
        {"CR LF line ends",
         kInput,
         0,
         "rc4key\r\nthe iv\r\n",
         {"makecustomkey", "rc4", "-", "-", "k.key"},
         Ok(),
         "rc4key\r\nthe iv\r\nrc4\r\n"},
        {"trimmed like arguments, inner blanks kept",
         kInput,
         0,
         " \t des key \r\n\x01 i v\t\n",
         {"makecustomkey", "des", "-", "-", "k.key"},
         Ok(),
         "des key\r\ni v\r\ndes_cbc\r\n"},
        {"any descriptor number",
         kInput,
         5,
         kAesKey + "\niv\n",
         {"makecustomkey", "aes", "-", "-", "k.key"},
         Ok(),
         kAesKey + "\r\niv\r\naes_256_cbc\r\n"},
        {"the arguments are not used",
         kInput,
         0,
         "from the descriptor\nits iv\n",
         {"makecustomkey", "rc4", "from the arguments", "arg iv", "k.key"},
         Ok(),
         "from the descriptor\r\nits iv\r\nrc4\r\n"},
        {"key length checked as for arguments",
         kInput,
         0,
         "short\niv\n",
         {"makecustomkey", "aes", "-", "-", "k.key"},
         Line("Key length error", -5),
         std::nullopt},
        {"blank IV line",
         kInput,
         0,
         "key\n \t\n",
         {"makecustomkey", "rc2", "-", "-", "k.key"},
         iv_error,
         std::nullopt},
        {"cipher checked after the IV",
         kInput,
         0,
         "key12\niv\n",
         {"makecustomkey", "twofish", "-", "-", "k.key"},
         Line("Invalid cipher error", -4),
         std::nullopt},
        {"missing second line",
         kInput,
         0,
         kAesKey + "\n",
         {"makecustomkey", "aes", "-", "-", "k"},
         iv_error,
         std::nullopt},
        {"second line not ended",
         kInput,
         0,
         kAesKey + "\niv",
         {"makecustomkey", "aes", "-", "-", "k"},
         iv_error,
         std::nullopt},
        {"nothing on the descriptor",
         kInput,
         0,
         "",
         {"makecustomkey", "rc2", "-", "-", "k"},
         iv_error,
         std::nullopt},
        {"closed descriptor",
         "200",
         0,
         "k\ni\n",
         {"makecustomkey", "rc2", "-", "-", "k"},
         iv_error,
         std::nullopt},
        {"not a number: the arguments are not used either",
         "stdin",
         0,
         "k\ni\n",
         {"makecustomkey", "rc2", "-", "-", "k"},
         iv_error,
         std::nullopt},
        {"empty value",
         "",
         0,
         "k\ni\n",
         {"makecustomkey", "rc2", "-", "-", "k"},
         iv_error,
         std::nullopt},
        {"variable absent: - is an ordinary key text",
         std::nullopt,
         0,
         "ignored\nignored\n",
         {"makecustomkey", "rc2", "-", "-", "k.key"},
         Ok(),
         "-\r\n-\r\nrc2_cbc\r\n"},
        {"other commands ignore the variable",
         "stdin",
         0,
         "",
         {"makekey", "rc2", "k.key"},
         Ok(),
         std::nullopt},
    };
    for (const DescriptorCase& c : cases) {
        if (c.input_fd != 0 && !OnLinux()) {
            continue;  // Linux only: a number chosen for the channel (on Windows, its handle's)
        }
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunOptions options;
        options.folder = dir.path();
        options.input = c.input;
        options.input_fd = c.input_fd;
        if (c.variable == kInput) {
            options.input_variable = "QUILLOCK_SECRETS_FD";
        } else if (c.variable) {
            options.environment.push_back("QUILLOCK_SECRETS_FD=" + *c.variable);
        }
        EXPECT_EQ(RunTool(c.args, options), c.expected);
        const std::string key_file = c.args.back();
        if (c.key_file) {
            EXPECT_EQ(ReadFile(dir / key_file), c.key_file);
        } else if (c.args[0] == "makecustomkey") {
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
        }
    }
}

TEST(CoreDumps, ARunKilledWithItsKeyInMemoryLeavesNoCore) {
    LINUX_ONLY("core files are POSIX (Windows writes a crash dump only when one is set up)");
    TempDir control_folder;
    TempDir run_folder;

    // First show that this machine writes core files at all: an ordinary program under the same
    // limit must dump.
    const Crash control = CrashOrdinaryProgram(control_folder.path());
    ASSERT_TRUE(control.started);
    ASSERT_TRUE(control.signalled);
    if (!control.dumped_core) {
        GTEST_SKIP() << "this machine dumps no core even for an ordinary program (core_pattern \""
                     << CorePattern() << "\", or a hard core limit of 0)";
    }

    // Then the console program, stopped halfway through reading a custom key from a pipe: the
    // key text is in its memory, the IV line has not come yet.
    RunOptions options;
    options.folder = run_folder.path();
    options.environment = {"QUILLOCK_SECRETS_FD=0"};
    const Crash run =
        CrashToolAfterInput({"makecustomkey", "aes", "-", "-", "k.key"}, options, kAesKey + "\n");
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.took_input) << "the program never read its key line";
    ASSERT_TRUE(run.signalled);  // SIGSEGV; SIGABRT under AddressSanitizer
    EXPECT_FALSE(run.dumped_core) << "the kernel dumped the run's memory (core_pattern \""
                                  << CorePattern() << "\")";
    EXPECT_EQ(run_folder.Entries(), std::vector<std::string>{});
}

// While a run holds its key, the key's pages are locked in memory (VmLck), so the system never
// writes them to swap; where the limit on locked memory refuses, the run goes on unlocked and its
// output is the same.
TEST(LockedMemory, ARunHoldsItsKeyInLockedMemoryAndGoesOnWhereTheLimitRefuses) {
    LINUX_ONLY("VmLck is Linux's account of locked memory");
    TempDir dir;
    ASSERT_EQ(RunTool({"makekey", "aes", "k"}, dir.path()), Ok());
    struct Row {
        std::string what;
        std::optional<unsigned long> limit;
        bool locked;
    };
    const Row rows[] = {
        {"the usual limit", std::nullopt, true},
        {"no locked memory allowed", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RunOptions options;
        options.folder = dir.path();
        options.locked_memory_limit = row.limit;
        // The input, standard input, is read after the key file: the run waits there, key in hand.
        const WaitingRun run =
            LockedMemoryOfAWaitingRun({"encrypt", "/dev/stdin", "out", "k"}, options);
        ASSERT_TRUE(run.waited);
        // (A sanitizer's run-time locks nothing: there only the fallback is seen.)
        EXPECT_EQ(run.locked_kib > 0, row.locked && BuildCanLockMemory())
            << run.locked_kib << " kB locked";
        EXPECT_EQ(run.status, 0);
        // An empty input encrypts to one block of padding, which decrypts to nothing.
        EXPECT_EQ(ReadFile(dir / "out")->size(), 16u);
        EXPECT_EQ(RunTool({"decrypt", "out", "back", "k"}, dir.path()), Ok());
        EXPECT_EQ(ReadFile(dir / "back"), "");
    }
}

}  // namespace
}  // namespace quillock::test
