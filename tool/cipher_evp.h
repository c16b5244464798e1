// The OpenSSL side of the cipher table: which EVP cipher stands behind a row of common/ciphers.h.
#pragma once

#include <openssl/types.h>

#include "common/ciphers.h"

namespace quillock {

// The EVP cipher of a row; nullptr for a row no key file can use. The first call for a legacy
// cipher loads the cipher providers (see LoadCipherProviders); AES and ChaCha20 need only the
// default one,
// which OpenSSL supplies unasked.
const EVP_CIPHER* EvpCipherOf(const CipherFacts& row);

// Makes the legacy ciphers (Blowfish, CAST5, DES, RC2, RC4) available next to the default ones.
// Loads once per process; the providers are unloaded at exit.
void LoadCipherProviders();

}  // namespace quillock
