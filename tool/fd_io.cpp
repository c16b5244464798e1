#include "fd_io.h"

#include <cerrno>

namespace quillock {

long ReadFull(int fd, void* buffer, unsigned long count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    unsigned long done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<unsigned long>(got);
    }
    return static_cast<long>(done);
}

bool WriteAll(int fd, const void* buffer, unsigned long count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += put;
        count -= static_cast<unsigned long>(put);
    }
    return true;
}

}  // namespace quillock
