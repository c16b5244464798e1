// The two text rules both programs follow.
//
// Trim rule: every character with a code from 0 to 32 (the blank and the control characters) is
// removed from both ends; characters inside stay.
//
// Line rule, for key files and the settings file: a line ends at LF, at a NUL byte or at the end of
// the input, and the LF or NUL belongs to no line; CR bytes are dropped wherever they stand; every
// other byte is kept; nothing is trimmed; a line past the end of the input is empty.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace quillock {

constexpr bool IsTrimmedCode(unsigned code) {
    return code <= 32;
}

// The bounds [first, last) of a text of `size` units once trimmed; code_at(i) is unit i's code.
template <typename CodeAt>
constexpr std::pair<std::size_t, std::size_t> TrimmedBounds(std::size_t size, CodeAt code_at) {
    std::size_t first = 0;
    std::size_t last = size;
    while (first < last && IsTrimmedCode(static_cast<unsigned>(code_at(first)))) {
        ++first;
    }
    while (last > first && IsTrimmedCode(static_cast<unsigned>(code_at(last - 1)))) {
        --last;
    }
    return {first, last};
}

constexpr std::string_view Trim(std::string_view text) {
    const auto [first, last] = TrimmedBounds(
        text.size(), [text](std::size_t i) { return static_cast<unsigned char>(text[i]); });
    return text.substr(first, last - first);
}

// What the line rule does with one byte.
enum class LineByte { kEndsLine, kDropped, kKept };

constexpr LineByte ClassifyLineByte(unsigned char byte) {
    if (byte == '\n' || byte == '\0') {
        return LineByte::kEndsLine;
    }
    return byte == '\r' ? LineByte::kDropped : LineByte::kKept;
}

// Reads the line that starts at `pos` in `bytes`, handing each kept byte to `keep`. Returns the
// position after the line (after its LF or NUL).
template <typename Keep>
constexpr std::size_t ReadRuleLine(std::string_view bytes, std::size_t pos, Keep&& keep) {
    while (pos < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[pos++]);
        const LineByte kind = ClassifyLineByte(byte);
        if (kind == LineByte::kEndsLine) {
            break;
        }
        if (kind == LineByte::kKept) {
            keep(byte);
        }
    }
    return pos;
}

}  // namespace quillock
