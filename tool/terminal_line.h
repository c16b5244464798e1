// The progress line a person sees on standard error when that is a terminal: its text, and the one
// owner of the line on the screen.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillock {

// The text for `done` of `total` bytes after `elapsed`, at most `width` characters: percentage,
// bytes done of total, rate and time left; bytes and rate when the total is unknown (0).
std::string ProgressLine(std::uint64_t done, std::uint64_t total, std::chrono::nanoseconds elapsed,
                         std::size_t width);

// The line on standard error, drawn in place and erased with "\r\x1b[K". Whether a line is shown is
// kept for the whole process, since the ending clean-up (platform/ending.h) erases it too: one
// TerminalLine at a time.
class TerminalLine {
  public:
    // `wanted`: standard error is a terminal the line may be drawn on.
    explicit TerminalLine(bool wanted);
    ~TerminalLine();  // erases the line
    TerminalLine(const TerminalLine&) = delete;
    TerminalLine& operator=(const TerminalLine&) = delete;

    // Wanted, and no drawing has failed yet.
    bool wanted() const { return wanted_; }
    static bool shown();
    // The terminal's width in characters (80 where it does not say).
    static std::size_t Width();

    // Draws `text` (one line, no line end) over what is shown. After a failed write it is no longer
    // wanted.
    void Draw(std::string_view text);
    // Erases a shown line. Async-signal-safe: it is also the ending clean-up.
    static void Erase();

  private:
    bool wanted_;
};

}  // namespace quillock
