/*
 * Builds the test handles from plain descriptors: pipes, files, duplicates at high numbers and
 * /dev/zero. Most are opened close-on-exec, so that children get only what a test passes on
 * purpose. Standard input is swapped by putting another file behind descriptor 0 and later putting
 * back a saved duplicate.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "handles.h"

namespace quillock::test {

PipeEnds MakePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    return {platform::File(ends[0]), platform::File(ends[1])};
}

// Nobody reads while the bytes are written, so they must fit the pipe's buffer (64 KiB by default
// on Linux) or the write waits forever.
platform::NativeHandle PipeHolding(const std::string& bytes) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return platform::kNoHandle;
    }
    const bool written = platform::WriteAll(ends[1], bytes.data(), bytes.size());
    ::close(ends[1]);
    if (!written) {
        ::close(ends[0]);
        return platform::kNoHandle;
    }
    return ends[0];
}

platform::File OpenForWriting(const std::string& path, bool append) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    return fd >= 0 ? platform::File(fd) : platform::File();
}

bool IsOpen(platform::NativeHandle handle) {
    return ::fcntl(static_cast<int>(handle), F_GETFD) != -1;
}

// A pipe cannot seek, so lseek gives -1 for it.
long long Position(platform::NativeHandle handle) {
    return ::lseek(static_cast<int>(handle), 0, SEEK_CUR);
}

bool Truncate(platform::NativeHandle handle, std::uint64_t size) {
    return ::ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) == 0;
}

// F_DUPFD takes the lowest free number from 100 up and leaves close-on-exec off, whatever the
// original had.
InheritedHandle::InheritedHandle(platform::File file)
    : file_(file ? ::fcntl(static_cast<int>(file.get()), F_DUPFD, 100) : -1) {}

platform::File FullPipe(platform::File* reader) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return {};
    }
    const std::string block(4096, 'x');
    // A non-blocking pipe takes a block of this size whole or not at all, so room for less than a
    // block may remain; the single bytes after it fill that.
    while (::write(ends[1], block.data(), block.size()) > 0) {
    }
    while (::write(ends[1], "x", 1) > 0) {
    }
    *reader = platform::File(ends[0]);
    return platform::File(ends[1]);
}

std::size_t ThreadCount() {
    std::size_t count = 0;
    // Linux keeps one entry here for each thread of the process.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

struct EndlessZeros::Parts {
    platform::File zeros{::open("/dev/zero", O_RDONLY | O_CLOEXEC)};
};

EndlessZeros::EndlessZeros() : parts_(std::make_unique<Parts>()) {}
EndlessZeros::~EndlessZeros() = default;

platform::NativeHandle EndlessZeros::get() const {
    return parts_->zeros.get();
}

// The duplicate keeps the old standard input open while dup2 replaces what descriptor 0 refers to.
// Without a duplicate nothing is replaced, and the destructor has nothing to restore.
StandardInputFrom::StandardInputFrom(platform::NativeHandle handle) : saved_(::dup(STDIN_FILENO)) {
    ok_ = saved_ >= 0 && ::dup2(static_cast<int>(handle), STDIN_FILENO) == STDIN_FILENO;
}

StandardInputFrom::~StandardInputFrom() {
    if (saved_ >= 0) {
        ::dup2(static_cast<int>(saved_), STDIN_FILENO);
        ::close(static_cast<int>(saved_));
    }
}

// The number stays the same throughout; only the file behind it changes.
platform::NativeHandle StandardInputFrom::Handle() const {
    return STDIN_FILENO;
}

}  // namespace quillock::test
