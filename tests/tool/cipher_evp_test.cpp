// The cipher table as the console program uses it: lookups, and the OpenSSL cipher behind every
// row a key file can name.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "cipher_evp.h"
#include "common/ciphers.h"

namespace quillock {
namespace {

// An identifier as a user may type it: capitals here and there.
std::string MixedCase(std::string_view identifier) {
    std::string typed(identifier);
    for (std::size_t i = 0; i < typed.size(); i += 2) {
        if (typed[i] >= 'a' && typed[i] <= 'z') {
            typed[i] = static_cast<char>(typed[i] - 'a' + 'A');
        }
    }
    return typed;
}

TEST(CipherCatalogue, IdentifiersAreFoldedToLowerCaseAndEachCommandHasItsOwnSet) {
    for (const CipherFacts& row : kCiphers) {
        for (const std::string& typed : {std::string(row.identifier), MixedCase(row.identifier)}) {
            SCOPED_TRACE(typed);
            EXPECT_EQ(FindCipherByIdentifier(typed, CipherSet::kMakeKey), &row);
            EXPECT_EQ(FindCipherByIdentifier(typed, CipherSet::kCustomKey),
                      row.custom_key ? &row : nullptr);
        }
        // A cipher name is no identifier (where the two differ).
        if (row.name != row.identifier) {
            EXPECT_EQ(FindCipherByIdentifier(row.name, CipherSet::kMakeKey), nullptr) << row.name;
        }
    }
    // Lookups take trimmed text; they do not trim.
    for (const std::string typed : {"twofish", "aes ", " aes", ""}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(FindCipherByIdentifier(typed, CipherSet::kMakeKey), nullptr);
        EXPECT_EQ(FindCipherByIdentifier(typed, CipherSet::kCustomKey), nullptr);
    }
}

TEST(CipherCatalogue, CipherNamesMatchExactlyAndOnlyForRowsWithACipher) {
    for (const CipherFacts& row : kCiphers) {
        SCOPED_TRACE(row.name);
        const std::string name(row.name);
        EXPECT_EQ(FindCipherByName(name), row.usable ? &row : nullptr);
        for (const std::string& near : {MixedCase(name), name + " ", " " + name, name + "\r"}) {
            EXPECT_EQ(FindCipherByName(near), nullptr) << near;
        }
        if (row.usable) {
            EXPECT_NE(EvpCipherOf(row), nullptr);
        }
    }
    EXPECT_EQ(FindCipherByName(""), nullptr);
    EXPECT_EQ(FindCipherByName("aes"), nullptr);  // an identifier is no name
}

// The lengths the table records for a cipher are the ones OpenSSL uses: a key file's key and IV
// bytes are cut and zero-filled to them, and the encrypted file's length follows the block size.
TEST(CipherEvp, EveryUsableRowHasItsOpenSslCipherWithTheTablesLengths) {
    for (const CipherFacts& row : kCiphers) {
        SCOPED_TRACE(row.identifier);
        const EVP_CIPHER* cipher = EvpCipherOf(row);
        ASSERT_EQ(cipher != nullptr, row.usable);
        if (cipher == nullptr) {
            continue;
        }
        EXPECT_EQ(EVP_CIPHER_get_key_length(cipher), static_cast<int>(row.standard_key_length));
        if (row.Sealed()) {
            EXPECT_EQ(EVP_CIPHER_get_iv_length(cipher), 12);  // the chunk nonce's length
            EXPECT_NE(EVP_CIPHER_get_flags(cipher) & EVP_CIPH_FLAG_AEAD_CIPHER, 0u);
            continue;
        }
        EXPECT_EQ(EVP_CIPHER_get_iv_length(cipher), static_cast<int>(row.iv_length));
        EXPECT_EQ(EVP_CIPHER_get_block_size(cipher), static_cast<int>(row.block_size));
        // The providers are loaded: the legacy ciphers set up a context too.
        const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
            EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
        const unsigned char zeros[EVP_MAX_KEY_LENGTH] = {};
        EXPECT_EQ(EVP_EncryptInit_ex(context.get(), cipher, nullptr, zeros, zeros), 1);
    }
}

}  // namespace
}  // namespace quillock
