// The queue that hands chunks between a job's threads: a consumer that looks for items on its own
// finds them without being woken, and still sleeps and wakes as a plain one once it stops looking;
// a wake-up that never comes does not stall it.
#include "block_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

namespace quillock {
namespace {

using std::chrono::milliseconds;

// Long enough for any look to have found the item, short enough to end a broken run soon.
constexpr milliseconds kGiveUp{5000};

// Pops on another thread with PopLooking; the queue is closed after kGiveUp, so that a consumer
// that never sees its item ends with nothing instead of hanging the test.
std::optional<int> PopLookingElsewhere(BlockQueue<int>& queue, milliseconds interval, int patience,
                                       const std::function<void()>& produce) {
    auto popped =
        std::async(std::launch::async, [&] { return queue.PopLooking(interval, patience); });
    produce();
    if (popped.wait_for(kGiveUp) != std::future_status::ready) {
        queue.Close(true);  // and its items: what was not found by then does not count
    }
    return popped.get();
}

TEST(BlockQueue, ALookingConsumerFindsAnItemThatWokeNobody) {
    BlockQueue<int> queue;
    // One item of a batch of two wakes no one: only a look finds it.
    const std::optional<int> got = PopLookingElsewhere(queue, milliseconds(1), 1'000'000, [&] {
        std::this_thread::sleep_for(milliseconds(20));
        queue.PushBatched(7, 2);
    });
    EXPECT_EQ(got, 7);
}

TEST(BlockQueue, AConsumerThatStoppedLookingIsWokenAsAWaitingOne) {
    const struct Case {
        const char* what;
        std::function<void(BlockQueue<int>&)> produce;
        std::optional<int> expected;
    } cases[] = {
        {"a full batch",
         [](BlockQueue<int>& q) {
             q.PushBatched(1, 2);
             q.PushBatched(2, 2);
         },
         1},
        {"a plain push", [](BlockQueue<int>& q) { q.Push(3); }, 3},
        {"a close", [](BlockQueue<int>& q) { q.Close(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockQueue<int> queue;
        // Two looks of 1 ms, then well past them before anything comes.
        const std::optional<int> got = PopLookingElsewhere(queue, milliseconds(1), 2, [&] {
            std::this_thread::sleep_for(milliseconds(100));
            c.produce(queue);
        });
        EXPECT_EQ(got, c.expected);
    }
}

// A wake-up that never comes, as for one item of a batch of two given to a consumer already asleep,
// holds the consumer up for a moment only: it looks again by itself.
TEST(BlockQueue, AWakeUpThatNeverComesDoesNotStallTheConsumer) {
    const struct Case {
        const char* what;
        std::function<std::optional<int>(BlockQueue<int>&)> pop;
    } cases[] = {
        {"Pop", [](BlockQueue<int>& q) { return q.Pop(); }},
        {"PopLooking past its looks",
         [](BlockQueue<int>& q) { return q.PopLooking(milliseconds(1), 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockQueue<int> queue;
        auto popped = std::async(std::launch::async, [&] { return c.pop(queue); });
        std::this_thread::sleep_for(milliseconds(100));
        queue.PushBatched(5, 2);
        if (popped.wait_for(kGiveUp) != std::future_status::ready) {
            queue.Close(true);  // and its item: a consumer that slept through it gets nothing
        }
        EXPECT_EQ(popped.get(), 5);
    }
}

}  // namespace
}  // namespace quillock
