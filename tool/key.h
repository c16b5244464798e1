// What the cipher takes of a key file: the row it names, and exactly as many key and IV bytes as
// the cipher reads.
#pragma once

#include <string_view>
#include <utility>

#include "common/ciphers.h"
#include "secret.h"

namespace quillock {

class Key {
  public:
    // The one way to make a key. The key bytes are the first row.standard_key_length bytes of
    // the key text and the IV bytes the first row.iv_length bytes of the IV text, zero-filled
    // where a text is shorter; characters past those lengths have no effect. A sealed row takes
    // the whole IV text instead, every byte of it. Whether the row accepts the key text's length
    // is the caller's question, not this one's.
    static Key From(const CipherFacts& row, std::string_view key_text, std::string_view iv_text);

    const CipherFacts& row() const { return *row_; }
    const SecretBuffer& key_bytes() const { return key_bytes_; }  // row().standard_key_length
    const SecretBuffer& iv_bytes() const { return iv_bytes_; }    // see From

  private:
    Key(const CipherFacts& row, SecretBuffer key_bytes, SecretBuffer iv_bytes)
        : row_(&row), key_bytes_(std::move(key_bytes)), iv_bytes_(std::move(iv_bytes)) {}

    const CipherFacts* row_;
    SecretBuffer key_bytes_;
    SecretBuffer iv_bytes_;
};

}  // namespace quillock
