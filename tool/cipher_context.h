// The owning EVP cipher context, and making one set up with a key in a direction.
#pragma once

#include <openssl/evp.h>

#include <memory>

#include "common/direction.h"
#include "key.h"

namespace quillock {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// A context set up with the key, or nothing. OpenSSL takes the key with the cipher's standard key
// length and the IV with the cipher's IV length; the key's buffers hold exactly that many bytes,
// which is checked here rather than trusted.
CipherContext MakeContext(const Key& key, Direction direction);

}  // namespace quillock
