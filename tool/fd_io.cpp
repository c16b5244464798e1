/*
 * Wraps the raw system calls in loops that carry on where a partial transfer stopped, and turns
 * text into a descriptor number only when the whole text is one.
 */
#include "fd_io.h"

#include <cerrno>
#include <charconv>

namespace quillock {

long ReadFull(int fd, void* buffer, unsigned long count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    unsigned long done = 0;
    while (done < count) {
        // With 100 bytes wanted and 60 delivered, the next call asks for 40 at offset 60.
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

std::optional<int> ParseDescriptorNumber(std::string_view value) {
    // from_chars takes neither a sign nor blanks; it must use every character.
    int number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars accepts a leading minus, so the first-digit test is what turns "-1" away; "3x"
    // fails on the end pointer, "99999999999" on the error code.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
        value.front() < '0' || value.front() > '9') {
        return std::nullopt;
    }
    return number;
}

}  // namespace quillock
