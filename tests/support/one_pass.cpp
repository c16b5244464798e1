/*
 * Makes a fresh OpenSSL context for each call, and joins the bytes of the final step directly
 * behind those of the update. A failed setup aborts, while a failed update or final step is a
 * result the caller can compare.
 */
#include "one_pass.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cipher_evp.h"

namespace quillock::test {

std::optional<std::string> OnePass(const Key& key, std::string_view input, Direction direction) {
    if (key.row().Sealed()) {
        std::fputs("OnePass: a sealed row has no one-pass form\n", stderr);
        std::abort();
    }
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (context == nullptr ||
        EVP_CipherInit_ex(context.get(), EvpCipherOf(key.row()), nullptr, key.key_bytes().data(),
                          key.iv_bytes().data(), direction == Direction::kEncrypt ? 1 : 0) != 1) {
        std::fputs("cannot set up the one-pass cipher\n", stderr);
        std::abort();
    }
    // Leaves room for what the final step adds; the string is cut to the true length below.
    // Encrypting 20 bytes with 16-byte padded blocks gives 16 from the update and 16 from the
    // final step.
    std::string out(input.size() + 2 * EVP_MAX_BLOCK_LENGTH, '\0');
    auto* data = reinterpret_cast<unsigned char*>(out.data());
    int produced = 0;
    int final_produced = 0;
    if (EVP_CipherUpdate(context.get(), data, &produced,
                         reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), data + produced, &final_produced) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(produced + final_produced));
    return out;
}

}  // namespace quillock::test
