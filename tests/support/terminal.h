// Runs whose standard error is a pseudo-terminal, for the progress line. Pseudo-terminals are
// POSIX: on Windows these fail the test that asks.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace quillock::test {

// A run of the built program with standard error on a pseudo-terminal of 80 columns (or a pipe)
// and standard output on a pipe. Its progress descriptor is a pipe that stays full for `stall`:
// the program's first progress line waits that long, so the job has run for more than a second
// when it goes on. A `signal_when_drawn` other than 0 is sent as soon as the line shows.
struct TerminalRun {
    int status = -1;       // exit status, or 128 + signal number
    std::string out;       // standard output
    std::string terminal;  // what reached standard error
};
TerminalRun RunWithStall(const std::vector<std::string>& arguments, const std::string& folder,
                         bool on_terminal, const std::vector<std::string>& environment,
                         std::chrono::milliseconds stall, int signal_when_drawn);

// A child process (fork) with standard error on a pseudo-terminal of 80 columns, the ending
// handler installed and core files off. It runs `body`, which calls PauseUntilEnded once it has
// what it holds in hand; the child ends with status 1 when `body` returns (false: it failed).
struct TerminalJob {
    long long pid = -1;
    platform::NativeHandle reader = platform::kNoHandle;  // the terminal's side this process reads
};
TerminalJob StartTerminalJob(const std::function<bool()>& body);

// In the child of a TerminalJob: waits for a signal to end the process.
[[noreturn]] void PauseUntilEnded();

// Reads what `terminal` shows until the writers are gone (a terminal then gives EIO) or `enough`
// holds of what arrived; false when nothing more comes within `limit`.
bool ReadTerminal(platform::NativeHandle terminal, std::string& shown,
                  std::chrono::milliseconds limit,
                  const std::function<bool(const std::string&)>& enough = {});

// Sends a signal to a child started here.
void SendSignal(long long pid, int signal_number);
// Waits for a child started here: the signal that ended it, or -1 when it exited.
int WaitForEndingSignal(long long pid);

}  // namespace quillock::test
