// Key files: three lines (key text, IV text, cipher name), one byte per character, each ended
// by CR LF. Reading follows one rule for every line: a line ends at LF, at a NUL byte or at the
// end of the file; CR bytes are dropped wherever they stand; nothing is trimmed; a line past the
// end of the file is empty.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "secret.h"

namespace quillock {

struct KeyLine {
    SecretString text;       // the line's first bytes, at most kKeptLineBytes of them
    std::size_t length = 0;  // the line's full length
};

// Longer lines are counted but not kept: no accepted key text is this long, and only the first
// bytes of an IV text are ever used.
inline constexpr std::size_t kKeptLineBytes = 4096;

// Reads lines from an open descriptor by the rule above.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    // The next line; empty at the end of the file. Nothing on a read error.
    std::optional<KeyLine> Next();

  private:
    int fd_;
    SecretBuffer buffer_{4096};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

// The first three lines of the key file at `path`. Nothing when it cannot be opened or read.
std::optional<std::array<KeyLine, 3>> ReadKeyFile(const std::string& path);

// Writes a private (0600) key file atomically; an existing file is replaced only when every
// byte was written. False when it could not be written.
bool WriteKeyFile(const std::string& path, std::string_view key_text, std::string_view iv_text,
                  std::string_view cipher_name);

}  // namespace quillock
