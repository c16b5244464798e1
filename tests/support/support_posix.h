// Test helpers of POSIX systems only: runs of the built program that the test watches while they
// go on, and the unprivileged user.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support.h"

namespace quillock::test {

// Starts the built quillock without waiting; its output goes to /dev/null. Returns the pid.
pid_t SpawnTool(const std::vector<std::string>& arguments, const std::string& folder);
// Starts a program with `options` (`input` and `input_fd` aside) and the caller's descriptor
// `input` as its standard input, without waiting; its output goes to /dev/null. Returns the pid.
pid_t Spawn(const std::vector<std::string>& argv, const RunOptions& options, int input);
pid_t SpawnTool(const std::vector<std::string>& arguments, const RunOptions& options, int input);
// Waits for a spawned child: exit status 0-255, or 128 + signal number.
int Wait(pid_t pid);
// ... and returns the raw wait status (for WCOREDUMP and friends); -1 when there is none.
int WaitStatus(pid_t pid);
// AdoptOrphans (runs.h) makes this process the one that adopts the orphans of its descendants.
// Waits for every child left, adopted orphans included, until there is none.
void WaitForAllChildren();
// How many bytes a running process has written so far (wchar); -1 once it is gone.
long long WrittenBytes(pid_t pid);

// The user and group nobody, for runs without privileges.
uid_t NobodyUid();
gid_t NobodyGid();

// Two accounts on one machine: as root, `argv` run as the account `uid` (its group the same
// number, no other groups) through setpriv. A run of the built program starts a copy that every
// account can reach.
std::vector<std::string> AsAccount(uid_t uid, std::vector<std::string> argv);
// Why runs as other accounts cannot be made here (not root, no setpriv); empty when they can.
std::string WhyNoOtherAccounts();

}  // namespace quillock::test
