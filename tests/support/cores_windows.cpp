/*
 * Reads and narrows the affinity mask of the whole process, one bit per core. A mask that cannot
 * be read is 0: it counts as one usable core, and is too small for a request of one core or more.
 */
#include <windows.h>

#include <bit>

#include "cores.h"

namespace quillock::test {

namespace {

DWORD_PTR ProcessMask() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    return ::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 ? process : 0;
}

}  // namespace

int UsableCores() {
    const int count = std::popcount(static_cast<unsigned long long>(ProcessMask()));
    return count > 0 ? count : 1;
}

// Threads inherit the process's mask, not the thread's: the process's is narrowed.
struct OnlyCores::Saved {
    DWORD_PTR mask;
};

OnlyCores::OnlyCores(int count) : saved_(std::make_unique<Saved>()) {
    saved_->mask = ProcessMask();
    if (std::popcount(static_cast<unsigned long long>(saved_->mask)) < count) {
        return;
    }
    DWORD_PTR narrowed = 0;
    // Moves the lowest set bits over: mask 10110 (binary) with a count of 2 gives 00110.
    for (int bit = 0, taken = 0; bit < 64 && taken < count; ++bit) {
        const DWORD_PTR one = DWORD_PTR{1} << bit;
        if ((saved_->mask & one) != 0) {
            narrowed |= one;
            ++taken;
        }
    }
    ok_ = ::SetProcessAffinityMask(::GetCurrentProcess(), narrowed) != 0;
}

OnlyCores::~OnlyCores() {
    if (ok_) {
        ::SetProcessAffinityMask(::GetCurrentProcess(), saved_->mask);
    }
}

}  // namespace quillock::test
