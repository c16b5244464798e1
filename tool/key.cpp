#include "key.h"

#include <algorithm>
#include <cstring>

namespace quillock {
namespace {

// The first `size` bytes of a text, zero-filled past its end.
SecretBuffer Material(std::string_view text, std::size_t size) {
    SecretBuffer buffer(size);
    const std::size_t taken = std::min(size, text.size());
    if (taken != 0) {
        std::memcpy(buffer.data(), text.data(), taken);
    }
    return buffer;
}

}  // namespace

Key Key::From(const CipherFacts& row, std::string_view key_text, std::string_view iv_text) {
    const std::size_t iv_size = row.Sealed() ? iv_text.size() : row.iv_length;
    return Key(row, Material(key_text, row.standard_key_length), Material(iv_text, iv_size));
}

}  // namespace quillock
