// The shared vocabulary: exit statuses, the cipher table's lookups and the two text rules.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/ciphers.h"
#include "common/outcome.h"
#include "common/text_rules.h"
#include "common/version.h"

namespace quillock {
namespace {

// Sends each outcome through its exit value, the low byte of that value, and back. The way back is
// not one to one: outcomes that share a byte all read back as a single one of them, as
// kInputNotFound does, which leaves as 255 and returns as kNoPermissionBits.
TEST(Outcome, EveryConsoleOutcomeRoundTripsThroughTheByteAParentReads) {
    // What a parent on Linux reads for each status, and the outcome it stands for.
    const struct {
        Outcome outcome;
        int code;
        Outcome read_back;
    } cases[] = {
        {Outcome::kSuccess, 0, Outcome::kSuccess},
        {Outcome::kInputNotFound, 255, Outcome::kNoPermissionBits},
        {Outcome::kNoPermissionBits, 255, Outcome::kNoPermissionBits},
        {Outcome::kReadFailed, 255, Outcome::kNoPermissionBits},
        {Outcome::kWriteFailed, 255, Outcome::kNoPermissionBits},
        {Outcome::kCipherFailed, 254, Outcome::kCipherFailed},
        {Outcome::kKeyFileNotFound, 253, Outcome::kKeyFileUnusable},
        {Outcome::kKeyFileUnusable, 253, Outcome::kKeyFileUnusable},
        {Outcome::kInvalidCipher, 252, Outcome::kInvalidCipher},
        {Outcome::kIvLengthError, 251, Outcome::kKeyLengthError},
        {Outcome::kKeyLengthError, 251, Outcome::kKeyLengthError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The mask keeps the low byte, which is all a parent on Linux sees: an exit value of -1
        // becomes 255, -2 becomes 254.
        EXPECT_EQ(ProcessExitValue(c.outcome) & 0xff, c.code);
        const auto status = ExitStatusFromCode(c.code);
        // An assertion that stops the test, because the next line dereferences the status.
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(OutcomeOfStatus(*status), c.read_back);
    }
    // Codes that stand for no status: 250 lies just below the lowest one in use, 251, and 259 does
    // not fit in a byte, so it must be refused as it is.
    for (const int other : {1, 2, 128, 250, 256 + 3}) {
        EXPECT_FALSE(ExitStatusFromCode(other).has_value()) << other;
    }
    // These outcomes have no exit status at all, so the lookup must come back empty instead of
    // lending them another outcome's code.
    for (const Outcome window_only : {Outcome::kKeyOrIvMissing, Outcome::kNothingToReport,
                                      Outcome::kToolNotStarted, Outcome::kCancelled}) {
        EXPECT_FALSE(ExitStatusOf(window_only).has_value());
    }
}

// The one place the cipher facts are written out again, as the documentation gives them: every
// other test takes them from the table, so this is what holds the table to its promises.
TEST(Ciphers, TheTableHoldsTheDocumentedFacts) {
    // The rows below are filled by position, and neighbouring fields share a type, so swapping two
    // fields here would change the meaning of the rows without a compile error.
    struct Documented {
        std::string_view identifier, name;
        std::size_t generated_key, generated_iv, min_key, max_key;
        std::string_view help_line, window_label;
        bool custom_key, usable;
        unsigned sealed_algorithm = 0;  // a sealed file's algorithm byte; 0 for a bare row
    };
    // In the order of kCiphers, since the rows are compared index by index. A cipher added to the
    // table needs its row here at the same place. The rc5 row has key limits of 0 and empty labels
    // because it is neither usable nor open to custom keys.
    const Documented documented[] = {
        {"aes", "aes_256_cbc", 32, 16, 32, 32, "AES       (256bit)", "AES (256 bit)", true, true},
        {"blowfish", "bf_cbc", 56, 8, 4, 56, "Blowfish  (32-448bit)", "Blowfish (448 bit)", true,
         true},
        {"cast5", "cast5_cbc", 16, 8, 5, 16, "CAST5     (40-128bit)", "CAST5 (128 bit)", true,
         true},
        {"des", "des_cbc", 7, 8, 7, 7, "DES       (56bit)", "DES (56 bit)", true, true},
        {"rc2", "rc2_cbc", 16, 8, 1, 16, "RC2       (8-128bit)", "RC2 (128 bit)", true, true},
        {"rc4", "rc4", 256, 8, 5, 256, "RC4       (64-2048bit)", "RC4 (2048 bit)", true, true},
        {"rc5", "rc5_32_12_16_cbc", 9, 8, 0, 0, "", "", false, false},
        {"aesgcm", "aes_256_gcm", 32, 16, 32, 32, "", "AES-GCM (256 bit, sealed)", true, true, 1},
        {"chacha20", "chacha20_poly1305", 32, 16, 32, 32, "", "ChaCha20 (256 bit, sealed)", true,
         true, 2},
    };
    // Stops the test on a difference in size: the loop runs over the length of kCiphers and would
    // otherwise read past the end of `documented`.
    ASSERT_EQ(kCiphers.size(), std::size(documented));
    for (std::size_t i = 0; i < kCiphers.size(); ++i) {
        const CipherFacts& row = kCiphers[i];
        const Documented& d = documented[i];
        // Names the cipher in each failure message, as the row index alone would not show.
        SCOPED_TRACE(d.identifier);
        EXPECT_EQ(row.identifier, d.identifier);
        EXPECT_EQ(row.name, d.name);
        EXPECT_EQ(row.generated_key_length, d.generated_key);
        EXPECT_EQ(row.generated_iv_length, d.generated_iv);
        EXPECT_EQ(row.min_key_length, d.min_key);
        EXPECT_EQ(row.max_key_length, d.max_key);
        EXPECT_EQ(row.help_line, d.help_line);
        EXPECT_EQ(row.window_label, d.window_label);
        EXPECT_EQ(row.custom_key, d.custom_key);
        EXPECT_EQ(row.usable, d.usable);
        EXPECT_EQ(row.sealed_algorithm, d.sealed_algorithm);
    }
}

// Capitals are folded, so "AeS" finds aes, but nothing is trimmed or completed: "aes " and "ae"
// find no row. The set then decides which rows count: rc5 is found for kMakeKey although it is
// unusable, and is refused for kCustomKey.
TEST(Ciphers, IdentifierLookupFoldsCapitalsOnlyAndRespectsTheSet) {
    ASSERT_NE(FindCipherByIdentifier("AES", CipherSet::kMakeKey), nullptr);
    EXPECT_EQ(FindCipherByIdentifier("AeS", CipherSet::kCustomKey)->name, "aes_256_cbc");
    EXPECT_EQ(FindCipherByIdentifier("aes ", CipherSet::kMakeKey), nullptr);
    EXPECT_EQ(FindCipherByIdentifier("ae", CipherSet::kMakeKey), nullptr);
    EXPECT_EQ(FindCipherByIdentifier("", CipherSet::kMakeKey), nullptr);
    EXPECT_NE(FindCipherByIdentifier("RC5", CipherSet::kMakeKey), nullptr);
    EXPECT_EQ(FindCipherByIdentifier("rc5", CipherSet::kCustomKey), nullptr);
}

TEST(Ciphers, NameLookupIsExactAndSkipsUnusableRows) {
    EXPECT_EQ(FindCipherByName("bf_cbc")->identifier, "blowfish");
    EXPECT_EQ(FindCipherByName("rc4")->identifier, "rc4");
    // One reason for each refusal: capitals, which are not folded here, a trailing space, the name
    // of an unusable row, an empty name, and an identifier given in place of a name. "rc4" above
    // passes because its identifier and name are the same.
    for (const char* refused : {"AES_256_CBC", "aes_256_cbc ", "rc5_32_12_16_cbc", "", "aes"}) {
        EXPECT_EQ(FindCipherByName(refused), nullptr) << refused;
    }
}

// The table has nine rows, and leaving out rc5 gives the eight. Comparing whole vectors checks the
// order as well as the choice, so moving a row in the table fails here too.
TEST(Ciphers, TheWindowOffersTheEightUsableCiphersInTableOrder) {
    std::vector<std::string> identifiers;
    for (const CipherFacts* row : WindowCiphers()) {
        // Checked before the row is dereferenced on the next line.
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->usable && row->custom_key);
        identifiers.emplace_back(row->identifier);
    }
    EXPECT_EQ(identifiers, (std::vector<std::string>{"aes", "blowfish", "cast5", "des", "rc2",
                                                     "rc4", "aesgcm", "chacha20"}));
}

// Tries both limits and the lengths just outside them: for des, with both limits at 7, 7 is
// accepted while 6 and 8 are refused.
TEST(Ciphers, GeneratedLengthsLieAtTheTopOfTheAcceptedRange) {
    for (const CipherFacts& row : kCiphers) {
        if (row.usable) {
            EXPECT_EQ(row.generated_key_length, row.max_key_length) << row.identifier;
            EXPECT_TRUE(row.AcceptsKeyLength(row.min_key_length)) << row.identifier;
            // The documented minimum of a usable row is at least 1, so the subtraction does not go
            // below zero; for rc2 it asks about length 0.
            EXPECT_FALSE(row.AcceptsKeyLength(row.min_key_length - 1)) << row.identifier;
            EXPECT_FALSE(row.AcceptsKeyLength(row.max_key_length + 1)) << row.identifier;
        } else {
            // An unusable row refuses even the length it generates itself: 9 for rc5.
            EXPECT_FALSE(row.AcceptsKeyLength(row.generated_key_length)) << row.identifier;
        }
    }
}

TEST(TextRules, TrimRemovesCodesUpTo32AtBothEndsOnly) {
    // The limit is tested from both sides: 32, the space, is cut and 33 (\x21) stays. Bytes from
    // 0x80 up must stay as well; \xa0 would be cut if it were compared as a negative signed char.
    // The string with an explicit length keeps its leading NUL, at which a plain literal would
    // end, and the space between x and y is not touched.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},         {" \t\r\n", ""},      {std::string("\0\x1f x y \x20", 7), "x y"},
        {"\x21", "\x21"}, {"\x7f a", "\x7f a"}, {"\xa0x\xa0", "\xa0x\xa0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trim(c.in), c.out) << c.in;
    }
}

TEST(TextRules, LineRuleEndsAtLfOrNulAndDropsEveryCr) {
    // Reads exactly `count` lines, each from the position the call before returned, and does not
    // stop at the end of the bytes. Asking for more lines than there are thus shows what a read at
    // the end gives: an empty line.
    const auto lines = [](std::string_view bytes, int count) {
        std::vector<std::string> out;
        std::size_t pos = 0;
        for (int i = 0; i < count; ++i) {
            std::string line;
            // The callback gets the bytes of the line one at a time, without the line end and the
            // dropped CRs.
            pos = ReadRuleLine(bytes, pos, [&line](unsigned char b) { line += char(b); });
            out.push_back(line);
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(lines("ab\r\ncd\r\nef\r\n", 3), (V{"ab", "cd", "ef"}));
    EXPECT_EQ(lines("ab\ncd\nef", 3), (V{"ab", "cd", "ef"}));
    // A CR goes wherever it stands, not only before an LF, so "a\rb" becomes "ab" and does not
    // split in two.
    EXPECT_EQ(lines("a\rb\n", 2), (V{"ab", ""}));
    // The length of 6 keeps the NUL inside the view. It ends the first line as an LF would, and
    // reading goes on behind it with "cd".
    EXPECT_EQ(lines(std::string_view("ab\0cd\n", 6), 3), (V{"ab", "cd", ""}));
    EXPECT_EQ(lines("", 3), (V{"", "", ""}));
    // Spaces at the ends are kept: this rule does not trim, which is left to Trim.
    EXPECT_EQ(lines(" x \n", 1), (V{" x "}));
}

// The one place a test spells the version: it pins the generated header to the version the project
// declares. Every other test takes kVersion.
TEST(Version, IsTheProjectVersion) {
    // Raising the project's version means changing this text as well.
    EXPECT_EQ(kVersion, "1.3");
}

}  // namespace
}  // namespace quillock
