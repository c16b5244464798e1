/*
 * Works on the calling thread's affinity mask (pid 0), which threads started later inherit. The
 * constructor saves the mask and narrows it; the destructor restores it only after a successful
 * narrowing.
 */
#include <sched.h>

#include "cores.h"

namespace quillock::test {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

struct OnlyCores::Saved {
    cpu_set_t set;
};

OnlyCores::OnlyCores(int count) : saved_(std::make_unique<Saved>()) {
    cpu_set_t& saved = saved_->set;
    CPU_ZERO(&saved);
    if (::sched_getaffinity(0, sizeof saved, &saved) != 0 || CPU_COUNT(&saved) < count) {
        return;
    }
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    // Takes the lowest allowed cores: from 1, 4 and 5, a count of 2 leaves 1 and 4.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &narrowed);
            ++taken;
        }
    }
    ok_ = ::sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
}

OnlyCores::~OnlyCores() {
    if (ok_) {
        ::sched_setaffinity(0, sizeof saved_->set, &saved_->set);
    }
}

}  // namespace quillock::test
