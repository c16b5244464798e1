// Key files: three lines (key text, IV text, cipher name), one byte per character, each ended by
// CR LF, read back by the line rule of common/text_rules.h.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/outcome.h"
#include "key.h"
#include "platform/file.h"
#include "secret.h"

namespace quillock {

struct KeyLine {
    SecretString text;       // the line's first bytes, at most kKeptLineBytes of them
    std::size_t length = 0;  // the line's full length
};

// Longer lines are counted but not kept: no accepted key text is this long, a bare row uses only
// the first bytes of an IV text, and a sealed row refuses a longer one.
inline constexpr std::size_t kKeptLineBytes = 4096;

// The first three lines from an open file. Nothing on a read error (a folder, say).
std::optional<std::array<KeyLine, 3>> ReadKeyLines(platform::NativeHandle file);

// The key of three key file lines, or kKeyFileUnusable for an empty IV text, a cipher name not in
// the table, a key text length the named cipher does not accept or, for a sealed row, an IV text
// longer than kKeptLineBytes (steps 6 and 7 of the refusal
// order in cipher_inputs.h).
std::variant<Key, Outcome> KeyFromLines(const std::array<KeyLine, 3>& lines);

// Writes a private key file (the caller's, 0600, never handed to the owner of a file it
// replaces) as output_file.h says: durable, atomic, nothing left on failure. kSuccess or
// kWriteFailed.
Outcome WriteKeyFile(const std::string& path, std::string_view key_text, std::string_view iv_text,
                     std::string_view cipher_name);

}  // namespace quillock
