/*
 * Carries out the file seam with POSIX calls, treating a handle as a file descriptor. Failures
 * come back as return values: -1, false, an empty File, kMissing or nullopt. Status and identity
 * each come from stat() for a path and fstat() for a handle, so both routes give comparable
 * answers. Reads and writes start again after EINTR.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file.h"

namespace quillock::platform {
namespace {

int Fd(NativeHandle handle) {
    return static_cast<int>(handle);
}

FileStatus StatusFrom(const struct stat& info) {
    FileStatus status;
    status.kind = S_ISREG(info.st_mode)   ? FileKind::kRegular
                  : S_ISDIR(info.st_mode) ? FileKind::kFolder
                                          : FileKind::kOther;
    status.permission_bits = (info.st_mode & 0777) != 0;
    // A size that is not positive becomes 0 before the cast, since a negative off_t would turn
    // into a huge unsigned number.
    status.size =
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    return status;
}

}  // namespace

bool CloseHandle(NativeHandle handle) {
    // Not retried on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one that another thread just opened.
    return ::close(Fd(handle)) == 0;
}

NativeHandle StandardOutput() {
    return STDOUT_FILENO;
}

NativeHandle StandardError() {
    return STDERR_FILENO;
}

bool IsStandardStream(NativeHandle handle) {
    return handle >= STDIN_FILENO && handle <= STDERR_FILENO;
}

long long ReadSome(NativeHandle handle, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(Fd(handle), buffer, count);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

bool WriteAll(NativeHandle handle, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        const ssize_t put = ::write(Fd(handle), bytes, count);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // After a short write the rest follows: with 10 bytes asked and 4 put, the next pass
        // writes 6 from offset 4.
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

RecordWrite WriteRecord(NativeHandle handle, const void* record, std::size_t size) {
    for (;;) {
        const ssize_t put = ::write(Fd(handle), record, size);
        if (put >= 0 && static_cast<std::size_t>(put) == size) {
            return RecordWrite::kWritten;
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return RecordWrite::kSkipped;
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A partial record lands here and is not completed, so the caller must not take kFailed to
        // mean that nothing was written.
        return RecordWrite::kFailed;
    }
}

bool IsWritable(NativeHandle handle) {
    const int flags = ::fcntl(Fd(handle), F_GETFL);
    // The access mode is a field to be compared whole, not separate bits, hence the mask.
    return flags != -1 && ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

FileStatus StatusOfPath(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? StatusFrom(info) : FileStatus{};
}

FileStatus StatusOf(NativeHandle handle) {
    struct stat info {};
    return ::fstat(Fd(handle), &info) == 0 ? StatusFrom(info) : FileStatus{};
}

File OpenForReading(const std::string& path) {
    // A failed open returns -1, which is kNoHandle, so the File is empty.
    return File(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

File OpenRegularFileForReading(const std::string& path) {
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer. The kind is then checked on the
    // descriptor, not the path, so it describes the very object opened; anything not regular is
    // closed as `file` goes.
    File file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file || StatusOf(file.get()).kind != FileKind::kRegular) {
        return File();
    }
    return file;
}

void AdviseSequentialReading(NativeHandle handle) {
    ::posix_fadvise(Fd(handle), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::optional<FileIdentity> IdentityOf(NativeHandle handle) {
    struct stat info {};
    if (::fstat(Fd(handle), &info) != 0) {
        return std::nullopt;
    }
    // An inode number is unique only within its device, so both are needed.
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

bool MayCreateFilesIn(const std::string& folder) {
    // Creating an entry takes write and search permission on the folder; access() judges by the
    // real user ID, not the effective one.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace quillock::platform
