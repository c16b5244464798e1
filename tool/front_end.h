// The console program's face: dispatch of the five command words, the usage and help texts, and
// what every outcome prints.
#pragma once

#include <string>
#include <vector>

#include "common/outcome.h"

namespace quillock {

// Runs one command. `arguments[0]` is the program's path and is not used. Prints the usage or
// help text where asked for, and nothing for the outcome: see ReportOutcome.
Outcome RunCommand(const std::vector<std::string>& arguments);

// Prints the message of an outcome: one CR LF ended line on standard output, or a stream error
// text without a line end on standard error, or nothing.
void ReportOutcome(Outcome outcome);

}  // namespace quillock
