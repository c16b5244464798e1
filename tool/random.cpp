/*
 * Fills buffers from getrandom and builds random texts of letters and digits. RandomKeyText makes
 * each choice through Between, which takes its bytes from NextByte, which refills a batch once it
 * is used up. A failed fill comes back up as an empty optional, so a partial text is never
 * returned.
 */
#include "random.h"

#include <sys/random.h>

#include <cerrno>

namespace quillock {

bool RandomBytes(unsigned char* out, std::size_t count) {
    while (count > 0) {
        // May deliver fewer bytes than asked, hence the loop; on failure `out` can be left partly
        // filled.
        const ssize_t got = getrandom(out, count, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<unsigned char> RandomSource::NextByte() {
    if (used_ == batch_.size()) {
        if (!fill_(batch_.data(), batch_.size())) {
            return std::nullopt;
        }
        used_ = 0;
    }
    const unsigned char byte = batch_.data()[used_];
    // Cleared as it is handed out, so the batch keeps no copy of a used byte.
    batch_.data()[used_++] = 0;
    return byte;
}

std::optional<int> RandomSource::Between(int lo, int hi) {
    const unsigned range = static_cast<unsigned>(hi - lo) + 1;  // 1 to 256
    // Bytes at or above the largest multiple of `range` would favour the low values: redraw.
    const unsigned limit = 256 - (256 % range);
    for (;;) {
        const std::optional<unsigned char> byte = NextByte();
        if (!byte) {
            return std::nullopt;
        }
        // For '0' to '9', range is 10 and limit 250: 250 to 255 are redrawn, and 137 gives '7'.
        if (*byte < limit) {
            return lo + static_cast<int>(*byte % range);
        }
    }
}

std::optional<SecretString> RandomKeyText(std::size_t length, int mixed_case) {
    RandomSource source;
    std::optional<int> kind = source.Between(0, 1);  // 0 letters, 1 digits
    std::optional<int> run_limit = source.Between(0, 2);
    if (!kind || !run_limit) {
        return std::nullopt;
    }
    SecretString text;
    int position = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::optional<int> code;
        if (*kind == 0) {
            // Any `mixed_case` but 1 takes the second range without a draw.
            const std::optional<int> letter_case = mixed_case == 1 ? source.Between(0, 1) : 1;
            if (!letter_case) {
                return std::nullopt;
            }
            code = *letter_case == 0 ? source.Between('A', 'G') : source.Between('a', 'f');
        } else {
            code = source.Between('0', '9');
        }
        if (!code) {
            return std::nullopt;
        }
        text.push_back(static_cast<char>(*code));
        // Limits 0 to 2 give runs of 1 to 3 characters: with 2, the third one switches the kind.
        if (++position > *run_limit) {
            *kind = 1 - *kind;
            run_limit = source.Between(0, 2);
            if (!run_limit) {
                return std::nullopt;
            }
            position = 0;
        }
    }
    return text;
}

}  // namespace quillock
