// The pool that shares the pieces of a task between the calling thread and its helpers: every
// piece done once, its result seen by the caller when Finish returns, the helpers really at work.
#include "work_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillock {
namespace {

// Many tasks of every size up to a few per worker, woken or not: each piece is done exactly once
// per task, by a worker that exists, and what it wrote (plainly, no atomics) is there when Finish
// returns. In a woken task of two pieces or more, the caller's first piece waits until a helper
// has begun one, and a helper's piece takes a moment, so the caller's own pieces end first.
TEST(WorkPool, DoesEveryPieceOnceAndTheCallerSeesTheResults) {
    for (const std::size_t helpers : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(helpers) + " helper(s)");
        std::vector<int> results(12);
        std::vector<std::size_t> workers(12);
        std::mutex mutex;
        std::condition_variable begun;
        int task = 0;
        bool share = false;
        int helped = -1;  // the last task a helper began a piece of
        bool met = true;
        WorkPool pool(helpers, [&](std::size_t worker, std::size_t piece) {
            std::unique_lock lock(mutex);
            if (worker != 0) {
                helped = task;
                begun.notify_all();
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (share && met) {
                met = begun.wait_for(lock, std::chrono::seconds(2), [&] {
                    return helped == task;
                }) && met;
                share = false;
            }
            results[piece] += static_cast<int>(piece) + 1;
            workers[piece] = worker;
        });
        EXPECT_EQ(pool.Helpers(), helpers);
        for (task = 0; task < 100; ++task) {
            const std::size_t pieces = static_cast<std::size_t>(task) % (results.size() + 1);
            const bool wake = task % 3 != 0;
            std::fill(results.begin(), results.end(), 0);
            share = helpers != 0 && wake && pieces >= 2;
            pool.Start(pieces, wake);
            pool.Finish();
            for (std::size_t i = 0; i < results.size(); ++i) {
                ASSERT_EQ(results[i], i < pieces ? static_cast<int>(i) + 1 : 0)
                    << "task " << task << ", piece " << i;
                if (i < pieces) {
                    ASSERT_LE(workers[i], helpers);
                }
            }
        }
        EXPECT_TRUE(met);
    }
}

// Woken helpers take pieces while the caller is busy with its own: two pieces that each wait for
// the other to begin end only when two threads work at once. Each round starts once the helper
// has had time to fall asleep, so that only being woken brings it back.
TEST(WorkPool, WokenHelpersWorkBesideTheCaller) {
    std::mutex mutex;
    std::condition_variable changed;
    int begun = 0;
    bool met = true;
    std::set<std::size_t> workers;
    WorkPool pool(1, [&](std::size_t worker, std::size_t) {
        std::unique_lock lock(mutex);
        workers.insert(worker);
        ++begun;
        changed.notify_all();
        met =
            changed.wait_for(lock, std::chrono::seconds(2), [&] { return begun % 2 == 0; }) && met;
    });
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pool.Start(2, true);
        pool.Finish();
    }
    EXPECT_TRUE(met);
    EXPECT_EQ(begun, 6);
    EXPECT_EQ(workers, (std::set<std::size_t>{0, 1}));
}

}  // namespace
}  // namespace quillock
