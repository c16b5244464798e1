#include <pthread.h>

#include <array>
#include <csignal>

#include "ending.h"

namespace quillock::platform {
namespace {

constexpr std::array<int, 8> kEndingSignals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                               SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};

// Written before the count grows, so the handler never sees a slot half made.
std::array<EndingCleanUp, 4> clean_ups{};
volatile std::sig_atomic_t clean_up_count = 0;

sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kEndingSignals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

// Once this handler returns, the signal raised again is delivered with its default action and
// ends the process as the signal says.
extern "C" void CleanUpAndEnd(int signal_number) {
    for (std::sig_atomic_t i = 0; i < clean_up_count; ++i) {
        clean_ups[static_cast<std::size_t>(i)]();
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

}  // namespace

void InstallEndingHandler() {
    ::signal(SIGXFSZ, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = &CleanUpAndEnd;
    action.sa_mask = EndingSignalSet();  // one ending at a time
    for (const int signal_number : kEndingSignals) {
        struct sigaction previous {};
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal_number, &action, nullptr);
    }
}

void AddEndingCleanUp(EndingCleanUp clean_up) {
    for (std::sig_atomic_t i = 0; i < clean_up_count; ++i) {
        if (clean_ups[static_cast<std::size_t>(i)] == clean_up) {
            return;
        }
    }
    if (static_cast<std::size_t>(clean_up_count) < clean_ups.size()) {
        clean_ups[static_cast<std::size_t>(clean_up_count)] = clean_up;
        clean_up_count = clean_up_count + 1;
    }
}

void HoldEndings() {
    const sigset_t ending = EndingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

}  // namespace quillock::platform
