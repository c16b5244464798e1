#include <sys/random.h>

#include <cerrno>

#include "random.h"

namespace quillock::platform {

bool SystemRandomBytes(unsigned char* out, std::size_t count) {
    while (count > 0) {
        // Blocks only until the kernel's source has been seeded once, early in the system's life.
        const ssize_t got = ::getrandom(out, count, 0);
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

}  // namespace quillock::platform
