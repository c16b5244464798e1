/*
 * Fails the calling test for either kind of crash run and returns a Crash with every field false;
 * the core pattern is empty.
 */
#include <gtest/gtest.h>

#include "crash.h"

namespace quillock::test {

Crash CrashOrdinaryProgram(const std::string&) {
    ADD_FAILURE() << "no core files on Windows";
    return {};
}

Crash CrashToolAfterInput(const std::vector<std::string>&, const RunOptions&, const std::string&) {
    ADD_FAILURE() << "no core files on Windows";
    return {};
}

std::string CorePattern() {
    return {};
}

}  // namespace quillock::test
