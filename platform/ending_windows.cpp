// Windows: the console's control events reach a handler that the system runs on a thread of its
// own, while the program's threads go on. A lock keeps the handler's clean-up and the run's final
// step apart: whichever comes first decides how the run ends.
#include <windows.h>

#include <array>
#include <atomic>

#include "ending.h"

namespace quillock::platform {
namespace {

// How a run ended by a console event ends: as it would without the handler.
constexpr UINT kInterruptedStatus = 0xC000013AU;  // STATUS_CONTROL_C_EXIT

std::array<std::atomic<EndingCleanUp>, 4> clean_ups{};
std::atomic<int> clean_up_count{0};

SRWLOCK ending_lock = SRWLOCK_INIT;
bool held = false;  // under ending_lock

BOOL WINAPI CleanUpAndEnd(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    ::AcquireSRWLockExclusive(&ending_lock);
    if (held) {
        // The run's work is final: it ends with its own status, and this thread waits for that.
        ::ReleaseSRWLockExclusive(&ending_lock);
        ::Sleep(INFINITE);
    }
    // The lock stays taken: the run cannot start its final step any more.
    const int count = clean_up_count.load();
    for (int i = 0; i < count; ++i) {
        clean_ups[static_cast<std::size_t>(i)].load()();
    }
    ::TerminateProcess(::GetCurrentProcess(), kInterruptedStatus);
    return TRUE;
}

}  // namespace

void InstallEndingHandler() {
    ::SetConsoleCtrlHandler(&CleanUpAndEnd, TRUE);
}

void AddEndingCleanUp(EndingCleanUp clean_up) {
    const int count = clean_up_count.load();
    for (int i = 0; i < count; ++i) {
        if (clean_ups[static_cast<std::size_t>(i)].load() == clean_up) {
            return;
        }
    }
    if (static_cast<std::size_t>(count) < clean_ups.size()) {
        clean_ups[static_cast<std::size_t>(count)].store(clean_up);
        clean_up_count.store(count + 1);
    }
}

void HoldEndings() {
    ::AcquireSRWLockExclusive(&ending_lock);
    held = true;
    ::ReleaseSRWLockExclusive(&ending_lock);
}

}  // namespace quillock::platform
