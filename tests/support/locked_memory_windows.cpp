/*
 * Answers for a system without these figures: a query for locked memory fails the calling test and
 * returns the values that mean "not known".
 */
#include <gtest/gtest.h>

#include "locked_memory.h"

namespace quillock::test {

bool BuildCanLockMemory() {
    return true;
}

long LockedMemoryKib() {
    ADD_FAILURE() << "no VmLck on Windows";
    return -1;
}

long LockedKibOfMappingAt(const void*) {
    ADD_FAILURE() << "no smaps on Windows";
    return -1;
}

WaitingRun LockedMemoryOfAWaitingRun(const std::vector<std::string>&, const RunOptions&) {
    ADD_FAILURE() << "no VmLck on Windows";
    return {};
}

}  // namespace quillock::test
