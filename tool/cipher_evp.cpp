#include "cipher_evp.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <memory>
#include <string_view>

namespace quillock {
namespace {

struct EvpRow {
    std::string_view name;  // the key file name of a row of kCiphers
    const EVP_CIPHER* (*cipher)();
    bool legacy;  // lives in the legacy provider
};

constexpr std::array<EvpRow, 8> kEvpCiphers{{
    {"aes_256_cbc", &EVP_aes_256_cbc, false},
    {"bf_cbc", &EVP_bf_cbc, true},
    {"cast5_cbc", &EVP_cast5_cbc, true},
    {"des_cbc", &EVP_des_cbc, true},
    {"rc2_cbc", &EVP_rc2_cbc, true},
    {"rc4", &EVP_rc4, true},
    {"aes_256_gcm", &EVP_aes_256_gcm, false},
    {"chacha20_poly1305", &EVP_chacha20_poly1305, false},
}};

constexpr const EvpRow* FindEvpRow(std::string_view name) {
    for (const EvpRow& row : kEvpCiphers) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// Every row a key file can name has its cipher here, and no other row has one.
constexpr bool EveryUsableRowHasACipher() {
    for (const CipherFacts& row : kCiphers) {
        if (row.usable != (FindEvpRow(row.name) != nullptr)) {
            return false;
        }
    }
    return true;
}
static_assert(EveryUsableRowHasACipher());

}  // namespace

void LoadCipherProviders() {
    struct ProviderUnload {
        void operator()(OSSL_PROVIDER* provider) const { OSSL_PROVIDER_unload(provider); }
    };
    using Provider = std::unique_ptr<OSSL_PROVIDER, ProviderUnload>;
    // Loading a provider explicitly switches off the implicit default one: load both.
    static const std::array<Provider, 2> providers = {
        Provider(OSSL_PROVIDER_load(nullptr, "legacy")),
        Provider(OSSL_PROVIDER_load(nullptr, "default")),
    };
    (void)providers;
}

const EVP_CIPHER* EvpCipherOf(const CipherFacts& row) {
    const EvpRow* evp = row.usable ? FindEvpRow(row.name) : nullptr;
    if (evp == nullptr) {
        return nullptr;
    }
    // AES and ChaCha20 come with the default provider, which OpenSSL makes available by itself as
    // long as no provider was loaded explicitly: loading and searching the legacy one too would
    // cost a small file's run more than its cipher does.
    if (evp->legacy) {
        LoadCipherProviders();
    }
    return evp->cipher();
}

}  // namespace quillock
