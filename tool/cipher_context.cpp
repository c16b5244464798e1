/*
 * Builds an EVP context and hands it out only when every check holds; on a failure the owning
 * pointer frees it on return.
 */
#include "cipher_context.h"

#include "cipher_evp.h"

namespace quillock {

CipherContext MakeContext(const Key& key, Direction direction) {
    const CipherFacts& row = key.row();
    const EVP_CIPHER* cipher = EvpCipherOf(row);
    CipherContext context(cipher == nullptr ? nullptr : EVP_CIPHER_CTX_new());
    if (!context) {
        return nullptr;
    }
    const int encrypt = direction == Direction::kEncrypt ? 1 : 0;
    // The sizes are compared first and || stops at a mismatch: EVP_CipherInit_ex gets bare
    // pointers and would read past a shorter buffer.
    if (key.key_bytes().size() != row.standard_key_length ||
        key.iv_bytes().size() != row.iv_length ||
        EVP_CipherInit_ex(context.get(), cipher, nullptr, key.key_bytes().data(),
                          key.iv_bytes().data(), encrypt) != 1 ||
        EVP_CIPHER_CTX_get_key_length(context.get()) != static_cast<int>(row.standard_key_length) ||
        EVP_CIPHER_CTX_get_iv_length(context.get()) != static_cast<int>(row.iv_length)) {
        return nullptr;
    }
    return context;
}

}  // namespace quillock
