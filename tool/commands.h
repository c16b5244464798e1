// The command-line front end: dispatch of the five command words, the usage and help texts, and
// what every outcome prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/direction.h"
#include "common/outcome.h"

namespace quillock {

// Runs one command. `arguments[0]` is the program's path and is not used. Prints the usage or
// help text where asked for, and nothing for the outcome: see ReportOutcome.
Outcome RunCommand(const std::vector<std::string>& arguments);

// Prints the message of an outcome: one CR LF ended line on standard output, or a stream error
// text without a line end on standard error, or nothing.
void ReportOutcome(Outcome outcome);

// The commands, with trimmed arguments.
Outcome MakeKey(std::string_view cipher_identifier, const std::string& key_file_path);
Outcome MakeCustomKey(std::string_view cipher_identifier, std::string_view key_text,
                      std::string_view iv_text, const std::string& key_file_path);
// Reports its progress as tool/progress.h tells.
Outcome CipherFile(const std::string& input_path, const std::string& output_path,
                   const std::string& key_file_path, Direction direction);

}  // namespace quillock
