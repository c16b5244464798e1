#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "random.h"

namespace quillock {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Splits a key text into its runs of letters and of digits.
std::vector<std::string> Runs(std::string_view text) {
    std::vector<std::string> runs;
    for (const char c : text) {
        if (runs.empty() || IsDigit(runs.back().back()) != IsDigit(c)) {
            runs.emplace_back();
        }
        runs.back().push_back(c);
    }
    return runs;
}

TEST(RandomKeyText, HasTheLengthAlphabetAndRunsItPromises) {
    const std::string alphabet = "0123456789ABCDEFGabcdef";
    for (const std::size_t length : {0u, 1u, 7u, 16u, 256u}) {
        for (int draw = 0; draw < 50; ++draw) {
            const auto text = RandomKeyText(length, 1);
            ASSERT_TRUE(text);
            ASSERT_EQ(text->size(), length);
            for (const char c : text->view()) {
                ASSERT_NE(alphabet.find(c), std::string::npos) << text->view();
            }
            for (const std::string& run : Runs(text->view())) {
                ASSERT_LE(run.size(), 3u) << text->view();
            }
        }
    }
}

TEST(RandomKeyText, EveryCharacterAndBothFirstRunKindsOccur) {
    std::set<char> seen;
    std::set<bool> first_is_digit;
    std::set<std::size_t> run_lengths;
    std::set<std::string> texts;
    for (int draw = 0; draw < 400; ++draw) {
        const auto text = RandomKeyText(32, 1);
        ASSERT_TRUE(text);
        seen.insert(text->view().begin(), text->view().end());
        first_is_digit.insert(IsDigit((*text)[0]));
        const auto runs = Runs(text->view());
        for (std::size_t i = 0; i + 1 < runs.size(); ++i) {  // the last run may be cut short
            run_lengths.insert(runs[i].size());
        }
        texts.emplace(text->view());
    }
    EXPECT_EQ(seen.size(), 23u);
    EXPECT_EQ(first_is_digit.size(), 2u);
    EXPECT_EQ(run_lengths, (std::set<std::size_t>{1, 2, 3}));
    EXPECT_EQ(texts.size(), 400u);  // no repeats: nothing seeds from the clock
}

TEST(RandomKeyText, WithoutTheMixedCaseFlagLettersAreLowerCase) {
    for (const int flag : {0, 2, -1}) {
        const auto text = RandomKeyText(200, flag);
        ASSERT_TRUE(text);
        for (const char c : text->view()) {
            EXPECT_TRUE(IsDigit(c) || (c >= 'a' && c <= 'f')) << c;
        }
    }
}

// Hands out every byte value once per batch, in order.
bool EveryByteOnce(unsigned char* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(i);
    }
    return true;
}

bool Broken(unsigned char*, std::size_t) {
    return false;
}

TEST(RandomSource, RejectsTheBytesThatWouldBiasARange) {
    // Over one batch of all 256 byte values, an unbiased draw gives every value of a range the
    // same count; a plain modulo would give the low values one more.
    for (const auto& [lo, hi] : {std::pair{0, 1}, {0, 2}, {48, 57}, {65, 71}, {97, 102}}) {
        SCOPED_TRACE(lo);
        RandomSource source(&EveryByteOnce);
        const int range = hi - lo + 1;
        std::vector<int> counts(static_cast<std::size_t>(range));
        for (int i = 0; i < 2 * (256 / range * range); ++i) {  // two batches
            const auto value = source.Between(lo, hi);
            ASSERT_TRUE(value);
            ASSERT_GE(*value, lo);
            ASSERT_LE(*value, hi);
            ++counts[static_cast<std::size_t>(*value - lo)];
        }
        for (const int count : counts) {
            EXPECT_EQ(count, 2 * (256 / range));
        }
    }
}

TEST(RandomSource, AFailingSourceGivesNoValue) {
    RandomSource source(&Broken);
    EXPECT_FALSE(source.Between(0, 9));
}

}  // namespace
}  // namespace quillock
