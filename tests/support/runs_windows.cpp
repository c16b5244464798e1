/*
 * Drives the console program on Windows through StartChild and FinishChild, with a ChildRun
 * carrying each run from one to the other. What has no counterpart here fails the calling test
 * through ADD_FAILURE, which does not stop it, so such functions still return a value.
 */
#include <windows.h>

#include <thread>

#include "runs.h"
#include "support.h"
#include "support_windows.h"

#include <gtest/gtest.h>

namespace quillock::test {

std::vector<int> RunToolsTogether(const std::vector<std::vector<std::string>>& runs,
                                  const std::string& folder) {
    RunOptions options;
    options.folder = folder;
    std::vector<ChildRun> children;
    // Every child is started before the first is finished; finishing inside this loop would run
    // them one after another.
    for (const std::vector<std::string>& arguments : runs) {
        children.push_back(StartChild(ToolArgv(arguments), options, 0));
    }
    std::vector<int> statuses;
    for (ChildRun& child : children) {
        // A child that did not start counts as -1 instead of being left out, so later statuses
        // keep their index.
        statuses.push_back(child.process != nullptr ? FinishChild(child, 600, nullptr).status : -1);
    }
    return statuses;
}

bool AdoptOrphans() {
    return true;  // the console program starts no process here: there is nothing to adopt
}

void RunToolKilledAfter(const std::vector<std::string>& arguments, const std::string& folder,
                        std::chrono::microseconds delay) {
    RunOptions options;
    options.folder = folder;
    ChildRun child = StartChild(ToolArgv(arguments), options, 0);
    if (child.process == nullptr) {
        ADD_FAILURE() << "cannot start the program";
        return;
    }
    std::this_thread::sleep_for(delay);
    ::TerminateProcess(child.process, 9);
    // The status is dropped: the run may have ended by itself before the delay was up.
    FinishChild(child, 600, nullptr);
}

int RunToolSignalledMidway(const std::vector<std::string>&, const std::string&, int, bool* caught) {
    // The arguments go unused and no program is started; `caught` is still set, so the caller
    // never reads an unset value.
    ADD_FAILURE() << "no signals to send on Windows";
    *caught = false;
    return -1;
}

}  // namespace quillock::test
