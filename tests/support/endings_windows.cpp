/*
 * Has no signals to list or number; raising one or asking for a child run fails the calling test.
 */
#include <gtest/gtest.h>

#include "endings.h"

namespace quillock::test {

std::vector<int> EndingSignals() {
    return {};
}

int SignalNumber(const std::string&) {
    return 0;
}

void RaiseSignal(int) {
    ADD_FAILURE() << "no signals to send on Windows";
}

int InChild(const std::function<int()>&) {
    ADD_FAILURE() << "no fork on Windows";
    return -1;
}

}  // namespace quillock::test
