// The command-line front end: dispatch of the five command words, the usage and help texts,
// the messages of every command and the exit statuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillock {

// Exit statuses. A parent on Linux reads -1 ... -5 as 255 ... 251.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitFileError = -1,
    kExitCipherError = -2,
    kExitKeyFileError = -3,
    kExitInvalidCipher = -4,
    kExitLengthError = -5,
};

// Removes every character with a code from 0 to 32 from both ends.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

// Runs one command. `arguments[0]` is the program's path and is not used. Prints at most one
// message line (or the usage or help text) and returns the exit status.
int RunCommand(const std::vector<std::string>& arguments);

// The commands, with trimmed arguments.
int MakeKey(const std::string& cipher_identifier, const std::string& key_file_path);
int MakeCustomKey(const std::string& cipher_identifier, std::string_view key_text,
                  std::string_view iv_text, const std::string& key_file_path);
int EncryptCommand(const std::string& input_path, const std::string& output_path,
                   const std::string& key_file_path, bool encrypt);

}  // namespace quillock
