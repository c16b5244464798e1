#include "progress.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ending_signals.h"
#include "fd_io.h"

namespace quillock {
namespace {

using std::chrono::duration;
using std::chrono::duration_cast;

// The shortest time between two lines on the descriptor, and between two drawings.
constexpr std::chrono::milliseconds kInterval{100};
// How long a job runs before the terminal line appears.
constexpr std::chrono::seconds kTerminalDelay{1};
constexpr std::string_view kErase = "\r\x1b[K";
constexpr std::size_t kDefaultWidth = 80;

// What each ending signal did before the line took it over (the output file's clean-up, as a
// rule), and whether it was taken over.
std::array<struct sigaction, kEndingSignals.size()> previous_actions{};
std::array<bool, kEndingSignals.size()> taken_over{};
volatile std::sig_atomic_t line_shown = 0;

// Erases the line, then lets the signal do what it did before: once this handler returns, the
// signal raised again reaches the handler found, which ends the run.
extern "C" void EraseLineAndPassOn(int signal_number) {
    if (line_shown != 0) {
        [[maybe_unused]] const ssize_t ignored =
            ::write(STDERR_FILENO, kErase.data(), kErase.size());
        line_shown = 0;
    }
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        if (kEndingSignals[i] == signal_number) {
            ::sigaction(signal_number, &previous_actions[i], nullptr);
        }
    }
    ::raise(signal_number);  // delivered once this handler returns
}

void TakeOverEndingSignals() {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kEndingSignals[i], nullptr, &current) != 0 ||
            (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)) {
            continue;  // an ignored signal ends nothing
        }
        struct sigaction action {};
        action.sa_handler = EraseLineAndPassOn;
        action.sa_mask = EndingSignalSet();  // one ending at a time
        taken_over[i] = ::sigaction(kEndingSignals[i], &action, &previous_actions[i]) == 0;
    }
}

void GiveBackEndingSignals() {
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        if (taken_over[i]) {
            ::sigaction(kEndingSignals[i], &previous_actions[i], nullptr);
            taken_over[i] = false;
        }
    }
}

bool IsWritableDescriptor(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

bool IsSet(const char* name, std::string_view value) {
    const char* set = std::getenv(name);
    return set != nullptr && value == set;
}

std::size_t TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return kDefaultWidth;
    }
    return size.ws_col;
}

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
    if (const std::optional<int> fd = ParseDescriptorNumber(named == nullptr ? "" : named);
        fd && IsWritableDescriptor(*fd)) {
        channels.descriptor = *fd;
    }
    channels.terminal_line =
        ::isatty(STDERR_FILENO) == 1 && !IsSet(kProgressVariable, "0") && !IsSet("TERM", "dumb");
    return channels;
}

std::uint64_t ProgressTotalOf(int input_fd) {
    struct stat input {};
    if (::fstat(input_fd, &input) != 0 || !S_ISREG(input.st_mode) || input.st_size < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(input.st_size);
}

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
    if (channels_.terminal_line) {
        TakeOverEndingSignals();
    }
    WriteLine(0, total_);
    last_line_ = start_;
}

ProgressReport::~ProgressReport() {
    EraseTerminalLine();
    if (channels_.terminal_line) {
        GiveBackEndingSignals();
    }
}

void ProgressReport::Update(std::uint64_t done) {
    done_ = done;
    const Clock::time_point now = Clock::now();
    // A line that claims everything is done comes only from Complete.
    if (channels_.descriptor >= 0 && (total_ == 0 || done < total_) &&
        now - *last_line_ >= kInterval) {
        WriteLine(done, total_);
        last_line_ = now;
    }
    if (channels_.terminal_line && now - start_ >= kTerminalDelay &&
        (!last_draw_ || now - *last_draw_ >= kInterval)) {
        DrawTerminalLine(done, total_);
        last_draw_ = now;
    }
}

void ProgressReport::Complete() {
    WriteLine(done_, done_);
    if (line_shown != 0) {
        DrawTerminalLine(done_, total_ == 0 ? 0 : done_);
    }
}

void ProgressReport::WriteLine(std::uint64_t done, std::uint64_t total) {
    if (channels_.descriptor < 0) {
        return;
    }
    char line[48];
    const int length =
        std::snprintf(line, sizeof line, "%llu %llu\n", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total));
    for (;;) {
        const ssize_t put = ::write(channels_.descriptor, line, static_cast<std::size_t>(length));
        if (put == length || (put < 0 && errno == EAGAIN)) {
            return;  // written, or skipped: a full pipe nobody reads just now
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // Failed, or cut short where a line cannot be finished: no more lines.
        channels_.descriptor = -1;
        return;
    }
}

void ProgressReport::DrawTerminalLine(std::uint64_t done, std::uint64_t total) {
    std::string text = "\r";
    text.append(ProgressLine(done, total, Clock::now() - start_, TerminalWidth() - 1));
    text.append("\x1b[K");
    line_shown = 1;
    if (!WriteAll(STDERR_FILENO, text.data(), text.size())) {
        channels_.terminal_line = false;
    }
}

void ProgressReport::EraseTerminalLine() {
    if (line_shown == 0) {
        return;
    }
    WriteAll(STDERR_FILENO, kErase.data(), kErase.size());
    line_shown = 0;
}

}  // namespace quillock
