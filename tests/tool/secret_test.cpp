// The secret buffers' memory: locked while a buffer holds it, each buffer in pages of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "locked_memory.h"
#include "platform/process.h"
#include "secret.h"
#include "support.h"

namespace quillock::test {
namespace {

constexpr long kLargeKib = 64;  // far more than anything else here locks

// Whether the kernel counts every page of the buffer as locked.
bool Locked(const SecretBuffer& buffer) {
    const long kib = LockedKibOfMappingAt(buffer.data());
    return buffer.locked() && kib >= static_cast<long>((buffer.size() + 4095) / 4096 * 4);
}

TEST(SecretMemory, EveryBufferIsLockedForItsLifeAndReleasingOneKeepsTheOthersLocked) {
    LINUX_ONLY("VmLck and smaps are Linux's account of locked memory");
    if (!BuildCanLockMemory()) {
        GTEST_SKIP() << "a sanitizer's run-time locks no memory";
    }
    // Small buffers side by side, and a large one.
    std::vector<SecretBuffer> small;
    for (const std::size_t size : {16, 32, 100, 4096}) {
        small.emplace_back(size);
    }
    const long before = LockedMemoryKib();
    ASSERT_GE(before, 0);
    {
        SecretBuffer large(kLargeKib * 1024);
        EXPECT_TRUE(Locked(large));
        EXPECT_EQ(LockedMemoryKib(), before + kLargeKib);
        for (const SecretBuffer& buffer : small) {
            EXPECT_TRUE(Locked(buffer));
        }
        // The end of one does not unlock its neighbours' bytes.
        small.erase(small.begin());
        for (const SecretBuffer& buffer : small) {
            EXPECT_TRUE(Locked(buffer));
        }
        // Moving hands the locked pages over; the moved-from buffer holds none.
        SecretBuffer moved = std::move(large);
        EXPECT_EQ(large.data(), nullptr);
        EXPECT_EQ(large.size(), 0u);
        EXPECT_TRUE(Locked(moved));
    }
    EXPECT_EQ(LockedMemoryKib(), before);
}

TEST(SecretMemory, PagesAreZeroFilledAlsoWhenTheyWereUsedBefore) {
    // A page given back is handed out again: whatever its last owner left in it is gone.
    for (int round = 0; round < 2; ++round) {
        const platform::LockedPages pages(100);
        ASSERT_GE(pages.size(), 100u);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            ASSERT_EQ(pages.data()[i], 0) << "round " << round << ", byte " << i;
        }
        std::fill(pages.data(), pages.data() + pages.size(), 0xa5);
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
