// What a parent program and the console program tell each other besides the arguments and the exit
// status: the environment variables that name the channels a parent hands over, the progress lines
// the console program writes into one, and the two secrets lines it reads from the other. Both
// sides use this file: the console program writes progress and reads secrets, the window program
// the other way round.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillock {

// makecustomkey reads the key text and the IV text as the two lines of the channel this names, in
// place of its arguments.
inline constexpr const char* kSecretsFdVariable = "QUILLOCK_SECRETS_FD";
// encrypt and decrypt write progress lines into the channel this names.
inline constexpr const char* kProgressFdVariable = "QUILLOCK_PROGRESS_FD";
// "0" switches off the progress line the console program draws on a terminal.
inline constexpr const char* kProgressVariable = "QUILLOCK_PROGRESS";

// The channel a variable's value names: a plain decimal number (digits only: no sign, no blanks)
// that fits an int, a descriptor number on POSIX systems and an inherited handle value on Windows
// (whose values fit 32 bits). Nothing for any other value, the empty one included.
inline std::optional<int> ParseChannelNumber(std::string_view value) {
    int number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        value.front() < '0' || value.front() > '9') {
        return std::nullopt;
    }
    return number;
}

// ---- Progress: lines "<bytes done> <bytes total>\n". The total is 0 when it is not known (the
// input is not a regular file); the last line, written once every output byte is written and
// before the output is made final, has done equal to total.

struct Progress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

inline std::string FormatProgressLine(Progress progress) {
    std::string line = std::to_string(progress.done);
    line.append(" ").append(std::to_string(progress.total)).append("\n");
    return line;
}

// A progress line without its LF; nothing for text that is not one.
inline std::optional<Progress> ParseProgressLine(std::string_view line) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    const auto number = [](std::string_view digits, std::uint64_t& value) {
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
    };
    Progress progress;
    if (!number(line.substr(0, blank), progress.done) ||
        !number(line.substr(blank + 1), progress.total)) {
        return std::nullopt;
    }
    return progress;
}

// The share done in percent, 0 to 100; nothing while the total is not known.
inline std::optional<int> PercentOf(Progress progress) {
    if (progress.total == 0) {
        return std::nullopt;
    }
    if (progress.done >= progress.total) {
        return 100;
    }
    return static_cast<int>(static_cast<long double>(progress.done) * 100 /
                            static_cast<long double>(progress.total));
}

// ---- Secrets: the key text and the IV text, each ended by LF, as they would have been passed as
// arguments (trimming, as for arguments, removes a CR before the LF). Nothing is read past the
// second LF. The lines are UTF-8 on every system, as the console program's arguments are (on
// Windows it takes its command line as UTF-16 and passes it on as UTF-8, never in the local code
// page): a key text typed into the window gives the key file the same bytes as that text typed on
// a command line.

inline constexpr char kSecretsLineEnd = '\n';
// The longest line taken: 128 KiB, Linux's bound on one argument with its NUL (MAX_ARG_STRLEN), so
// the channel carries every text an argument can.
inline constexpr std::size_t kLongestSecretLine = 32 * 4096;

// Writes the two lines through `append(const char* bytes, std::size_t count)`, so that the caller
// keeps them in memory of its choice.
template <typename Append>
void WriteSecretsLines(std::string_view key_text, std::string_view iv_text, Append&& append) {
    for (const std::string_view text : {key_text, iv_text}) {
        append(text.data(), text.size());
        append(&kSecretsLineEnd, 1);
    }
}

// Reads the two lines a byte at a time from `next_byte()` (a std::optional<char>: nothing at the
// end of the channel or on an error), handing the key text's bytes to `keep_key(c)` and the IV
// text's to `keep_iv(c)`, so that the caller keeps them in memory of its choice. True once both
// lines are complete; false when the channel ended first or a line is longer than
// kLongestSecretLine.
template <typename NextByte, typename KeepKey, typename KeepIv>
bool ReadSecretsLines(NextByte&& next_byte, KeepKey&& keep_key, KeepIv&& keep_iv) {
    for (int line = 0; line < 2; ++line) {
        std::size_t length = 0;
        for (;;) {
            const std::optional<char> c = next_byte();
            if (!c) {
                return false;
            }
            if (*c == kSecretsLineEnd) {
                break;
            }
            if (length++ == kLongestSecretLine) {
                return false;
            }
            line == 0 ? keep_key(*c) : keep_iv(*c);
        }
    }
    return true;
}

}  // namespace quillock
