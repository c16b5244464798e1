// The signals that end a run part-way and find work to undo first: a named temporary output file
// to remove, a progress line on the terminal to erase.
//
// Each clean-up installs its handler for all of them and leaves alone those the caller chose to
// ignore (nohup, say). Output files install theirs once at start-up and end the process from it;
// the progress line installs its own for the time it is shown, and hands each signal on to the
// handler it found, so both clean-ups run, the line's first.
#pragma once

#include <csignal>

#include <array>

namespace quillock {

inline constexpr std::array<int, 8> kEndingSignals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                                      SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};

// The ending signals as a set, for blocking them or for a handler's mask.
inline sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kEndingSignals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

}  // namespace quillock
