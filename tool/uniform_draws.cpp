#include "uniform_draws.h"

namespace quillock {

std::optional<unsigned char> UniformDraws::NextByte() {
    if (used_ == batch_.size()) {
        if (!fill_(batch_.data(), batch_.size())) {
            return std::nullopt;
        }
        used_ = 0;
    }
    const unsigned char byte = batch_.data()[used_];
    batch_.data()[used_++] = 0;
    return byte;
}

std::optional<int> UniformDraws::Between(int lo, int hi) {
    const unsigned range = static_cast<unsigned>(hi - lo) + 1;  // 1 to 256
    // Bytes at or above the largest multiple of `range` would favour the low values: redraw.
    const unsigned limit = 256 - (256 % range);
    for (;;) {
        const std::optional<unsigned char> byte = NextByte();
        if (!byte) {
            return std::nullopt;
        }
        if (*byte < limit) {
            return lo + static_cast<int>(*byte % range);
        }
    }
}

}  // namespace quillock
