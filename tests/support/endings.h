// Runs ended by a signal, for the tests of the ending handler (platform/ending.h). Signals are
// POSIX: on Windows there are none to send, and the rows that send them are Linux only (a
// console's Ctrl-C is sent through Wine by tests/tool/windows_interrupt_test.sh).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quillock::test {

// The signals that the ending handler takes: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM and SIGXCPU. None on Windows.
std::vector<int> EndingSignals();

// The number of the signal named "SIGKILL", "SIGQUIT" and so on; 0 on Windows, which has none of
// them.
int SignalNumber(const std::string& name);

// Sends `signal_number` to the calling thread.
void RaiseSignal(int signal_number);

// Runs `body` in a child process (fork) with the ending handler installed, no signal blocked and
// core files off: its exit status 0-255, or 128 + the signal that ended it. POSIX only: on
// Windows it fails the test that asked.
int InChild(const std::function<int()>& body);

}  // namespace quillock::test
