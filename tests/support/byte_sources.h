// Byte sources to inject where the system's random source would fill a batch (UniformDraws).
#pragma once

#include <cstddef>

namespace quillock::test {

// Hands out every byte value once per batch, in order.
inline bool EveryByteOnce(unsigned char* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(i);
    }
    return true;
}

// Fails every time.
inline bool BrokenSource(unsigned char*, std::size_t) {
    return false;
}

}  // namespace quillock::test
