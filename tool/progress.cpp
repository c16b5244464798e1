#include "progress.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace quillock {
namespace {

// The shortest time between two lines on the channel, and between two drawings.
constexpr std::chrono::milliseconds kInterval{100};
// How long a job runs before the terminal line appears.
constexpr std::chrono::seconds kTerminalDelay{1};

bool IsSet(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set != nullptr && value == set;
}

}  // namespace

ProgressChannels ProgressChannelsFromEnvironment() {
    ProgressChannels channels;
    const char* named = std::getenv(kProgressFdVariable);
    // An unset variable is parsed as empty text, because a null pointer must not be turned into a
    // string.
    if (const std::optional<int> channel = ParseChannelNumber(named ? named : "");
        channel && platform::IsWritable(*channel)) {
        channels.descriptor = *channel;
    }
    channels.terminal_line = platform::IsTerminal(platform::StandardError()) &&
                             !IsSet(kProgressVariable, "0") && !IsSet("TERM", "dumb");
    return channels;
}

void ParentChannel::Send(std::uint64_t done, std::uint64_t total) {
    if (!open()) {
        return;
    }
    const std::string line = FormatProgressLine(Progress{done, total});
    // Skipped when a full pipe nobody reads just now cannot take it; after a failure, or a line cut
    // short where it cannot be finished, no more lines.
    if (platform::WriteRecord(descriptor_, line.data(), line.size()) ==
        platform::RecordWrite::kFailed) {
        descriptor_ = platform::kNoHandle;
    }
}

ProgressReport::ProgressReport(ProgressChannels channels, std::uint64_t total)
    : parent_(channels.descriptor),
      terminal_(channels.terminal_line),
      total_(total),
      start_(Clock::now()),
      last_line_(start_) {
    parent_.Send(0, total_);
}

void ProgressReport::Update(std::uint64_t done) {
    done_ = done;
    const Clock::time_point now = Clock::now();
    // A line that claims everything is done comes only from Complete.
    if (parent_.open() && (total_ == 0 || done < total_) && now - last_line_ >= kInterval) {
        parent_.Send(done, total_);
        last_line_ = now;
    }
    if (terminal_.wanted() && now - start_ >= kTerminalDelay &&
        (!last_draw_ || now - *last_draw_ >= kInterval)) {
        Draw(done, total_);
        last_draw_ = now;
    }
}

void ProgressReport::Complete() {
    parent_.Send(done_, done_);
    if (TerminalLine::shown()) {
        Draw(done_, total_ == 0 ? 0 : done_);
    }
}

void ProgressReport::Draw(std::uint64_t done, std::uint64_t total) {
    terminal_.Draw(ProgressLine(done, total, Clock::now() - start_, TerminalLine::Width() - 1));
}

}  // namespace quillock
