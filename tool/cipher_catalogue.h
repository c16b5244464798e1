// The one table of ciphers: identifier, key file name, OpenSSL cipher, generated lengths,
// accepted key lengths and help text line.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace quillock {

struct CipherRow {
    std::string_view identifier;  // command-line word, lower case
    std::string_view name;        // third line of a key file
    const EVP_CIPHER* (*evp)();   // nullptr: no cipher behind the row
    std::size_t generated_key_length;
    std::size_t generated_iv_length;
    std::size_t min_key_length;  // accepted key text lengths, inclusive
    std::size_t max_key_length;
    std::string_view help_line;  // empty: not listed in the help text
    bool custom_key;             // makecustomkey accepts the row

    bool AcceptsKeyLength(std::size_t length) const {
        return evp != nullptr && min_key_length <= length && length <= max_key_length;
    }
};

// Every row, in table order.
std::span<const CipherRow> CipherCatalogue();

enum class CipherSet {
    kMakeKey,    // all rows
    kCustomKey,  // rows whose key text can be given by the user
};

// Looks a cipher identifier up: lower-cased (A-Z only), then compared exactly.
const CipherRow* FindCipherByIdentifier(std::string_view identifier, CipherSet set);

// Looks a key file's cipher name up: exact comparison, rows with an OpenSSL cipher only.
const CipherRow* FindCipherByName(std::string_view name);

}  // namespace quillock
