// Progress: the lines a parent reads from QUILLOCK_PROGRESS_FD, and the line a person sees on a
// terminal. Black-box runs of the built program, and the terminal line's wording.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output_file.h"
#include "platform/ending.h"
#include "platform/file.h"
#include "progress.h"
#include "support.h"

namespace quillock::test {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

// A descriptor the test process holds open without close-on-exec, so that a child started now
// finds it under the same number.
class InheritedFd {
  public:
    // Takes `fd` over, at a number of 100 or more.
    explicit InheritedFd(int fd) : fd_(::fcntl(fd, F_DUPFD, 100)) { ::close(fd); }
    ~InheritedFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    InheritedFd(const InheritedFd&) = delete;
    InheritedFd& operator=(const InheritedFd&) = delete;
    int get() const { return fd_; }
    std::string Number() const { return std::to_string(fd_); }

  private:
    int fd_;
};

struct Progress {
    std::uint64_t done;
    std::uint64_t total;
    bool operator==(const Progress&) const = default;
};

void PrintTo(const Progress& line, std::ostream* os) {
    *os << '"' << line.done << ' ' << line.total << '"';
}

// The lines of a progress report. A line that is not two decimal numbers fails the test.
std::vector<Progress> ParseProgress(const std::string& text) {
    std::vector<Progress> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Progress progress{};
        std::string rest;
        if (!(fields >> progress.done >> progress.total) || (fields >> rest) ||
            line != std::to_string(progress.done) + " " + std::to_string(progress.total)) {
            ADD_FAILURE() << "not a progress line: \"" << line << '"';
        }
        lines.push_back(progress);
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is not ended";
    return lines;
}

// A folder with an AES and an RC2 key file and a random input of `size` bytes, and the input's
// encryption with the AES key as made without progress.
struct Fixture {
    explicit Fixture(std::size_t size) {
        EXPECT_EQ(RunTool({"makekey", "aes", "aes.key"}, dir.path()), Ok());
        EXPECT_EQ(RunTool({"makekey", "rc2", "rc2.key"}, dir.path()), Ok());
        WriteFile(dir / "plain", RandomBytes(size));
        EXPECT_EQ(RunTool({"encrypt", "plain", "cipher", "aes.key"}, dir.path()), Ok());
        encrypted = ReadFile(dir / "cipher").value_or("");
    }
    TempDir dir;
    std::string encrypted;
};

struct DescriptorCase {
    std::string what;
    Args args;
    bool fifo_input;  // the input named "fifo" is a FIFO fed with the plain text
    std::string expected_output;
};

TEST(ProgressDescriptor, LinesRiseFromZeroToTheTotalWithNothingElseChanged) {
    ASSERT_EQ(std::getenv("QUILLOCK_PROGRESS_FD"), nullptr) << "the tests set it themselves";
    const std::size_t size = 5 * 1024 * 1024 + 123;  // ten full chunks and a short one
    Fixture f(size);
    const std::string plain = *ReadFile(f.dir / "plain");
    const DescriptorCase cases[] = {
        {"encrypt", {"encrypt", "plain", "out", "aes.key"}, false, f.encrypted},
        {"decrypt", {"decrypt", "cipher", "out", "aes.key"}, false, plain},
        {"input from a FIFO: total unknown",
         {"encrypt", "fifo", "out", "aes.key"},
         true,
         f.encrypted},
    };
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink((f.dir / "out").c_str());
        const std::string log = f.dir / "progress.log";
        const InheritedFd progress(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ASSERT_GE(progress.get(), 0);
        std::jthread feeder;
        if (c.fifo_input) {
            ::unlink((f.dir / "fifo").c_str());
            ASSERT_EQ(::mkfifo((f.dir / "fifo").c_str(), 0600), 0);
            feeder = std::jthread([&] {
                const int fifo = ::open((f.dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
                platform::WriteAll(fifo, plain.data(), plain.size());
                ::close(fifo);
            });
        }
        RunOptions options;
        options.folder = f.dir.path();
        options.environment = {"QUILLOCK_PROGRESS_FD=" + progress.Number()};
        EXPECT_EQ(RunTool(c.args, options), Ok());  // nothing on standard output or error
        EXPECT_EQ(ReadFile(f.dir / "out"), c.expected_output);

        const std::uint64_t input_size = c.args[1] == "cipher" ? f.encrypted.size() : size;
        const std::uint64_t total = c.fifo_input ? 0 : input_size;
        const std::vector<Progress> lines = ParseProgress(ReadFile(log).value_or(""));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), (Progress{0, total}));
        EXPECT_EQ(lines.back(), (Progress{input_size, input_size}));
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].total, total);
            EXPECT_LE(lines[i - 1].done, lines[i].done);
            EXPECT_LT(lines[i].done, c.fifo_input ? input_size + 1 : input_size);
        }
    }
}

TEST(ProgressDescriptor, AtMostTenLinesASecond) {
    Fixture f(64 * 1024 * 1024);  // 128 chunks
    const std::string log = f.dir / "progress.log";
    const InheritedFd progress(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    RunOptions options;
    options.folder = f.dir.path();
    options.environment = {"QUILLOCK_PROGRESS_FD=" + progress.Number()};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunTool({"encrypt", "plain", "out", "aes.key"}, options), Ok());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t lines = ParseProgress(ReadFile(log).value_or("")).size();
    // The first and the last line, and one per tenth of a second in between.
    EXPECT_LE(static_cast<double>(lines), 3 + 10 * seconds) << seconds << " s";
}

// A descriptor to hand over, made by the test: its number and what the variable says.
struct HandedDescriptor {
    std::string what;
    std::function<int()> open;                    // -1: none
    std::function<std::string(int fd)> variable;  // the variable's value for that descriptor
    bool receives = false;                        // the lines go to the descriptor
};

int OpenPipeWithClosedReader() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    ::close(ends[0]);
    return ends[1];
}

// A pipe nobody reads, full to the brim, and non-blocking: a write would have to wait.
int OpenFullPipe(int* reader) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    const std::string block(4096, 'x');
    while (::write(ends[1], block.data(), block.size()) > 0) {
    }
    while (::write(ends[1], "x", 1) > 0) {
    }
    *reader = ends[0];
    return ends[1];
}

TEST(ProgressDescriptor, IgnoredValuesAndFailingDescriptorsChangeNothing) {
    Fixture f(1024 * 1024 + 5);
    const std::string log = f.dir / "progress.log";
    const auto log_file = [log] { return ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); };
    const auto number = [](int fd) { return std::to_string(fd); };
    int full_pipe_reader = -1;
    const HandedDescriptor cases[] = {
        {"empty value", log_file, [](int) { return std::string(); }},
        {"a word", log_file, [](int) { return std::string("progress"); }},
        {"a sign", log_file, [&](int fd) { return "+" + number(fd); }},
        {"a blank before", log_file, [&](int fd) { return " " + number(fd); }},
        {"a blank after", log_file, [&](int fd) { return number(fd) + " "; }},
        {"a fraction", log_file, [&](int fd) { return number(fd) + ".0"; }},
        {"hexadecimal", log_file, [](int) { return std::string("0x64"); }},
        {"too large", log_file, [](int) { return std::string("99999999999"); }},
        {"a closed descriptor", log_file, [&](int fd) { return number(fd + 1); }},
        {"a descriptor open for reading only",
         [&] { return ::open((f.dir / "plain").c_str(), O_RDONLY); }, number},
        {"standard input, open for reading only", [] { return -1; },
         [](int) { return std::string("0"); }},
        {"a pipe whose reader has gone", OpenPipeWithClosedReader, number},
        {"a full pipe nobody reads", [&] { return OpenFullPipe(&full_pipe_reader); }, number},
        {"leading zeros name the same descriptor", log_file,
         [&](int fd) { return "00" + number(fd); }, true},
    };
    for (const HandedDescriptor& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(log.c_str());
        ::unlink((f.dir / "out").c_str());
        std::optional<InheritedFd> handed;
        int fd = -1;
        if (const int opened = c.open(); opened >= 0) {
            handed.emplace(opened);
            fd = handed->get();
        }
        RunOptions options;
        options.folder = f.dir.path();
        options.environment = {"QUILLOCK_PROGRESS_FD=" + c.variable(fd)};
        options.input = "unread";  // standard input is a pipe the program may not write to
        EXPECT_EQ(RunTool({"encrypt", "plain", "out", "aes.key"}, options), Ok());
        EXPECT_EQ(ReadFile(f.dir / "out"), f.encrypted);
        const std::string lines = ReadFile(log).value_or("");
        if (c.receives) {
            EXPECT_EQ(ParseProgress(lines).back(), (Progress{1024 * 1024 + 5, 1024 * 1024 + 5}));
        } else {
            EXPECT_EQ(lines, "");
        }
        if (full_pipe_reader >= 0) {
            ::close(full_pipe_reader);
            full_pipe_reader = -1;
        }
    }

    // Only encrypt and decrypt report.
    const InheritedFd progress(log_file());
    RunOptions options;
    options.folder = f.dir.path();
    options.environment = {"QUILLOCK_PROGRESS_FD=" + progress.Number()};
    EXPECT_EQ(RunTool({"makekey", "aes", "other.key"}, options), Ok());
    EXPECT_EQ(ReadFile(log), "");
}

// A pseudo-terminal of 80 columns: the side the test reads, and the side a child writes to.
struct Terminal {
    int reader = -1;
    int writer = -1;
};

Terminal OpenTerminal() {
    Terminal terminal;
    terminal.reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal.reader < 0 || ::grantpt(terminal.reader) != 0 ||
        ::unlockpt(terminal.reader) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return terminal;
    }
    const winsize size{24, 80, 0, 0};
    ::ioctl(terminal.reader, TIOCSWINSZ, &size);
    terminal.writer = ::open(::ptsname(terminal.reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return terminal;
}

// Reads what `terminal` shows until the writers are gone (a terminal then gives EIO) or
// `enough` holds of what arrived; false when nothing more comes within `limit`.
bool ReadTerminal(int terminal, std::string& shown, std::chrono::milliseconds limit,
                  const std::function<bool(const std::string&)>& enough = {}) {
    char buffer[4096];
    while (!enough || !enough(shown)) {
        pollfd readable{terminal, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(limit.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return !enough;
        }
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// A run with standard error on a pseudo-terminal (or a pipe) and standard output on a pipe.
// Its progress descriptor is a pipe that stays full for `stall`: the program's first progress
// line waits that long, so the job has run for more than a second when it goes on. A
// `signal_when_drawn` other than 0 is sent as soon as the line shows.
struct TerminalRun {
    int status = -1;       // exit status, or 128 + signal number
    std::string out;       // standard output
    std::string terminal;  // what reached standard error
};

TerminalRun RunWithStall(const Args& arguments, const std::string& folder, bool on_terminal,
                         const std::vector<std::string>& environment,
                         std::chrono::milliseconds stall, int signal_when_drawn) {
    TerminalRun run;
    int err_parent = -1;
    int err_child = -1;
    if (on_terminal) {
        const Terminal terminal = OpenTerminal();
        if (terminal.writer < 0) {
            return run;
        }
        err_parent = terminal.reader;
        err_child = terminal.writer;
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipe";
            return run;
        }
        err_parent = ends[0];
        err_child = ends[1];
    }
    int out[2];
    int progress[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(progress, O_CLOEXEC | O_NONBLOCK) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    int filled = 0;
    const std::string block(1024, 'x');
    for (ssize_t put = 0; (put = ::write(progress[1], block.data(), block.size())) > 0;) {
        filled += static_cast<int>(put);
    }
    ::fcntl(progress[1], F_SETFL, 0);  // the program's writes wait

    // getenv takes the first entry of a name: the case's own entries come first.
    std::vector<std::string> env = environment;
    env.push_back("QUILLOCK_PROGRESS_FD=3");
    env.push_back("TERM=xterm");
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    std::vector<std::string> argv{QUILLOCK_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> exec_argv;
    for (std::string& a : argv) {
        exec_argv.push_back(a.data());
    }
    exec_argv.push_back(nullptr);
    std::vector<char*> exec_env;
    for (std::string& e : env) {
        exec_env.push_back(e.data());
    }
    exec_env.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err_child, 2);
        if (progress[1] == 3) {
            ::fcntl(3, F_SETFD, 0);  // already in place: keep it across exec
        } else {
            ::dup2(progress[1], 3);
        }
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(127);
        }
        ::execve(exec_argv[0], exec_argv.data(), exec_env.data());
        ::_exit(127);
    }
    ::close(err_child);
    ::close(out[1]);
    ::close(progress[1]);
    std::this_thread::sleep_for(stall);

    pollfd fds[3] = {{err_parent, POLLIN, 0}, {out[0], POLLIN, 0}, {progress[0], POLLIN, 0}};
    std::string* sinks[3] = {&run.terminal, &run.out, nullptr};
    char buffer[65536];
    bool interrupted = false;
    for (int open_count = 3; open_count > 0;) {
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                if (sinks[i] != nullptr) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(got));
                }
            } else if (got == 0 || errno != EINTR) {  // a terminal without writers gives EIO
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
        if (signal_when_drawn != 0 && !interrupted && run.terminal.find('%') != std::string::npos) {
            ::kill(pid, signal_when_drawn);
            interrupted = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_GT(filled, 0);
    return run;
}

struct TerminalCase {
    std::string what;
    bool on_terminal;
    std::vector<std::string> environment;
    bool drawn;
    int signal = 0;  // sent as soon as the line shows
};

TEST(ProgressTerminalLine, DrawnOnlyOnATerminalAndErasedAtTheEnd) {
    Fixture f(24 * 1024 * 1024);
    const TerminalCase cases[] = {
        {"terminal", true, {}, true},
        {"terminal, switched off", true, {"QUILLOCK_PROGRESS=0"}, false},
        {"terminal that cannot redraw", true, {"TERM=dumb"}, false},
        {"pipe", false, {}, false},
        {"terminal, run interrupted", true, {}, true, SIGINT},
        {"terminal, run terminated", true, {}, true, SIGTERM},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink((f.dir / "out").c_str());
        // RC2 is slow enough for the interruption to come while the job runs.
        const TerminalRun run =
            RunWithStall({"encrypt", "plain", "out", c.signal != 0 ? "rc2.key" : "aes.key"},
                         f.dir.path(), c.on_terminal, c.environment, 1200ms, c.signal);
        EXPECT_EQ(run.out, "");
        if (!c.drawn) {
            EXPECT_EQ(run.terminal, "");
        } else {
            EXPECT_NE(run.terminal.find("% "), std::string::npos) << run.terminal;
            EXPECT_NE(run.terminal.find(" of 24.0 MiB, "), std::string::npos) << run.terminal;
            EXPECT_NE(run.terminal.find(" MiB/s, "), std::string::npos) << run.terminal;
            // The terminal is left as it was: the last thing written erases the line.
            const std::string erase = "\r\x1b[K";
            ASSERT_GE(run.terminal.size(), erase.size());
            EXPECT_EQ(run.terminal.substr(run.terminal.size() - erase.size()), erase);
        }
        if (c.signal != 0) {
            EXPECT_EQ(run.status, 128 + c.signal);
            EXPECT_EQ(f.dir.Entries(),
                      (std::vector<std::string>{"aes.key", "cipher", "plain", "rc2.key"}));
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(ReadFile(f.dir / "out"), f.encrypted);
        }
    }
}

// The line and the output file each clean up after an ending signal: the program installs the
// output file's handlers at its start, the line takes the signals over while it may show and hands
// each one on. A job ended by any of them leaves the terminal as it was and no temporary file, even
// a named one (file systems without unnamed temporary files).
TEST(ProgressTerminalLine, EndingSignalsEraseTheLineAndRemoveANamedTemporary) {
    constexpr std::array<int, 8> kSignals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                             SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};
    struct Job {
        TempDir dir;
        Terminal terminal;
        pid_t pid = -1;
    };
    std::array<Job, kSignals.size()> jobs;
    // All at once: each waits a second before its line may show.
    for (Job& job : jobs) {
        job.terminal = OpenTerminal();
        ASSERT_GE(job.terminal.writer, 0);
        job.pid = ::fork();
        ASSERT_GE(job.pid, 0);
        if (job.pid == 0) {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::dup2(job.terminal.writer, STDERR_FILENO);
            platform::InstallEndingHandler();
            OutputFile output(job.dir / "out", OutputFile::Access::kShared,
                              OutputFile::Temporary::kNamed);
            const unsigned char half[] = {'h', 'a', 'l', 'f'};
            if (!output.Write(half, sizeof half) || job.dir.Entries().size() != 1) {
                ::_exit(1);
            }
            ProgressReport report({-1, true}, 1000);
            std::this_thread::sleep_for(1100ms);
            report.Update(500);
            for (;;) {
                ::pause();  // until the signal ends it
            }
        }
        ::close(job.terminal.writer);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        SCOPED_TRACE(kSignals[i]);
        std::string shown;
        const bool drawn = ReadTerminal(job.terminal.reader, shown, 10s, [](const std::string& s) {
            return s.find("% ") != std::string::npos;
        });
        EXPECT_TRUE(drawn) << shown;
        EXPECT_EQ(job.dir.Entries().size(), 1u) << "the temporary file, while the job runs";
        ::kill(job.pid, drawn ? kSignals[i] : SIGKILL);
        ReadTerminal(job.terminal.reader, shown, 10s);
        ::close(job.terminal.reader);
        int status = 0;
        ::waitpid(job.pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == kSignals[i]) << status;
        EXPECT_NE(shown.find(" 50% 500 B of 1000 B"), std::string::npos) << shown;
        const std::string erase = "\r\x1b[K";
        EXPECT_TRUE(shown.ends_with(erase)) << shown;
        EXPECT_EQ(job.dir.Entries(), std::vector<std::string>{});
    }
}

struct LineCase {
    std::uint64_t done;
    std::uint64_t total;
    std::chrono::milliseconds elapsed;
    std::size_t width;
    std::string line;
};

TEST(ProgressTerminalLine, Wording) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    const LineCase cases[] = {
        {0, 1000, 0ms, 79, "  0% 0 B of 1000 B, 0.0 MiB/s, -:-- left"},
        {512 * kMiB, 2048 * kMiB, 2000ms, 79, " 25% 512.0 MiB of 2.0 GiB, 256.0 MiB/s, 0:06 left"},
        {999, 1000, 1000ms, 79, " 99% 999 B of 1000 B, 0.0 MiB/s, 0:00 left"},
        {3000, 1000, 1000ms, 79, "100% 1000 B of 1000 B, 0.0 MiB/s, 0:00 left"},
        {kMiB, 1024 * 1024 * kMiB, 1000ms, 79,
         "  0% 1.0 MiB of 1.0 TiB, 1.0 MiB/s, 291:16:15 left"},
        {3 * 1024 * kMiB, 0, 10000ms, 79, "3.0 GiB, 307.2 MiB/s"},
        {1536, 0, 1000ms, 79, "1.5 KiB, 0.0 MiB/s"},
        {512 * kMiB, 2048 * kMiB, 2000ms, 12, " 25% 512.0 M"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(ProgressLine(c.done, c.total, c.elapsed, c.width), c.line)
            << c.done << " of " << c.total;
    }
}

}  // namespace
}  // namespace quillock::test
