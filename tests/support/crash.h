// Runs killed by SIGSEGV with no limit on core files, for the promise that a run leaves no core
// file holding its secrets. Core files are POSIX: on Windows these fail the test that asks.
#pragma once

#include <string>
#include <vector>

#include "support.h"

namespace quillock::test {

struct Crash {
    bool started = false;
    bool took_input = false;  // the program read everything it was given before it was killed
    bool signalled = false;   // it ended by a signal (SIGSEGV; SIGABRT under AddressSanitizer)
    bool dumped_core = false;
};

// `sleep 30` in `folder`, killed by SIGSEGV: whether this machine dumps core for an ordinary
// program (wherever core_pattern sends the core, the wait status says so).
Crash CrashOrdinaryProgram(const std::string& folder);

// The built program with `arguments` and `options` (folder and environment), its standard input
// a pipe that carries `input` and stays open: killed by SIGSEGV once it has taken all of `input`
// (it is then well past its start), or by SIGKILL when it never does.
Crash CrashToolAfterInput(const std::vector<std::string>& arguments, const RunOptions& options,
                          const std::string& input);

// The core pattern of this machine, for messages.
std::string CorePattern();

}  // namespace quillock::test
