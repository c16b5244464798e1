// Open files as the system hands them out: an owning handle, whole reads and writes, what a path
// or a handle stands for, and opening a file for reading.
//
// Paths are byte strings as the program received them; on Windows they are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quillock::platform {

// A handle of an open file held as an integer: a file descriptor on POSIX systems, a HANDLE value
// on Windows. A parent names the handles it passes on to a child by this number.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// Closes a handle; false when the close reported an error (a late write error shows up here).
bool CloseHandle(NativeHandle handle);

// Owns a handle: closed when its owner goes, or on request with the result told.
class File {
  public:
    File() = default;
    explicit File(NativeHandle handle) : handle_(handle) {}
    File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            static_cast<void>(Close());
            handle_ = std::exchange(other.handle_, kNoHandle);
        }
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { static_cast<void>(Close()); }

    NativeHandle get() const { return handle_; }
    explicit operator bool() const { return handle_ != kNoHandle; }
    // Closes now and tells whether the close succeeded. True when nothing was open.
    bool Close() { return handle_ == kNoHandle || CloseHandle(std::exchange(handle_, kNoHandle)); }

  private:
    NativeHandle handle_ = kNoHandle;
};

// The process's standard streams.
NativeHandle StandardOutput();
NativeHandle StandardError();
// True for the handle of standard input, output or error.
bool IsStandardStream(NativeHandle handle);

// One read of up to `count` bytes, retried when interrupted: the number read (0 at the end), or -1
// on an error.
long long ReadSome(NativeHandle handle, void* buffer, std::size_t count);
// Reads until `count` bytes or the end: the number read, or -1 on an error.
long long ReadFull(NativeHandle handle, void* buffer, std::size_t count);
// Writes all `count` bytes, through interruptions and short writes. False on an error.
bool WriteAll(NativeHandle handle, const void* buffer, std::size_t count);

// One write of a short record into a handle that may be non-blocking.
enum class RecordWrite {
    kWritten,
    kSkipped,  // it would have had to wait (a full pipe): nothing was written
    kFailed,   // an error, or only part of it went
};
RecordWrite WriteRecord(NativeHandle handle, const void* record, std::size_t size);

// True when the handle is open and may be written to.
bool IsWritable(NativeHandle handle);

enum class FileKind { kMissing, kRegular, kFolder, kOther };

struct FileStatus {
    FileKind kind = FileKind::kMissing;
    // At least one of the nine POSIX permission bits is set. Windows has none: always true there.
    bool permission_bits = false;
    std::uint64_t size = 0;  // of a regular file
};

// What a path stands for, symbolic links followed; kMissing when its status cannot be read.
FileStatus StatusOfPath(const std::string& path);
// What an open handle stands for; kMissing when its status cannot be read.
FileStatus StatusOf(NativeHandle handle);

// Opens an existing file (a folder too) for reading; an empty File when that fails.
File OpenForReading(const std::string& path);
// Opens a regular file for reading; an empty File for anything else. Never waits: a FIFO put at the
// path is not opened.
File OpenRegularFileForReading(const std::string& path);
// The file will be read once from start to end.
void AdviseSequentialReading(NativeHandle handle);

// Which file, pipe or device something is: equal for two names, links or handles of one object.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what an open handle stands for; nothing when the system cannot tell (on
// Windows a console or a pipe).
std::optional<FileIdentity> IdentityOf(NativeHandle handle);
// The identity of what a path names, links followed (on POSIX systems /dev/stdout and
// /proc/self/fd/N lead to what the descriptor stands for); nothing when nothing is there.
std::optional<FileIdentity> IdentityOfPath(const std::string& path);

// True when the caller may create files in `folder`.
bool MayCreateFilesIn(const std::string& folder);

}  // namespace quillock::platform
