// The cipher table as the console program uses it: lookups, and the OpenSSL cipher behind every
// row a key file can name.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "cipher_evp.h"
#include "common/ciphers.h"

namespace quillock {
namespace {

struct IdentifierCase {
    std::string identifier;
    const char* make_key_name;    // nullptr: makekey rejects it
    const char* custom_key_name;  // nullptr: makecustomkey rejects it
};

TEST(CipherCatalogue, IdentifiersAreFoldedToLowerCaseAndEachCommandHasItsOwnSet) {
    const IdentifierCase cases[] = {
        {"aes", "aes_256_cbc", "aes_256_cbc"},
        {"AES", "aes_256_cbc", "aes_256_cbc"},
        {"Blowfish", "bf_cbc", "bf_cbc"},
        {"cast5", "cast5_cbc", "cast5_cbc"},
        {"DES", "des_cbc", "des_cbc"},
        {"rC2", "rc2_cbc", "rc2_cbc"},
        {"rc4", "rc4", "rc4"},
        {"rc5", "rc5_32_12_16_cbc", nullptr},
        {"RC5", "rc5_32_12_16_cbc", nullptr},
        {"twofish", nullptr, nullptr},
        {"aes ", nullptr, nullptr},  // lookups take trimmed text; they do not trim
        {"", nullptr, nullptr},
        {"bf_cbc", nullptr, nullptr},  // a cipher name is not an identifier
    };
    for (const IdentifierCase& c : cases) {
        SCOPED_TRACE(c.identifier);
        const CipherFacts* make = FindCipherByIdentifier(c.identifier, CipherSet::kMakeKey);
        const CipherFacts* custom = FindCipherByIdentifier(c.identifier, CipherSet::kCustomKey);
        EXPECT_EQ(make != nullptr, c.make_key_name != nullptr);
        if (make && c.make_key_name) {
            EXPECT_EQ(make->name, c.make_key_name);
        }
        EXPECT_EQ(custom != nullptr, c.custom_key_name != nullptr);
        if (custom && c.custom_key_name) {
            EXPECT_EQ(custom->name, c.custom_key_name);
        }
    }
}

TEST(CipherCatalogue, CipherNamesMatchExactlyAndOnlyForRowsWithACipher) {
    const std::pair<std::string, bool> cases[] = {
        {"aes_256_cbc", true},
        {"bf_cbc", true},
        {"cast5_cbc", true},
        {"des_cbc", true},
        {"rc2_cbc", true},
        {"rc4", true},
        {"AES_256_CBC", false},
        {"aes_256_cbc ", false},
        {" rc4", false},
        {"rc5_32_12_16_cbc", false},
        {"", false},
        {"aes", false},
    };
    for (const auto& [name, found] : cases) {
        SCOPED_TRACE(name);
        const CipherFacts* row = FindCipherByName(name);
        EXPECT_EQ(row != nullptr, found);
        if (row) {
            EXPECT_EQ(row->name, name);
            EXPECT_NE(EvpCipherOf(*row), nullptr);
        }
    }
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
