// The check an encryption or decryption passes before it starts: input path + key file path -> the
// input open for reading and the key the key file gives, or the refusal. Each refusal has its place
// in one order, the order of the messages a user sees:
//   1. nothing at the input path                           kInputNotFound
//   2. nothing at the key file path                        kKeyFileNotFound
//   3. either path without any of its nine permission bits kNoPermissionBits
//   4. an input that cannot be opened, or is a folder      kReadFailed
//   5. a key file that cannot be opened or read            kKeyFileUnusable
//   6. an empty IV text                                    kKeyFileUnusable
//   7. a cipher name not in the table, or a key text
//      length the named cipher does not accept            kKeyFileUnusable
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "common/outcome.h"
#include "key.h"
#include "platform/file.h"

namespace quillock {

// The opened input of an encryption or decryption, its key, and which file the key came from.
struct CipherInputs {
    platform::File input;
    Key key;
    std::optional<platform::FileIdentity> key_file;
};

// Checks both paths and reads the key file, refusing in the order above.
std::variant<CipherInputs, Outcome> OpenCipherInputs(const std::string& input_path,
                                                     const std::string& key_file_path);

}  // namespace quillock
