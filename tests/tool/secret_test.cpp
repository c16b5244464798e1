// The secret buffers' memory: locked while a buffer holds it, each buffer in pages of its own.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "locked_memory.h"
#include "secret.h"
#include "support.h"

namespace quillock::test {
namespace {

constexpr long kKib = 64;  // a buffer's size in kB: far more than anything else here locks

TEST(SecretMemory, EveryBufferIsLockedForItsLifeAndReleasingOneKeepsTheOthersLocked) {
    LINUX_ONLY("VmLck is Linux's account of locked memory");
    const long before = LockedMemoryKib();
    ASSERT_GE(before, 0);
    {
        SecretBuffer first(kKib * 1024);
        EXPECT_TRUE(first.locked());
        EXPECT_EQ(LockedMemoryKib(), before + kKib);

        // Small buffers side by side: each has pages of its own, so the end of one does not
        // unlock its neighbour's bytes.
        std::vector<SecretBuffer> small;
        for (int i = 0; i < 4; ++i) {
            small.emplace_back(32);
        }
        const long with_small = LockedMemoryKib();
        EXPECT_GT(with_small, before + kKib);
        small.erase(small.begin());
        EXPECT_LT(LockedMemoryKib(), with_small);
        EXPECT_GT(LockedMemoryKib(), before + kKib);

        // Moving hands the locked pages over; the moved-from buffer holds none.
        SecretBuffer second = std::move(first);
        EXPECT_EQ(first.size(), 0u);
        EXPECT_EQ(first.data(), nullptr);
        EXPECT_TRUE(second.locked());
        second.data()[second.size() - 1] = 0x5a;
        small.clear();
        EXPECT_EQ(LockedMemoryKib(), before + kKib);
    }
    EXPECT_EQ(LockedMemoryKib(), before);
}

TEST(SecretMemory, BuffersAreZeroFilledAndAStringGrowsIntoLockedMemory) {
    const SecretBuffer buffer(5000);
    ASSERT_EQ(buffer.size(), 5000u);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer.data()[i], 0) << i;
    }
    EXPECT_EQ(SecretBuffer(0).size(), 0u);

    SecretString text;
    for (int i = 0; i < 3000; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(text.size(), 3000u);
    EXPECT_EQ(text[2999], static_cast<char>('a' + 2999 % 26));
    EXPECT_EQ(SecretString(text).view(), text.view());
}

}  // namespace
}  // namespace quillock::test
