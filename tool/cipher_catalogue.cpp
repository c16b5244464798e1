/*
 * A constant table searched front to back by two lookups, whose results point into the table
 * itself and so stay valid for the whole run, with nullptr for no match.
 */
#include "cipher_catalogue.h"

#include <array>
#include <string>

namespace quillock {
namespace {

constexpr std::array<CipherRow, 7> kRows{{
    {"aes", "aes_256_cbc", &EVP_aes_256_cbc, 32, 16, 32, 32, "AES       (256bit)", true},
    {"blowfish", "bf_cbc", &EVP_bf_cbc, 56, 8, 4, 56, "Blowfish  (32-448bit)", true},
    {"cast5", "cast5_cbc", &EVP_cast5_cbc, 16, 8, 5, 16, "CAST5     (40-128bit)", true},
    {"des", "des_cbc", &EVP_des_cbc, 7, 8, 7, 7, "DES       (56bit)", true},
    {"rc2", "rc2_cbc", &EVP_rc2_cbc, 16, 8, 1, 16, "RC2       (8-128bit)", true},
    {"rc4", "rc4", &EVP_rc4, 256, 8, 5, 256, "RC4       (64-2048bit)", true},
    {"rc5", "rc5_32_12_16_cbc", nullptr, 9, 8, 0, 0, "", false},
}};

}  // namespace

std::span<const CipherRow> CipherCatalogue() {
    return kRows;
}

const CipherRow* FindCipherByIdentifier(std::string_view identifier, CipherSet set) {
    std::string lowered(identifier);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const CipherRow& row : kRows) {
        // "RC5" lowers to "rc5" and matches under kMakeKey, but gives nullptr under kCustomKey,
        // because that row's custom_key is false.
        if (row.identifier == lowered && (set == CipherSet::kMakeKey || row.custom_key)) {
            return &row;
        }
    }
    return nullptr;
}

const CipherRow* FindCipherByName(std::string_view name) {
    for (const CipherRow& row : kRows) {
        // Skipping rows without a cipher lets a caller invoke evp() on any row found here;
        // "rc5_32_12_16_cbc" gives nullptr.
        if (row.evp != nullptr && row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace quillock
