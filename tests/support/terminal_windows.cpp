/*
 * Answers the terminal helpers where there are no pseudo-terminals: the two starters fail the
 * asking test and return empty results, so the remaining helpers have no child to act on.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "terminal.h"

namespace quillock::test {

TerminalRun RunWithStall(const std::vector<std::string>&, const std::string&, bool,
                         const std::vector<std::string>&, std::chrono::milliseconds, int) {
    ADD_FAILURE() << "no pseudo-terminals on Windows";
    return {};
}

TerminalJob StartTerminalJob(const std::function<bool()>&) {
    ADD_FAILURE() << "no pseudo-terminals on Windows";
    return {};
}

void PauseUntilEnded() {
    ADD_FAILURE() << "no signals on Windows";
    // The declaration is noreturn, so recording the failure is not enough: control must not come
    // back.
    std::abort();
}

bool ReadTerminal(platform::NativeHandle, std::string&, std::chrono::milliseconds,
                  const std::function<bool(const std::string&)>&) {
    return false;
}

void SendSignal(long long, int) {}

int WaitForEndingSignal(long long) {
    return -1;
}

}  // namespace quillock::test
