#include <bcrypt.h>
#include <windows.h>

#include <algorithm>

#include "random.h"

namespace quillock::platform {

bool SystemRandomBytes(unsigned char* out, std::size_t count) {
    while (count > 0) {
        // The system's preferred generator, seeded by the system; the call takes a 32-bit count.
        const ULONG step = static_cast<ULONG>(std::min<std::size_t>(count, 1u << 30));
        if (!BCRYPT_SUCCESS(
                ::BCryptGenRandom(nullptr, out, step, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return false;
        }
        out += step;
        count -= step;
    }
    return true;
}

}  // namespace quillock::platform
