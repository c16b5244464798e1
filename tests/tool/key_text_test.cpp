#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "byte_sources.h"
#include "handles.h"
#include "key_text.h"
#include "platform/file.h"
#include "support.h"

namespace quillock {
namespace {

TEST(UniformDraws, RejectsTheBytesThatWouldBiasARange) {
    // Over one batch of all 256 byte values, an unbiased draw gives every value of a range the
    // same count; a plain modulo would give the low values one more.
    for (const auto& [lo, hi] : {std::pair{0, 1}, {0, 2}, {0, 61}, {48, 57}, {97, 102}}) {
        SCOPED_TRACE(lo);
        UniformDraws source(&test::EveryByteOnce);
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

TEST(UniformDraws, AFailingSourceGivesNoValue) {
    UniformDraws source(&test::BrokenSource);
    EXPECT_FALSE(source.Between(0, 9));
}

// The promise, spelled apart from the code: the ASCII digits and letters, nothing else.
std::string Symbols() {
    std::string symbols;
    for (int c = 0; c < 128; ++c) {
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            symbols.push_back(static_cast<char>(c));
        }
    }
    return symbols;
}
const std::string kSymbols = Symbols();

// The statistical tests below decide with bounds, not with luck. For a count X of n independent
// trials of probability p, with mean m = n p, the Chernoff bounds give
//     P(X >= (1 + d) m) <= exp(-d^2 m / (2 + d))   and   P(X <= (1 - d) m) <= exp(-d^2 m / 2),
// so both tails together stay below 2 exp(-d^2 m / (2 + d)). The deviation t = d m at which that
// equals `failure` solves d^2 m - L d - 2 L = 0 with L = ln(2 / failure).
double Tolerance(double mean, double failure) {
    const double l = std::log(2.0 / failure);
    return (l + std::sqrt(l * l + 8.0 * mean * l)) / 2.0;
}

// Each family of counts below may fail by chance with probability at most 1e-10 (a union bound
// over its cells); there are three families, so a correct generator fails this file's statistical
// tests less than once in 3e9 runs. The tolerances come out at about 5 % of each mean, while the
// faults they are there for are far larger: a plain modulo over the bytes gives 8 of the 62
// symbols 5 byte values where the others get 4, 21 % above their share; the former generator
// drew from 23 symbols only, in alternating runs of 1 to 3 letters or digits.
constexpr double kFamilyFailure = 1e-10;

void ExpectCountsNear(const std::vector<long>& counts, const std::vector<double>& probabilities,
                      long trials) {
    ASSERT_EQ(counts.size(), probabilities.size());
    const double cell_failure = kFamilyFailure / static_cast<double>(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double mean = probabilities[i] * static_cast<double>(trials);
        EXPECT_LE(std::abs(static_cast<double>(counts[i]) - mean), Tolerance(mean, cell_failure))
            << "cell " << i << ": " << counts[i] << " where about " << mean << " belong";
    }
}

// Enough generated texts for about 20 000 of each symbol: 4844 texts of 256 characters.
constexpr int kTexts = 4844;
constexpr std::size_t kTextLength = 256;

std::vector<std::size_t> SymbolIndices(std::string_view text) {
    std::vector<std::size_t> indices;
    for (const char c : text) {
        const std::size_t index = kSymbols.find(c);
        EXPECT_NE(index, std::string::npos) << "not a letter or digit: " << int{c};
        indices.push_back(index == std::string::npos ? 0 : index);
    }
    return indices;
}

TEST(GeneratedKeyText, DrawsEverySymbolUniformly) {
    std::vector<long> counts(kSymbols.size());
    long trials = 0;
    for (int i = 0; i < kTexts; ++i) {
        const std::optional<SecretString> text = GenerateKeyText(kTextLength);
        ASSERT_TRUE(text);
        for (const std::size_t index : SymbolIndices(text->view())) {
            ++counts[index];
            ++trials;
        }
    }
    ASSERT_EQ(kSymbols.size(), 62u);
    ExpectCountsNear(counts, std::vector<double>(62, 1.0 / 62), trials);
}

TEST(GeneratedKeyText, NeighboursAreIndependent) {
    // Two views of the same texts:
    // - the step from each character to the next, (next - this) mod 62 over the symbol indices.
    //   For independent uniform characters these steps are themselves independent and uniform, so
    //   repeats, counting up or any other pull between neighbours shows as an uneven step count;
    // - the kinds (digit, upper-case, lower-case) of disjoint neighbour pairs (characters 0 and 1,
    //   2 and 3, ...), which must follow the product of the kinds' shares: runs of one kind, or
    //   alternating kinds, show here.
    std::vector<long> steps(62);
    long step_trials = 0;
    std::vector<long> kind_pairs(9);
    long pair_trials = 0;
    const auto kind = [](std::size_t index) { return index < 10 ? 0 : index < 36 ? 1 : 2; };
    for (int i = 0; i < kTexts; ++i) {
        const std::optional<SecretString> text = GenerateKeyText(kTextLength);
        ASSERT_TRUE(text);
        const std::vector<std::size_t> indices = SymbolIndices(text->view());
        for (std::size_t j = 0; j + 1 < indices.size(); ++j) {
            ++steps[(indices[j + 1] + 62 - indices[j]) % 62];
            ++step_trials;
        }
        for (std::size_t j = 0; j + 1 < indices.size(); j += 2) {
            ++kind_pairs[static_cast<std::size_t>(3 * kind(indices[j]) + kind(indices[j + 1]))];
            ++pair_trials;
        }
    }
    ExpectCountsNear(steps, std::vector<double>(62, 1.0 / 62), step_trials);
    const std::array<double, 3> share = {10.0 / 62, 26.0 / 62, 26.0 / 62};
    std::vector<double> pair_probabilities;
    for (const double first : share) {
        for (const double second : share) {
            pair_probabilities.push_back(first * second);
        }
    }
    ExpectCountsNear(kind_pairs, pair_probabilities, pair_trials);
}

TEST(GeneratedKeyText, HasTheLengthAskedForAndNeverRepeats) {
    for (const std::size_t length : {0u, 1u, 7u, 16u, 56u, 256u}) {
        const std::optional<SecretString> text = GenerateKeyText(length);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->size(), length);
    }
    std::set<std::string> texts;
    for (int i = 0; i < 1000; ++i) {
        texts.emplace(GenerateKeyText(16)->view());
    }
    EXPECT_EQ(texts.size(), 1000u);  // nothing seeds from a clock
}

TEST(GeneratedKeyText, EachSymbolTakesAnEqualShareOfTheByteValues) {
    // 248 of the 256 byte values map onto the 62 symbols, four each; the other 8 are redrawn.
    // Two batches of every byte value must therefore give every symbol exactly 8 times.
    UniformDraws source(&test::EveryByteOnce);
    const std::optional<SecretString> text = GenerateKeyText(2 * 248, source);
    ASSERT_TRUE(text);
    std::vector<long> counts(kSymbols.size());
    for (const std::size_t index : SymbolIndices(text->view())) {
        ++counts[index];
    }
    EXPECT_EQ(counts, std::vector<long>(62, 8));

    UniformDraws broken(&test::BrokenSource);
    EXPECT_FALSE(GenerateKeyText(1, broken));
}

// The texts read from a descriptor that holds `bytes`, and where reading stopped.
struct Taken {
    std::optional<std::pair<std::string, std::string>> texts;
    long long stopped_at = -1;
};

Taken TakeFrom(const std::string& bytes) {
    test::TempDir dir;
    test::WriteFile(dir / "secrets", bytes);
    platform::File fd = platform::OpenForReading(dir / "secrets");
    EXPECT_TRUE(fd);
    Taken taken;
    if (const std::optional<KeyAndIvTexts> texts = ReadKeyAndIvTexts(fd.get())) {
        taken.texts.emplace(texts->key.view(), texts->iv.view());
    }
    taken.stopped_at = test::Position(fd.get());
    return taken;
}

TEST(SecretsDescriptor, TakesExactlyTheFirstTwoLines) {
    using Texts = std::pair<std::string, std::string>;
    const std::string longest(kLongestSecretLine, 'v');
    struct Case {
        std::string bytes;
        std::optional<Texts> texts;
        long long stopped_at;  // where reading stopped
    };
    const Case cases[] = {
        {"key\niv\n", Texts{"key", "iv"}, 7},
        {"key\r\niv\r\n", Texts{"key\r", "iv\r"}, 9},  // the CR goes with the trimming
        {"key\niv\nmore\n", Texts{"key", "iv"}, 7},    // what follows stays unread
        {" k e y \n\tiv\n", Texts{" k e y ", "\tiv"}, 12},
        {std::string("k\0y\n\xff\n", 6), Texts{std::string("k\0y", 3), "\xff"}, 6},
        {"\n\n", Texts{"", ""}, 2},
        {"k\n" + longest + "\n", Texts{"k", longest}, static_cast<long long>(longest.size() + 3)},
        {"", std::nullopt, 0},
        {"key", std::nullopt, 3},
        {"key\n", std::nullopt, 4},
        {"key\niv", std::nullopt, 6},  // a second line must be ended
        {"k\n" + longest + "v\n", std::nullopt, static_cast<long long>(longest.size() + 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Hex(c.bytes.substr(0, 40)));
        const Taken taken = TakeFrom(c.bytes);
        EXPECT_EQ(taken.texts, c.texts);
        EXPECT_EQ(taken.stopped_at, c.stopped_at);
    }
}

TEST(SecretsDescriptor, UnreadableDescriptorsGiveNothing) {
    test::TempDir dir;
    const platform::File folder = platform::OpenForReading(dir.path());
    const platform::File write_only = test::OpenForWriting(dir / "w", false);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(write_only);
    platform::NativeHandle closed = platform::kNoHandle;
    {
        const test::PipeEnds pipe = test::MakePipe();
        closed = pipe.read.get();
    }
    for (const platform::NativeHandle fd :
         {platform::kNoHandle, folder.get(), write_only.get(), closed}) {
        SCOPED_TRACE(fd);
        EXPECT_FALSE(ReadKeyAndIvTexts(fd));
    }
}

using test::IsOpen;
using test::PipeHolding;

TEST(SecretsDescriptor, TheVariableDecidesWhereTheTextsComeFrom) {
    // Not set: the arguments carry the texts.
    EXPECT_FALSE(KeyAndIvTextsFromVariable(nullptr));

    // Set to anything that names no readable descriptor: empty texts, never the arguments.
    for (const char* value : {"", "x", "-1", " 5", "999999"}) {
        SCOPED_TRACE(value);
        const std::optional<KeyAndIvTexts> texts = KeyAndIvTextsFromVariable(value);
        ASSERT_TRUE(texts);
        EXPECT_TRUE(texts->key.empty());
        EXPECT_TRUE(texts->iv.empty());
    }
    {
        // A descriptor of fewer than two lines is as good as none, and is closed all the same.
        const platform::NativeHandle fd = PipeHolding("key only\n");
        const std::optional<KeyAndIvTexts> texts =
            KeyAndIvTextsFromVariable(std::to_string(fd).c_str());
        ASSERT_TRUE(texts);
        EXPECT_TRUE(texts->key.empty());
        EXPECT_TRUE(texts->iv.empty());
        EXPECT_FALSE(IsOpen(fd));
    }
    {
        // A descriptor of its own is read, then closed.
        const platform::NativeHandle fd = PipeHolding("the key\nthe iv\n");
        const std::optional<KeyAndIvTexts> texts =
            KeyAndIvTextsFromVariable(std::to_string(fd).c_str());
        ASSERT_TRUE(texts);
        EXPECT_EQ(texts->key.view(), "the key");
        EXPECT_EQ(texts->iv.view(), "the iv");
        EXPECT_FALSE(IsOpen(fd));
    }
    {
        // Standard input is read but stays open: its number must not go to the next file opened.
        const platform::File pipe(PipeHolding("k\ni\n"));
        ASSERT_TRUE(pipe);
        std::optional<KeyAndIvTexts> texts;
        bool still_open = false;
        {
            const test::StandardInputFrom input(pipe.get());
            ASSERT_TRUE(input.ok());
            texts = KeyAndIvTextsFromVariable(input.Number().c_str());
            still_open = IsOpen(input.Handle());
        }
        ASSERT_TRUE(texts);
        EXPECT_EQ(texts->key.view(), "k");
        EXPECT_EQ(texts->iv.view(), "i");
        EXPECT_TRUE(still_open);
    }
}

}  // namespace
}  // namespace quillock
