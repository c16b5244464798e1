// The facts of every cipher quillock knows, in one table: what the command line, the key files,
// the help text and the window call it, which key lengths it takes, and what the cipher itself
// uses of a key file. Two kinds of rows: bare ones, whose files are the cipher's output alone
// (the form other programs read too), and sealed ones, whose files are quillock's authenticated
// chunked format (tool/sealed.h). The OpenSSL side (which EVP cipher stands behind a row) lives
// with the console program.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quillock {

struct CipherFacts {
    std::string_view identifier;  // command-line word, lower case
    std::string_view name;        // third line of a key file
    std::size_t generated_key_length;
    std::size_t generated_iv_length;
    std::size_t min_key_length;  // accepted key text lengths, inclusive; 0 and 0: none
    std::size_t max_key_length;
    std::string_view help_line;     // line of the help text; empty: not listed
    std::string_view window_label;  // item of the window's cipher list; empty: not offered
    bool custom_key;                // makecustomkey accepts the row
    bool usable;                    // key files naming it can encrypt and decrypt
    // What the cipher takes of a key file: the first standard_key_length key bytes (the cipher's
    // standard key length, whatever the key text's length) and the first iv_length IV bytes.
    std::size_t standard_key_length;
    std::size_t iv_length;   // 0: the IV is not used
    std::size_t block_size;  // 1: a stream cipher, or a sealed row
    // The algorithm byte of a sealed file; 0 for a bare row. A sealed row takes the whole IV text
    // (iv_length is then 0) and derives its keys from the key and IV bytes.
    unsigned char sealed_algorithm = 0;

    constexpr bool Sealed() const { return sealed_algorithm != 0; }
    constexpr bool AcceptsKeyLength(std::size_t length) const {
        return usable && min_key_length <= length && length <= max_key_length;
    }
};

inline constexpr std::array<CipherFacts, 9> kCiphers{{
    {"aes", "aes_256_cbc", 32, 16, 32, 32, "AES       (256bit)", "AES (256 bit)", true, true, 32,
     16, 16},
    {"blowfish", "bf_cbc", 56, 8, 4, 56, "Blowfish  (32-448bit)", "Blowfish (448 bit)", true, true,
     16, 8, 8},
    {"cast5", "cast5_cbc", 16, 8, 5, 16, "CAST5     (40-128bit)", "CAST5 (128 bit)", true, true, 16,
     8, 8},
    {"des", "des_cbc", 7, 8, 7, 7, "DES       (56bit)", "DES (56 bit)", true, true, 8, 8, 8},
    {"rc2", "rc2_cbc", 16, 8, 1, 16, "RC2       (8-128bit)", "RC2 (128 bit)", true, true, 16, 8, 8},
    {"rc4", "rc4", 256, 8, 5, 256, "RC4       (64-2048bit)", "RC4 (2048 bit)", true, true, 16, 0,
     1},
    {"rc5", "rc5_32_12_16_cbc", 9, 8, 0, 0, "", "", false, false, 0, 0, 0},
    {"aesgcm", "aes_256_gcm", 32, 16, 32, 32, "", "AES-GCM (256 bit, sealed)", true, true, 32, 0, 1,
     1},
    {"chacha20", "chacha20_poly1305", 32, 16, 32, 32, "", "ChaCha20 (256 bit, sealed)", true, true,
     32, 0, 1, 2},
}};

enum class CipherSet {
    kMakeKey,    // every row
    kCustomKey,  // rows whose key text the user may give
};

// Looks a cipher identifier up: A-Z lower-cased, then compared exactly.
constexpr const CipherFacts* FindCipherByIdentifier(std::string_view identifier, CipherSet set) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (const CipherFacts& row : kCiphers) {
        if (row.identifier.size() != identifier.size() ||
            (set == CipherSet::kCustomKey && !row.custom_key)) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < identifier.size() && same; ++i) {
            same = lower(identifier[i]) == row.identifier[i];
        }
        if (same) {
            return &row;
        }
    }
    return nullptr;
}

// Looks a key file's cipher name up: exact comparison, usable rows only.
constexpr const CipherFacts* FindCipherByName(std::string_view name) {
    for (const CipherFacts& row : kCiphers) {
        if (row.usable && row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// How many rows the window offers.
constexpr std::size_t WindowCipherCount() {
    std::size_t count = 0;
    for (const CipherFacts& row : kCiphers) {
        count += row.window_label.empty() ? 0 : 1;
    }
    return count;
}

// The rows the window offers, in list order.
constexpr std::array<const CipherFacts*, WindowCipherCount()> WindowCiphers() {
    std::array<const CipherFacts*, WindowCipherCount()> rows{};
    std::size_t next = 0;
    for (const CipherFacts& row : kCiphers) {
        if (!row.window_label.empty()) {
            rows[next++] = &row;
        }
    }
    return rows;
}

}  // namespace quillock
