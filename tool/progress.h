// How far an encryption or decryption has come, told two ways:
//
// - to a parent program, as progress lines (common/child_protocol.h) on the channel named by
//   QUILLOCK_PROGRESS_FD: `0 T` at the start, at most ten a second while the input is consumed,
//   and `D D` once every output byte is written, just before the output is made final (D is the
//   number of input bytes read: T for a regular file that did not change meanwhile). T is the
//   input's size when it is a regular file, else 0. A value that does not name an open, writable
//   channel is ignored, and so is a channel once a write to it fails; a line that does not fit into
//   a full non-blocking pipe is skipped.
// - to a person, as one line on standard error when that is a terminal and the job has run for
//   more than a second (tool/terminal_line.h), redrawn at most ten times a second and erased
//   before the job's report ends and before the program is ended from outside. QUILLOCK_PROGRESS=0,
//   or a terminal of type "dumb", switches it off.
//
// Neither way changes anything else the program does or prints.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/child_protocol.h"
#include "platform/file.h"
#include "terminal_line.h"

namespace quillock {

// Where progress goes.
struct ProgressChannels {
    platform::NativeHandle descriptor = platform::kNoHandle;  // the parent's channel, if any
    bool terminal_line = false;                               // the line on standard error
};

// The channels the environment and standard error ask for.
ProgressChannels ProgressChannelsFromEnvironment();


// The progress lines to a parent program, on the channel it handed over.
class ParentChannel {
  public:
    explicit ParentChannel(platform::NativeHandle descriptor) : descriptor_(descriptor) {}
    bool open() const { return descriptor_ != platform::kNoHandle; }
    // The line for `done` of `total`, if the channel is open.
    void Send(std::uint64_t done, std::uint64_t total);

  private:
    platform::NativeHandle descriptor_;
};

// The progress of one job: when each way is told. Writes the first line when made, takes the
// engine's reports through Update, and erases the terminal line when destroyed.
class ProgressReport {
  public:
    using Clock = std::chrono::steady_clock;

    ProgressReport(ProgressChannels channels, std::uint64_t total);
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // `done` input bytes have gone through the cipher. Called from one thread at a time.
    void Update(std::uint64_t done);
    // Every output byte is written; the commit comes next.
    void Complete();

    // The engine's callback, reporting here.
    std::function<void(std::uint64_t)> Callback() {
        return [this](std::uint64_t done) { Update(done); };
    }

  private:
    void Draw(std::uint64_t done, std::uint64_t total);

    ParentChannel parent_;
    TerminalLine terminal_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    Clock::time_point start_;
    Clock::time_point last_line_;
    std::optional<Clock::time_point> last_draw_;
};

}  // namespace quillock
