/*
 * Turns byte counts and elapsed time into one line of progress text, and keeps that line on
 * standard error. ProgressLine only builds the text; Draw writes it and Erase removes it. The two
 * share line_shown, a process-wide flag, so the static Erase can run without an object, both from
 * the destructor and as the ending clean-up.
 */
#include "terminal_line.h"

#include <array>
#include <csignal>
#include <cstdio>

#include "platform/ending.h"
#include "platform/file.h"
#include "platform/process.h"

namespace quillock {
namespace {

using std::chrono::duration;

constexpr std::string_view kErase = "\r\x1b[K";
constexpr std::size_t kDefaultWidth = 80;

// Written by TerminalLine only; read by the ending clean-up as well.
volatile std::sig_atomic_t line_shown = 0;

// Divides by 1024 until the value is below 1024 or the units run out: 1536 gives "1.5 KiB".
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
    // Adding 0.5 before the cast rounds to the nearest second, so 59.5 becomes 60 and prints
    // "1:00".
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
        // Capping at the total keeps total - shown from wrapping around when done exceeds it.
        const std::uint64_t shown = done < total ? done : total;
        // The cast truncates: 999 of 1000 shows 99%.
        const auto percent =
            static_cast<unsigned>(static_cast<double>(shown) * 100 / static_cast<double>(total));
        char percentage[8];
        std::snprintf(percentage, sizeof percentage, "%3u%%", percent);
        line.append(percentage).append(" ").append(Bytes(shown)).append(" of ");
        line.append(Bytes(total)).append(", ").append(mib_per_second).append(", ");
        line.append(rate > 0 ? Duration(static_cast<double>(total - shown) / rate) : "-:--");
        line.append(" left");
    }
    // A line wider than the terminal would wrap, and "\r" returns only to the start of its last
    // row.
    if (line.size() > width) {
        line.resize(width);
    }
    return line;
}

TerminalLine::TerminalLine(bool wanted) : wanted_(wanted) {
    if (wanted_) {
        platform::AddEndingCleanUp(&TerminalLine::Erase);
    }
}

TerminalLine::~TerminalLine() {
    Erase();
}

bool TerminalLine::shown() {
    return line_shown != 0;
}

std::size_t TerminalLine::Width() {
    const std::size_t width = platform::TerminalWidth(platform::StandardError());
    return width == 0 ? kDefaultWidth : width;
}

void TerminalLine::Draw(std::string_view text) {
    std::string drawn = "\r";
    drawn.append(text).append("\x1b[K");
    // Set before the write, so that an ending in the middle of it still erases a partly drawn
    // line.
    line_shown = 1;
    if (!platform::WriteAll(platform::StandardError(), drawn.data(), drawn.size())) {
        wanted_ = false;
    }
}

void TerminalLine::Erase() {
    if (line_shown != 0) {
        platform::WriteAll(platform::StandardError(), kErase.data(), kErase.size());
        // Cleared after the write: an ending between the two erases twice, which does no harm,
        // rather than not at all.
        line_shown = 0;
    }
}

}  // namespace quillock
