// Runs of the built program that go on side by side, or are ended from outside while they work.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quillock::test {

// Starts a run of the built program in `folder` for each argument list, all at once, and waits
// for them: their exit statuses (0-255, or 128 + signal number), in the same order.
std::vector<int> RunToolsTogether(const std::vector<std::vector<std::string>>& runs,
                                  const std::string& folder);

// Makes this process able to wait for a process that a killed run left going (on Linux it
// adopts its descendants' orphans; on Windows the console program starts no process). False when
// the system refuses.
bool AdoptOrphans();

// Starts the built program in `folder`, kills it outright after `delay` (SIGKILL; on Windows
// TerminateProcess), and waits for it and for every process it left going.
void RunToolKilledAfter(const std::vector<std::string>& arguments, const std::string& folder,
                        std::chrono::microseconds delay);

// POSIX: starts the built program in `folder` and sends it `signal_number` once it has written
// 1 MiB (`caught` false when it ended before that, the signal sent all the same); its exit status.
// On Windows it fails the test that asks.
int RunToolSignalledMidway(const std::vector<std::string>& arguments, const std::string& folder,
                           int signal_number, bool* caught);

}  // namespace quillock::test
