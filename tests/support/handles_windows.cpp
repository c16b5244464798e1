/*
 * Builds the same test handles from Win32 calls, converting between HANDLE and the platform's
 * integer type at each call. Handles are not inheritable unless copied as such, standard input is
 * swapped by changing the process's record of it, and endless zeros need a feeding thread, as
 * there is no device file to open.
 */
#include <windows.h>
// After windows.h, which it builds on.
#include <tlhelp32.h>

#include <string>
#include <thread>

#include "handles.h"
#include "support.h"

#include <gtest/gtest.h>

namespace quillock::test {

namespace {

HANDLE Win(platform::NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

platform::NativeHandle Native(HANDLE handle) {
    return reinterpret_cast<platform::NativeHandle>(handle);
}

}  // namespace

PipeEnds MakePipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (::CreatePipe(&read, &write, nullptr, 0) == 0) {
        return {};
    }
    return {platform::File(Native(read)), platform::File(Native(write))};
}

platform::NativeHandle PipeHolding(const std::string& bytes) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // Room for all of it: nobody reads while it is written.
    if (::CreatePipe(&read, &write, nullptr, static_cast<DWORD>(bytes.size() + 4096)) == 0) {
        return platform::kNoHandle;
    }
    // The writing end is closed whether or not this worked, so a reader gets the bytes and then
    // the end of the pipe.
    const bool written = platform::WriteAll(Native(write), bytes.data(), bytes.size());
    ::CloseHandle(write);
    if (!written) {
        ::CloseHandle(read);
        return platform::kNoHandle;
    }
    return Native(read);
}

platform::File OpenForWriting(const std::string& path, bool append) {
    // With FILE_APPEND_DATA and no general write access, the system puts every write at the end of
    // the file. OPEN_ALWAYS keeps what the file holds, CREATE_ALWAYS empties it.
    const HANDLE handle =
        ::CreateFileW(FsPath(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? platform::File() : platform::File(Native(handle));
}

// The flags are not used: the call fails for a value that is no open handle, and that is the
// answer.
bool IsOpen(platform::NativeHandle handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(Win(handle), &flags) != 0;
}

long long Position(platform::NativeHandle handle) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER now{};
    // A move by zero from the current position changes nothing and reports where it is.
    return ::SetFilePointerEx(Win(handle), zero, &now, FILE_CURRENT) != 0 ? now.QuadPart : -1;
}

// Sets the size directly. SetEndOfFile would cut at the current position, which would then have to
// be moved first.
bool Truncate(platform::NativeHandle handle, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(Win(handle), FileEndOfFileInfo, &end, sizeof end) != 0;
}

namespace {

// TRUE makes the copy inheritable, with the same access as the original. An empty file or a failed
// copy gives kNoHandle.
platform::NativeHandle InheritableCopy(const platform::File& file) {
    HANDLE copy = nullptr;
    if (!file || ::DuplicateHandle(::GetCurrentProcess(), Win(file.get()), ::GetCurrentProcess(),
                                   &copy, 0, TRUE, DUPLICATE_SAME_ACCESS) == 0) {
        return platform::kNoHandle;
    }
    return Native(copy);
}

}  // namespace

InheritedHandle::InheritedHandle(platform::File file) : file_(InheritableCopy(file)) {}

platform::File FullPipe(platform::File*) {
    ADD_FAILURE() << "no non-blocking pipes on Windows";
    return {};
}

std::size_t ThreadCount() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    std::size_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more != 0;
         more = ::Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of every process on the system, so only those owned by
        // this one are counted.
        count += entry.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
    }
    ::CloseHandle(snapshot);
    return count;
}

// The reading end stays with the object, while the writing end belongs to the feeder thread alone.
struct EndlessZeros::Parts {
    platform::File read;
    std::thread feeder;
};

EndlessZeros::EndlessZeros() : parts_(std::make_unique<Parts>()) {
    PipeEnds pipe = MakePipe();
    parts_->read = std::move(pipe.read);
    // Writes until the reading end is gone.
    parts_->feeder = std::thread([write = std::move(pipe.write)] {
        // Writes of 65536 zeros at a time; when the pipe is full, the thread waits in WriteAll
        // until somebody reads or the reading end closes.
        static const std::string zeros(1 << 16, '\0');
        while (platform::WriteAll(write.get(), zeros.data(), zeros.size())) {
        }
    });
}

EndlessZeros::~EndlessZeros() {
    // The order matters: closing the reading end makes the feeder's write fail and its loop end.
    // Joining first would wait forever on a thread stuck at a full pipe.
    parts_->read.Close();
    parts_->feeder.join();
}

platform::NativeHandle EndlessZeros::get() const {
    return parts_->read.get();
}

StandardInputFrom::StandardInputFrom(platform::NativeHandle handle)
    : saved_(Native(::GetStdHandle(STD_INPUT_HANDLE))) {
    // Only the process's record of its standard input changes. Nothing is duplicated or closed, so
    // `handle` must stay open while this lives, and it remains the caller's to close.
    ok_ = ::SetStdHandle(STD_INPUT_HANDLE, Win(handle)) != 0;
}

StandardInputFrom::~StandardInputFrom() {
    ::SetStdHandle(STD_INPUT_HANDLE, Win(saved_));
}

// Looks up the current record, so during the swap this is the very handle given to the
// constructor, not a fixed number as on POSIX.
platform::NativeHandle StandardInputFrom::Handle() const {
    return Native(::GetStdHandle(STD_INPUT_HANDLE));
}

}  // namespace quillock::test
