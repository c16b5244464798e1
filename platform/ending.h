// The ways a run is ended from outside before its work is done, and the one handler for them.
//
// The endings: on POSIX systems the signals SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM and SIGXCPU; on Windows the console's Ctrl-C, Ctrl-Break, close, logoff and shutdown. The
// handler runs the clean-ups added here, in the order they were added, then lets the ending end the
// process as it would have without the handler.
#pragma once

namespace quillock::platform {

// A clean-up the handler runs. It must be async-signal-safe, quick, and harmless when there is
// nothing to clean up (it cannot know whether there is until it looks).
using EndingCleanUp = void (*)();

// Installs the handler for every ending, once, at start. An ending that the caller chose to ignore
// (nohup, say) stays ignored. Two signals that would end a run without an ending's clean-up are
// turned into failed writes instead: a file size limit (SIGXFSZ) and a reader that went away
// (SIGPIPE).
void InstallEndingHandler();

// Adds a clean-up; one already added is not added twice. At most four.
void AddEndingCleanUp(EndingCleanUp clean_up);

// From now until the process ends, endings wait on the calling thread: the run's work has become
// final, and the run ends with its own status. Only the calling thread may be left running.
void HoldEndings();

}  // namespace quillock::platform
