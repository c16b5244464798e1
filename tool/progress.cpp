/*
 * Throttles a job's progress and formats it for two outlets that work independently: protocol
 * lines on a parent's descriptor and one redrawn line on standard error. The environment picks the
 * outlets, the constructor sends the opening line, Update sends or draws when enough time has
 * passed, and Complete sends the closing line from the last count Update stored. A failed write
 * switches off its own outlet and is not reported to the caller. Whether a terminal line is on
 * screen is kept in a file-wide flag, shared by the report and the clean-up run when the program
 * ends.
 */
#include "progress.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/ending.h"
#include "platform/process.h"

namespace quillock {
namespace {

using std::chrono::duration;
using std::chrono::duration_cast;

// The shortest time between two lines on the channel, and between two drawings.
constexpr std::chrono::milliseconds kInterval{100};
// How long a job runs before the terminal line appears.
constexpr std::chrono::seconds kTerminalDelay{1};
// Returns to the first column, then clears from the cursor to the end of the line.
constexpr std::string_view kErase = "\r\x1b[K";
constexpr std::size_t kDefaultWidth = 80;

// File-wide because the clean-up function takes no arguments and so cannot reach a report object.
// The type lets a signal handler and the code it interrupts each read or write the flag whole.
volatile std::sig_atomic_t line_shown = 0;

// The clean-up of an ending of the run: the terminal is left as it was.
void EraseShownLine() {
    if (line_shown != 0) {
        platform::WriteAll(platform::StandardError(), kErase.data(), kErase.size());
        line_shown = 0;
    }
}

bool IsSet(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set != nullptr && value == set;
}

std::size_t TerminalWidth() {
    const std::size_t width = platform::TerminalWidth(platform::StandardError());
    return width == 0 ? kDefaultWidth : width;
}

// Divides by 1024 until the value drops below 1024 or the units run out: 1572864 becomes 1536,
// then 1.5, giving "1.5 MiB". The bound on `unit` keeps the index inside the array, so huge counts
// stay in PiB.
std::string Bytes(std::uint64_t count) {
    constexpr std::array<const char*, 5> kUnits{"KiB", "MiB", "GiB", "TiB", "PiB"};
    char text[32];
    if (count < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(count));
        return text;
    }
    double scaled = static_cast<double>(count) / 1024;
    std::size_t unit = 0;
    while (scaled >= 1024 && unit + 1 < kUnits.size()) {
        scaled /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", scaled, kUnits[unit]);
    return text;
}

std::string Duration(double seconds) {
    const auto whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    }
    return text;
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

std::uint64_t ProgressTotalOf(platform::NativeHandle input) {
    const platform::FileStatus status = platform::StatusOf(input);
    return status.kind == platform::FileKind::kRegular ? status.size : 0;
}

// The rate is the average since the start, not a recent speed. With 250 of 1000 MiB done after 5
// seconds it is 50 MiB/s, and the remaining 750 MiB give "0:15 left".
std::string ProgressLine(std::uint64_t done, std::uint64_t total, std::chrono::nanoseconds elapsed,
                         std::size_t width) {
    const double seconds = duration<double>(elapsed).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char mib_per_second[32];
    std::snprintf(mib_per_second, sizeof mib_per_second, "%.1f MiB/s", rate / (1024 * 1024));
    // Appended piece by piece: g++ 12 warns falsely about chains of std::string + (GCC bug 105651).
    std::string line;
    if (total == 0) {
        line.append(Bytes(done)).append(", ").append(mib_per_second);
    } else {
        // A file that grows while being read can push `done` past `total`; without the cap the
        // unsigned `total - shown` below would wrap around and the percentage would pass 100.
        const std::uint64_t shown = done < total ? done : total;
        const auto percent =
            static_cast<unsigned>(static_cast<double>(shown) * 100 / static_cast<double>(total));
        char percentage[8];
        std::snprintf(percentage, sizeof percentage, "%3u%%", percent);
        line.append(percentage).append(" ").append(Bytes(shown)).append(" of ");
        line.append(Bytes(total)).append(", ").append(mib_per_second).append(", ");
        line.append(rate > 0 ? Duration(static_cast<double>(total - shown) / rate) : "-:--");
        line.append(" left");
    }
    if (line.size() > width) {
        line.resize(width);
    }
    return line;
}

ProgressReport::ProgressReport(ProgressChannels channels, std::uint64_t total)
    : channels_(channels), total_(total), start_(Clock::now()) {
    // Registered before anything can be drawn, so a line on screen always has its clean-up in
    // place.
    if (channels_.terminal_line) {
        platform::AddEndingCleanUp(&EraseShownLine);
    }
    WriteLine(0, total_);
    // Set even when there is no channel, so Update can dereference it without a check; the next
    // line is due one interval after the start.
    last_line_ = start_;
}

ProgressReport::~ProgressReport() {
    EraseTerminalLine();
}

void ProgressReport::Update(std::uint64_t done) {
    // Stored before the time checks, since Complete needs the latest count even if this call shows
    // nothing.
    done_ = done;
    const Clock::time_point now = Clock::now();
    // A line that claims everything is done comes only from Complete.
    if (channels_.descriptor != platform::kNoHandle && (total_ == 0 || done < total_) &&
        now - *last_line_ >= kInterval) {
        WriteLine(done, total_);
        last_line_ = now;
    }
    // `last_draw_` stays empty until the first drawing, so that one waits only for the start
    // delay.
    if (channels_.terminal_line && now - start_ >= kTerminalDelay &&
        (!last_draw_ || now - *last_draw_ >= kInterval)) {
        DrawTerminalLine(done, total_);
        last_draw_ = now;
    }
}

// Ignores the intervals and passes the count as its own total, so both numbers agree even if the
// input changed size.
void ProgressReport::Complete() {
    WriteLine(done_, done_);
    if (line_shown != 0) {
        // Redraws only a line already on screen, so a short job never flashes one up. An unknown
        // total stays 0, which keeps the form without a percentage.
        DrawTerminalLine(done_, total_ == 0 ? 0 : done_);
    }
}

void ProgressReport::WriteLine(std::uint64_t done, std::uint64_t total) {
    if (channels_.descriptor == platform::kNoHandle) {
        return;
    }
    const std::string line = FormatProgressLine(Progress{done, total});
    // Skipped when a full pipe nobody reads just now cannot take it; after a failure, or a line cut
    // short where it cannot be finished, no more lines.
    if (platform::WriteRecord(channels_.descriptor, line.data(), line.size()) ==
        platform::RecordWrite::kFailed) {
        // Only this copy of the handle is forgotten; the descriptor itself is not closed here.
        channels_.descriptor = platform::kNoHandle;
    }
}

void ProgressReport::DrawTerminalLine(std::uint64_t done, std::uint64_t total) {
    std::string text = "\r";
    // One column is left free so that the cursor does not wrap to the next row, where "\r" could
    // no longer reach the line. The width is at least 1, so the subtraction cannot wrap.
    text.append(ProgressLine(done, total, Clock::now() - start_, TerminalWidth() - 1));
    text.append("\x1b[K");
    // Set before writing, so an ending that strikes midway through the write still erases what was
    // drawn.
    line_shown = 1;
    if (!platform::WriteAll(platform::StandardError(), text.data(), text.size())) {
        channels_.terminal_line = false;
    }
}

void ProgressReport::EraseTerminalLine() {
    if (line_shown == 0) {
        return;
    }
    platform::WriteAll(platform::StandardError(), kErase.data(), kErase.size());
    line_shown = 0;
}

}  // namespace quillock
