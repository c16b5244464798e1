// Black-box runs: key texts handed over on a descriptor instead of the command line, and no core
// file from a run that dies with its secrets in memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "support_posix.h"

namespace quillock::test {
namespace {

using Args = std::vector<std::string>;

const std::string kAesKey = "Zq3vN8xW1bR6tY0uK5mC2pL9sD4fG7hJ";  // 32 characters

struct DescriptorCase {
    std::string what;
    std::optional<std::string> variable;  // QUILLOCK_SECRETS_FD; nothing: not set
    int input_fd;                         // where the child finds `input`
    std::string input;
    Args args;
    RunResult expected;
    std::optional<std::string> key_file;  // its bytes afterwards; nothing: no file
};

TEST(SecretsByDescriptor, MakeCustomKeyTakesItsTextsFromTheNamedDescriptor) {
    ASSERT_EQ(std::getenv("QUILLOCK_SECRETS_FD"), nullptr) << "the tests set it themselves";
    ASSERT_EQ(::fcntl(200, F_GETFD), -1) << "descriptor 200 must be closed to stand for one";
    const RunResult iv_error = Line("IV length error", -5);
    const DescriptorCase cases[] = {
        {"two lines",
         "0",
         0,
         kAesKey + "\nthe iv\n",
         {"makecustomkey", "aes", "-", "-", "k.key"},
         Ok(),
         kAesKey + "\r\nthe iv\r\naes_256_cbc\r\n"},
        {"CR LF line ends",
         "0",
         0,
         "rc4key\r\nthe iv\r\n",
         {"makecustomkey", "rc4", "-", "-", "k.key"},
         Ok(),
         "rc4key\r\nthe iv\r\nrc4\r\n"},
        {"trimmed like arguments, inner blanks kept",
         "0",
         0,
         " \t des key \r\n\x01 i v\t\n",
         {"makecustomkey", "des", "-", "-", "k.key"},
         Ok(),
         "des key\r\ni v\r\ndes_cbc\r\n"},
        {"any descriptor number",
         "5",
         5,
         kAesKey + "\niv\n",
         {"makecustomkey", "aes", "-", "-", "k.key"},
         Ok(),
         kAesKey + "\r\niv\r\naes_256_cbc\r\n"},
        {"the arguments are not used",
         "0",
         0,
         "from the descriptor\nits iv\n",
         {"makecustomkey", "rc4", "from the arguments", "arg iv", "k.key"},
         Ok(),
         "from the descriptor\r\nits iv\r\nrc4\r\n"},
        {"key length checked as for arguments",
         "0",
         0,
         "short\niv\n",
         {"makecustomkey", "aes", "-", "-", "k.key"},
         Line("Key length error", -5),
         std::nullopt},
        {"blank IV line",
         "0",
         0,
         "key\n \t\n",
         {"makecustomkey", "rc2", "-", "-", "k.key"},
         iv_error,
         std::nullopt},
        {"cipher checked after the IV",
         "0",
         0,
         "key12\niv\n",
         {"makecustomkey", "twofish", "-", "-", "k.key"},
         Line("Invalid cipher error", -4),
         std::nullopt},
        {"missing second line",
         "0",
         0,
         kAesKey + "\n",
         {"makecustomkey", "aes", "-", "-", "k"},
         iv_error,
         std::nullopt},
        {"second line not ended",
         "0",
         0,
         kAesKey + "\niv",
         {"makecustomkey", "aes", "-", "-", "k"},
         iv_error,
         std::nullopt},
        {"nothing on the descriptor",
         "0",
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
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunOptions options;
        options.folder = dir.path();
        options.input = c.input;
        options.input_fd = c.input_fd;
        if (c.variable) {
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

// The core pattern of this machine, for the messages below.
std::string CorePattern() {
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(in, pattern);
    return pattern;
}

TEST(CoreDumps, ARunKilledWithItsKeyInMemoryLeavesNoCore) {
    TempDir control_folder;
    TempDir run_folder;
    RunOptions options;
    options.core_size_limit = RLIM_INFINITY;

    // First show that this machine writes core files at all: an ordinary program under the same
    // limit must dump (wherever core_pattern sends the core, the wait status says so).
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    options.folder = control_folder.path();
    const pid_t control = Spawn({"sleep", "30"}, options, null);
    ::close(null);
    ASSERT_GT(control, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(control, SIGSEGV);
    const int control_status = WaitStatus(control);
    ASSERT_TRUE(WIFSIGNALED(control_status));
    if (!WCOREDUMP(control_status)) {
        GTEST_SKIP() << "this machine dumps no core even for an ordinary program (core_pattern \""
                     << CorePattern() << "\", or a hard core limit of 0)";
    }

    // Then the console program, stopped halfway through reading a custom key from a pipe: the
    // key text is in its memory, the IV line has not come yet.
    int pipe_ends[2];
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    options.folder = run_folder.path();
    options.environment = {"QUILLOCK_SECRETS_FD=0"};
    const pid_t run = SpawnTool({"makecustomkey", "aes", "-", "-", "k.key"}, options, pipe_ends[0]);
    ASSERT_GT(run, 0);
    const std::string key_line = kAesKey + "\n";
    ASSERT_EQ(::write(pipe_ends[1], key_line.data(), key_line.size()),
              static_cast<ssize_t>(key_line.size()));
    // Wait until the program has taken the whole line: it is then well past its start.
    int unread = 0;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(::ioctl(pipe_ends[0], FIONREAD, &unread), 0);
        if (unread == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(pipe_ends[0]);
    if (unread != 0) {
        ::kill(run, SIGKILL);
        WaitStatus(run);
        ::close(pipe_ends[1]);
        FAIL() << "the program never read its key line";
    }
    ::kill(run, SIGSEGV);
    const int status = WaitStatus(run);
    ::close(pipe_ends[1]);

    ASSERT_TRUE(WIFSIGNALED(status));  // SIGSEGV; SIGABRT under AddressSanitizer
    EXPECT_FALSE(WCOREDUMP(status))
        << "the kernel dumped the run's memory (core_pattern \"" << CorePattern() << "\")";
    EXPECT_EQ(run_folder.Entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillock::test
