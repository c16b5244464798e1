/*
 * Keeps the affinity mask found at construction, narrows the calling thread to the lowest-numbered
 * cores in it, and puts the mask back at destruction only if the narrowing took effect.
 */
#include "cores.h"

namespace quillock::test {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

OnlyCores::OnlyCores(int count) {
    CPU_ZERO(&saved_);
    if (::sched_getaffinity(0, sizeof saved_, &saved_) != 0 || CPU_COUNT(&saved_) < count) {
        return;
    }
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    // Of cores 2, 3, 6 and 7, a count of 2 takes 2 and 3.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &saved_)) {
            CPU_SET(cpu, &narrowed);
            ++taken;
        }
    }
    ok_ = ::sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
}

OnlyCores::~OnlyCores() {
    if (ok_) {
        ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
}

}  // namespace quillock::test
