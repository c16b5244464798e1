// The console program's face: dispatch of the five command words, the usage and help texts, and
// what every outcome prints.
#pragma once

#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillock {

// How a command ended: its outcome, and the path it writes (the output or the key file; empty for
// the commands that write none).
struct CommandEnd {
    Outcome outcome = Outcome::kSuccess;
    std::string written_path;
};

// Runs one command. `arguments[0]` is the program's path and is not used. Prints the usage or
// help text where asked for, and nothing for the outcome: see ReportOutcome.
CommandEnd RunCommand(const std::vector<std::string>& arguments);

// Prints the message of an outcome: one CR LF ended line on standard output, or a stream error
// text without a line end on standard error, or nothing. Where the written path names the file or
// pipe that standard output goes to, the line goes to standard error instead, so that it never
// lands inside the data.
void ReportOutcome(const CommandEnd& end);

}  // namespace quillock
