#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "byte_sources.h"
#include "uniform_draws.h"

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

}  // namespace
}  // namespace quillock
