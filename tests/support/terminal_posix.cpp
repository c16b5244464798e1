/*
 * Runs children whose standard error is a pseudo-terminal and watches them from the test's side.
 * OpenTerminal makes the pair of descriptors that both starters use. RunWithStall forks and
 * executes the built program, holds its progress pipe full for a while, then drains its streams
 * and reaps it, all in one call. StartTerminalJob instead forks without exec and returns at once:
 * the caller then reads with ReadTerminal, sends a signal, and reaps the child with
 * WaitForEndingSignal.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ending.h"
#include "terminal.h"

namespace quillock::test {

namespace {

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
        // writer is still -1 here, which is what the callers test.
        return terminal;
    }
    const winsize size{24, 80, 0, 0};
    ::ioctl(terminal.reader, TIOCSWINSZ, &size);
    terminal.writer = ::open(::ptsname(terminal.reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return terminal;
}

}  // namespace

// The limit counts anew for each poll, so a slow but steady writer can keep this going longer.
// `enough` is tried before the first read, so text already in `shown` may satisfy it.
bool ReadTerminal(platform::NativeHandle handle, std::string& shown,
                  std::chrono::milliseconds limit,
                  const std::function<bool(const std::string&)>& enough) {
    const int terminal = static_cast<int>(handle);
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
            // The writers are gone. That is success for a caller that wanted everything, but with
            // a condition it means the awaited text never came.
            return !enough;
        }
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

TerminalRun RunWithStall(const std::vector<std::string>& arguments, const std::string& folder,
                         bool on_terminal, const std::vector<std::string>& environment,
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
    // The pipe does not block yet, so writing goes on until it is full: a pipe of 65536 bytes
    // takes 64 blocks.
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
    // The pointers lead into the strings, so they are taken only once argv and env are complete;
    // later growth could move the strings.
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
        // dup2 clears close-on-exec on the copy, but does nothing when both numbers are equal.
        // This step comes after the other dup2 calls because it may overwrite a descriptor they
        // copy from.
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
    // Nobody reads progress[0] meanwhile, so the program's first write to descriptor 3 blocks
    // until the loop below empties the pipe.
    std::this_thread::sleep_for(stall);

    pollfd fds[3] = {{err_parent, POLLIN, 0}, {out[0], POLLIN, 0}, {progress[0], POLLIN, 0}};
    std::string* sinks[3] = {&run.terminal, &run.out, nullptr};
    char buffer[65536];
    bool interrupted = false;
    // Each stream counts until its last writer is gone; a closed one gets descriptor -1, which
    // poll skips.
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
        // A percent sign is taken as proof of the drawn line; `interrupted` makes sure the signal
        // goes out once.
        if (signal_when_drawn != 0 && !interrupted && run.terminal.find('%') != std::string::npos) {
            ::kill(pid, signal_when_drawn);
            interrupted = true;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // An empty progress pipe would have stalled nothing.
    EXPECT_GT(filled, 0);
    return run;
}

TerminalJob StartTerminalJob(const std::function<bool()>& body) {
    TerminalJob job;
    const Terminal terminal = OpenTerminal();
    if (terminal.writer < 0) {
        return job;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::dup2(terminal.writer, STDERR_FILENO);
        platform::InstallEndingHandler();
        // Whatever body returns, the child ends with _exit, which skips the exit handlers and
        // stream buffers copied from the test process.
        body();
        ::_exit(1);
    }
    ::close(terminal.writer);
    job.pid = pid;
    job.reader = terminal.reader;
    return job;
}

void PauseUntilEnded() {
    // pause returns after a handler has run, so one return is not the end.
    for (;;) {
        ::pause();
    }
}

void SendSignal(long long pid, int signal_number) {
    ::kill(static_cast<pid_t>(pid), signal_number);
}

int WaitForEndingSignal(long long pid) {
    int status = 0;
    if (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 || !WIFSIGNALED(status)) {
        return -1;
    }
    return WTERMSIG(status);
}

}  // namespace quillock::test
