/*
 * Starts runs with SpawnTool, which returns at once with a pid, and lets them overlap, be killed
 * or be signalled before Wait collects the status. A pid stays reserved until it is waited for, so
 * a signal sent before that cannot reach an unrelated process.
 */
#include <csignal>
#include <thread>

#include "runs.h"
#include "support_posix.h"

namespace quillock::test {

std::vector<int> RunToolsTogether(const std::vector<std::vector<std::string>>& runs,
                                  const std::string& folder) {
    std::vector<pid_t> pids;
    for (const std::vector<std::string>& arguments : runs) {
        pids.push_back(SpawnTool(arguments, folder));
    }
    std::vector<int> statuses;
    // Waiting in start order keeps each status at its run's index, whichever run ends first.
    for (const pid_t pid : pids) {
        statuses.push_back(Wait(pid));
    }
    return statuses;
}

void RunToolKilledAfter(const std::vector<std::string>& arguments, const std::string& folder,
                        std::chrono::microseconds delay) {
    const pid_t pid = SpawnTool(arguments, folder);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    // The status is dropped, since the run may have ended before the delay was up. The sweep after
    // it takes any child of this process, so no other run may be pending, and it sees orphans only
    // after AdoptOrphans.
    Wait(pid);
    // A replacement under way when the run was killed goes on to its end in a process of its
    // own, which this process adopts.
    WaitForAllChildren();
}

int RunToolSignalledMidway(const std::vector<std::string>& arguments, const std::string& folder,
                           int signal_number, bool* caught) {
    const pid_t pid = SpawnTool(arguments, folder);
    *caught = false;
    // Polls about once a millisecond, 10000 times at most, so a run that never writes enough is
    // signalled after ten seconds or a little more.
    for (int i = 0; i < 10000 && !*caught; ++i) {
        *caught = WrittenBytes(pid) > (1 << 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, signal_number);
    return Wait(pid);
}

}  // namespace quillock::test
