/*
 * Checks how cipher rows are looked up, which key lengths they accept, and how Trim cuts text.
 * Each test walks a table of cases and compares the row or string it gets with the expected one.
 * Rows are reached in two ways: by identifier, which ignores case and depends on the command's
 * set, and by cipher name, which must match exactly. The tests share no state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "cipher_catalogue.h"
#include "commands.h"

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
        const CipherRow* make = FindCipherByIdentifier(c.identifier, CipherSet::kMakeKey);
        const CipherRow* custom = FindCipherByIdentifier(c.identifier, CipherSet::kCustomKey);
        // Presence is compared first and the name only when both sides have one, so an unexpected
        // or missing row is reported as a failure and no null pointer reaches the name comparison.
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
        const CipherRow* row = FindCipherByName(name);
        EXPECT_EQ(row != nullptr, found);
        if (row) {
            EXPECT_EQ(row->name, name);
            // A row found by name must carry a cipher. The rc5 name is expected to find nothing,
            // although the identifier rc5 does find a row for makekey.
            EXPECT_NE(row->evp, nullptr);
        }
    }
}

TEST(CipherCatalogue, AcceptedKeyLengthsAreInclusiveAndGeneratedLengthsFitThem) {
    struct Bounds {
        std::string name;
        std::size_t low, high;
    };
    const Bounds bounds[] = {{"aes_256_cbc", 32, 32}, {"bf_cbc", 4, 56},  {"cast5_cbc", 5, 16},
                             {"des_cbc", 7, 7},       {"rc2_cbc", 1, 16}, {"rc4", 5, 256}};
    for (const Bounds& b : bounds) {
        SCOPED_TRACE(b.name);
        const CipherRow* row = FindCipherByName(b.name);
        ASSERT_NE(row, nullptr);
        // For aes_256_cbc this tries 31, 32 and 33 and expects only 32 to pass. A low bound must
        // be at least 1, because the subtraction is unsigned; rc2_cbc thus tries length 0.
        EXPECT_FALSE(row->AcceptsKeyLength(b.low - 1));
        EXPECT_TRUE(row->AcceptsKeyLength(b.low));
        EXPECT_TRUE(row->AcceptsKeyLength(b.high));
        EXPECT_FALSE(row->AcceptsKeyLength(b.high + 1));
        EXPECT_EQ(row->generated_key_length, b.high);
    }
    // The rc5 row has to be fetched by identifier, since the name lookup does not return it. It
    // refuses even the length it generates itself.
    const CipherRow* rc5 = FindCipherByIdentifier("rc5", CipherSet::kMakeKey);
    ASSERT_NE(rc5, nullptr);
    EXPECT_FALSE(rc5->AcceptsKeyLength(rc5->generated_key_length));
}

TEST(Trim, RemovesEveryCodeUpTo32AtBothEndsOnly) {
    // Where char is signed, \xa0 is negative, so comparing it with 32 as a plain char would
    // wrongly trim it; the last case catches that.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  help  ", "help"},
        {std::string("\x01\x1f key text \x20", 13), "key text"},
        {"a b", "a b"},
        {"\x7f"
         "x\x7f",
         "\x7f"
         "x\x7f"},  // DEL is above 32
        {"\xa0"
         "k\xa0",
         "\xa0"
         "k\xa0"},  // so are bytes 128-255
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Trim(in), out) << Trim(in);
    }
}

}  // namespace
}  // namespace quillock
