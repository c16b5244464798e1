/*
 * Starts a child with the core size limit raised, kills it by a signal and reads from its wait
 * status whether it dumped core. The ordinary program is killed after a short pause, the built
 * tool once the pipe that feeds it is empty.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "crash.h"
#include "support_posix.h"

namespace quillock::test {

namespace {

// A status of -1 is no wait status, so it counts as not signalled; the core flag means something
// only for a run that a signal ended.
void Judge(int status, Crash& crash) {
    crash.signalled = status != -1 && WIFSIGNALED(status);
    crash.dumped_core = crash.signalled && WCOREDUMP(status);
}

}  // namespace

Crash CrashOrdinaryProgram(const std::string& folder) {
    Crash crash;
    RunOptions options;
    options.core_size_limit = RLIM_INFINITY;
    options.folder = folder;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t control = Spawn({"sleep", "30"}, options, null);
    ::close(null);
    crash.started = control > 0;
    if (!crash.started) {
        return crash;
    }
    // `sleep` reads nothing, so there is no input to wait for.
    crash.took_input = true;
    // Gives the child time to be running `sleep` when the signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(control, SIGSEGV);
    Judge(WaitStatus(control), crash);
    return crash;
}

Crash CrashToolAfterInput(const std::vector<std::string>& arguments, const RunOptions& given,
                          const std::string& input) {
    Crash crash;
    RunOptions options = given;
    options.core_size_limit = RLIM_INFINITY;
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return crash;
    }
    const pid_t run = SpawnTool(arguments, options, pipe_ends[0]);
    crash.started = run > 0;
    if (!crash.started ||
        ::write(pipe_ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return crash;
    }
    int unread = 0;
    // This process keeps the reading end too, so it can ask how many bytes are still in the pipe.
    // It asks up to 10000 times, 1 ms apart: at least ten seconds for a program that never reads.
    for (int i = 0; i < 10000; ++i) {
        if (::ioctl(pipe_ends[0], FIONREAD, &unread) != 0 || unread == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(pipe_ends[0]);
    crash.took_input = unread == 0;
    ::kill(run, crash.took_input ? SIGSEGV : SIGKILL);
    // The writing end is closed only after this wait, so the program never meets the end of its
    // input.
    Judge(WaitStatus(run), crash);
    ::close(pipe_ends[1]);
    return crash;
}

// The first line of the kernel's setting; empty when it cannot be read.
std::string CorePattern() {
    std::ifstream in("/proc/sys/kernel/core_pattern");
    std::string pattern;
    std::getline(in, pattern);
    return pattern;
}

}  // namespace quillock::test
