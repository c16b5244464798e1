// A small blocking queue that hands work between the threads of one file job.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace quillock {

template <typename T>
class BlockQueue {
  public:
    void Push(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return;
            }
            items_.push_back(std::move(value));
        }
        ready_.notify_one();
    }

    // Queues an item, but wakes a waiter only once `batch` items are waiting. A consumer that
    // keeps up anyway is then woken less often: each wake is a system call, and on a virtual
    // machine an interrupt between cores, paid by the thread that pushes. A plain Push and Close
    // wake it in any case.
    void PushBatched(T value, std::size_t batch) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return;
            }
            items_.push_back(std::move(value));
            wake = items_.size() >= batch;
        }
        if (wake) {
            ready_.notify_one();
        }
    }

    // The next item, looked for every `interval` for up to `patience` looks before waiting to be
    // woken: a producer that hands items on in batches (see PushBatched) then seldom has to wake
    // this thread, which on another core costs the producer an interrupt between cores, while a
    // consumer kept waiting longer goes to sleep as Pop does. Nothing once the queue is closed and
    // empty.
    template <typename Duration>
    std::optional<T> PopLooking(Duration interval, int patience) {
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return closed_ || !items_.empty(); };
        for (int looks = 0; looks < patience && !ready_.wait_for(lock, interval, ready); ++looks) {
        }
        WaitUntilReady(lock);
        return TakeFront();
    }

    // The next item; nothing once the queue is closed and empty.
    std::optional<T> Pop() {
        std::unique_lock lock(mutex_);
        WaitUntilReady(lock);
        return TakeFront();
    }

    // Wakes every waiter; later pushes are dropped. With `discard`, queued items are dropped too.
    void Close(bool discard = false) {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            if (discard) {
                items_.clear();
            }
        }
        ready_.notify_all();
    }

  private:
    // A waiter looks again by itself this often. The pipeline keeps enough items moving that an
    // announcement a batched push leaves out is always followed by one that wakes the waiter; the
    // look bounds what a slip in that reasoning could cost to this long, never the rest of a run.
    static constexpr std::chrono::milliseconds kLookAgain{100};

    void WaitUntilReady(std::unique_lock<std::mutex>& lock) {
        while (!ready_.wait_for(lock, kLookAgain, [this] { return closed_ || !items_.empty(); })) {
        }
    }

    std::optional<T> TakeFront() {
        if (items_.empty()) {
            return std::nullopt;
        }
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace quillock
