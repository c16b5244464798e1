// Key files: three lines (key text, IV text, cipher name), one byte per character, each ended by
// CR LF, read back by the line rule of common/text_rules.h.
//
// This file owns the whole way from the paths of a cipher job to its validated key. Each refusal
// has its place in one order, the order of the messages a user sees:
//   1. nothing at the input path                           kInputNotFound
//   2. nothing at the key file path                        kKeyFileNotFound
//   3. either path without any of its nine permission bits kFileNotFound
//   4. an input that cannot be opened, or is a folder      kReadFailed
//   5. a key file that cannot be opened or read            kKeyFileUnusable
//   6. an empty IV text                                    kKeyFileUnusable
//   7. a cipher name not in the table, or a key text
//      length the named cipher does not accept            kKeyFileUnusable
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/outcome.h"
#include "fd_io.h"
#include "key.h"
#include "secret.h"

namespace quillock {

// The opened input of a cipher job and its key.
struct CipherJob {
    UniqueFd input;
    Key key;
};

// Checks both paths and reads the key file, refusing in the order above.
std::variant<CipherJob, Outcome> OpenCipherJob(const std::string& input_path,
                                               const std::string& key_file_path);

struct KeyLine {
    SecretString text;       // the line's first bytes, at most kKeptLineBytes of them
    std::size_t length = 0;  // the line's full length
};

// Longer lines are counted but not kept: no accepted key text is this long, and only the first
// bytes of an IV text are ever used.
inline constexpr std::size_t kKeptLineBytes = 4096;

// The first three lines from an open descriptor. Nothing on a read error (a folder, say).
std::optional<std::array<KeyLine, 3>> ReadKeyLines(int fd);

// The key of three key file lines (steps 6 and 7 above).
std::variant<Key, Outcome> KeyFromLines(const std::array<KeyLine, 3>& lines);

// Writes a private (0600) key file as output_file.h says: durable, atomic, nothing left on
// failure. kSuccess or kWriteFailed.
Outcome WriteKeyFile(const std::string& path, std::string_view key_text, std::string_view iv_text,
                     std::string_view cipher_name);

}  // namespace quillock
