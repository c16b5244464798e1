// A few helper threads that share the pieces of one task at a time with the thread that hands the
// task out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillock {

// The calling thread hands out a task of numbered pieces (Start), takes pieces itself and waits
// for the rest (Finish); helpers woken for the task take pieces until none are left. Each piece is
// done once, by `work(worker, piece)`: `worker` is 0 on the calling thread and 1 to `helpers` on
// the helpers, so that each may keep state of its own (a cipher context). What a piece's work
// writes is seen by the calling thread once Finish returns. The helpers run until the pool goes.
class WorkPool {
  public:
    using Work = std::function<void(std::size_t worker, std::size_t piece)>;

    WorkPool(std::size_t helpers, Work work) : work_(std::move(work)) {
        for (std::size_t i = 1; i <= helpers; ++i) {
            helpers_.emplace_back([this, i] { Help(i); });
        }
    }
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    ~WorkPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
    }  // the helpers are joined here, before anything they use goes

    std::size_t Helpers() const { return helpers_.size(); }

    // Makes pieces 0 to `pieces` - 1 the new task. The helpers are woken only with `wake`; one
    // that is not asleep yet may still take pieces of it, which is harmless.
    void Start(std::size_t pieces, bool wake) {
        {
            std::lock_guard lock(mutex_);
            pieces_ = pieces;
            next_ = 0;
            finished_ = 0;
            ++task_;
        }
        if (wake) {
            wake_.notify_all();
        }
    }

    // The calling thread takes pieces of the task until none are left, then waits until the
    // helpers have done theirs.
    void Finish() {
        const std::uint64_t task = CurrentTask();
        while (const std::optional<std::size_t> piece = Claim(task)) {
            Do(0, *piece);
        }
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return finished_ == pieces_; });
    }

  private:
    std::uint64_t CurrentTask() {
        std::lock_guard lock(mutex_);
        return task_;
    }

    // The next piece of this task for whoever asks, or nothing.
    std::optional<std::size_t> Claim(std::uint64_t task) {
        std::lock_guard lock(mutex_);
        if (task != task_ || next_ == pieces_) {
            return std::nullopt;
        }
        return next_++;
    }

    void Do(std::size_t worker, std::size_t piece) {
        work_(worker, piece);
        std::lock_guard lock(mutex_);
        if (++finished_ == pieces_) {
            done_.notify_one();
        }
    }

    // A helper: pieces of each new task until there are none left, until the pool goes.
    void Help(std::size_t worker) {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || task_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = task_;
            }
            while (const std::optional<std::size_t> piece = Claim(seen)) {
                Do(worker, *piece);
            }
        }
    }

    Work work_;
    std::mutex mutex_;
    std::condition_variable wake_;  // helpers wait here for a new task
    std::condition_variable done_;  // the calling thread waits here for the helpers' pieces
    std::uint64_t task_ = 0;        // counts the tasks handed out
    std::size_t pieces_ = 0;
    std::size_t next_ = 0;      // the next piece to hand out
    std::size_t finished_ = 0;  // how many pieces are done
    bool stopping_ = false;
    std::vector<std::jthread> helpers_;  // last: joined before the members above go
};

}  // namespace quillock
