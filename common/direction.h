// The two directions of the cipher, and the command word of each.
#pragma once

#include <string_view>

namespace quillock {

enum class Direction { kDecrypt = 0, kEncrypt = 1 };

constexpr std::string_view CommandWord(Direction direction) {
    return direction == Direction::kEncrypt ? "encrypt" : "decrypt";
}

}  // namespace quillock
