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
// second LF.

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

// Reads the two lines a byte at a time and says what each byte is; the caller keeps the bytes.
class SecretsLinesReader {
  public:
    enum class Byte {
        kKeyText,   // belongs to the key text
        kIvText,    // belongs to the IV text
        kNextLine,  // ends the key text
        kDone,      // ends the IV text: both lines are complete
        kTooLong,   // a line longer than kLongestSecretLine: the lines are not to be used
    };

    Byte Next(char c) {
        if (c == kSecretsLineEnd) {
            length_ = 0;
            return on_key_ ? (on_key_ = false, Byte::kNextLine) : Byte::kDone;
        }
        if (length_++ == kLongestSecretLine) {
            return Byte::kTooLong;
        }
        return on_key_ ? Byte::kKeyText : Byte::kIvText;
    }

  private:
    bool on_key_ = true;
    std::size_t length_ = 0;
};

}  // namespace quillock
