// File descriptors: an owning type that closes itself, and reads and writes that go on
// through interruptions and short transfers.
#pragma once

#include <unistd.h>

#include <utility>

namespace quillock {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and tells whether the close succeeded (a late write error shows up here).
    bool Close() {
        if (fd_ < 0) {
            return true;
        }
        return ::close(std::exchange(fd_, -1)) == 0;
    }

  private:
    void Reset() {
        if (fd_ >= 0) {
            ::close(std::exchange(fd_, -1));
        }
    }
    int fd_ = -1;
};

// Reads up to `count` bytes, retrying on interruption and short reads until end of file.
// Returns the number of bytes read, or -1 on a read error.
long ReadFull(int fd, void* buffer, unsigned long count);

// Writes all `count` bytes, retrying on interruption and short writes. False on an error.
bool WriteAll(int fd, const void* buffer, unsigned long count);

}  // namespace quillock
