// The commands behind the command words makekey, makecustomkey, encrypt and decrypt, each given
// its arguments trimmed and returning its outcome; what an outcome prints is the front end's.
#pragma once

#include <string>
#include <string_view>

#include "common/direction.h"
#include "common/outcome.h"

namespace quillock {

// A key file with generated key and IV texts for the cipher `cipher_identifier` names.
Outcome MakeKey(std::string_view cipher_identifier, const std::string& key_file_path);
// A key file with the given texts, once the IV text, the cipher and the key length are accepted.
Outcome MakeCustomKey(std::string_view cipher_identifier, std::string_view key_text,
                      std::string_view iv_text, const std::string& key_file_path);
// The input file through the cipher into the output file; reports its progress as
// tool/progress.h tells.
Outcome CipherFile(const std::string& input_path, const std::string& output_path,
                   const std::string& key_file_path, Direction direction);

}  // namespace quillock
