// What a parent program and the console program tell each other: channel numbers in the
// environment, progress lines and the two secrets lines, written by one side and read by the other.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "common/child_protocol.h"

namespace quillock {
namespace {

// A channel number is digits alone, from 0 to INT_MAX: 2147483647 reads, and one more gives
// nothing instead of wrapping to a negative number. Leading zeros are allowed and do not mean
// octal.
TEST(ChildProtocol, OnlyPlainDecimalNumbersNameAChannel) {
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"0", 0},
        {"3", 3},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+3", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"3\n", std::nullopt},
        {"3x", std::nullopt},
        {"0x3", std::nullopt},
        {"2147483648", std::nullopt},
        {"stdin", std::nullopt},
    };
    for (const auto& [value, number] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ParseChannelNumber(value), number);
    }
}

TEST(ChildProtocol, ProgressLinesReadBackAsWrittenAndNothingElseReads) {
    // The values need not make sense together: no total, or more done than the total, still has to
    // survive the trip. The last pair holds the largest 64-bit number.
    const Progress written[] = {{0, 0}, {0, 1000}, {512, 1000}, {18446744073709551615u, 1}};
    for (const Progress& progress : written) {
        const std::string line = FormatProgressLine(progress);
        ASSERT_TRUE(line.ends_with('\n'));
        // The parser takes the line without its newline; with the newline left on, it is refused,
        // as the list below shows.
        const std::optional<Progress> read = ParseProgressLine(line.substr(0, line.size() - 1));
        ASSERT_TRUE(read) << line;
        EXPECT_EQ(read->done, progress.done);
        EXPECT_EQ(read->total, progress.total);
    }
    EXPECT_EQ(FormatProgressLine({512, 1000}), "512 1000\n");
    // The last entry is one above the largest 64-bit number and must be refused, not wrapped to 0.
    for (const std::string not_a_line :
         {"", "512", "512 ", " 1000", "512  1000", "-1 1000", "512 1000\n", "512 10x", "a b",
          "18446744073709551616 1"}) {
        SCOPED_TRACE(not_a_line);
        EXPECT_FALSE(ParseProgressLine(not_a_line));
    }
}

// Percentages round down, so 999 of 1000 is 99. The last case is one short of the 64-bit maximum:
// done times 100 would overflow 64 bits, and a division in double would round up to 100.
TEST(ChildProtocol, PercentIsKnownOnlyWithATotalAndStopsAtAHundred) {
    const std::pair<Progress, std::optional<int>> cases[] = {
        {{0, 0}, std::nullopt}, {{5000, 0}, std::nullopt},
        {{0, 1000}, 0},         {{999, 1000}, 99},
        {{1000, 1000}, 100},    {{3000, 1000}, 100},
        {{1, 3}, 33},           {{18446744073709551614u, 18446744073709551615u}, 99},
    };
    for (const auto& [progress, percent] : cases) {
        SCOPED_TRACE(std::to_string(progress.done) + " of " + std::to_string(progress.total));
        EXPECT_EQ(PercentOf(progress), percent);
    }
}

// The lines read from `bytes`: both texts, or nothing when the lines are refused or not complete.
std::optional<std::pair<std::string, std::string>> ReadSecrets(const std::string& bytes) {
    // Shared by the calls of the reader below; once it reaches the end, the reader gives nullopt
    // for the end of input.
    std::size_t next = 0;
    std::pair<std::string, std::string> texts;
    const bool read = ReadSecretsLines(
        [&]() -> std::optional<char> {
            return next < bytes.size() ? std::optional<char>(bytes[next++]) : std::nullopt;
        },
        [&](char c) { texts.first.push_back(c); }, [&](char c) { texts.second.push_back(c); });
    // The sinks may have taken characters before a refusal, so the texts count only when the whole
    // read succeeded.
    return read ? std::optional(texts) : std::nullopt;
}

// Only the newline has a meaning: blanks, a carriage return and a control character come back
// untouched, two empty texts are valid, and a text of exactly kLongestSecretLine characters still
// fits.
TEST(ChildProtocol, SecretsLinesReadBackAsWritten) {
    const std::pair<std::string, std::string> texts[] = {
        {"key", "iv"},
        {" key with blanks\r", "\tiv\x01"},
        {"", ""},
        {std::string(kLongestSecretLine, 'k'), std::string(kLongestSecretLine, 'v')},
    };
    for (const auto& [key, iv] : texts) {
        std::string bytes;
        WriteSecretsLines(
            key, iv, [&bytes](const char* data, std::size_t size) { bytes.append(data, size); });
        EXPECT_EQ(bytes, key + "\n" + iv + "\n");
        // The extra line must end up in neither text.
        const auto read = ReadSecrets(bytes + "what follows is not read\n");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->first, key);
        EXPECT_EQ(read->second, iv);
    }
}

// In order: a first line one character too long, a second line too long, a second line without its
// newline, and no second line.
TEST(ChildProtocol, SecretsLinesThatAreTooLongOrUnfinishedAreRefused) {
    const std::string longest(kLongestSecretLine, 'x');
    EXPECT_FALSE(ReadSecrets(longest + "x\niv\n"));
    EXPECT_FALSE(ReadSecrets("key\n" + longest + "x\n"));
    EXPECT_FALSE(ReadSecrets("key\niv"));
    EXPECT_FALSE(ReadSecrets("key only\n"));
}

}  // namespace
}  // namespace quillock
