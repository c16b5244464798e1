// Windows: HANDLEs, wide-character calls on UTF-8 paths, which reach the system in their extended
// form (SystemPath), so that no length limit applies. Handles are made non-inheritable, so a child
// started meanwhile gets none of them.
#include <windows.h>
#include <winternl.h>

#include <algorithm>

#include "file.h"
#include "text_windows.h"

namespace quillock::platform {
namespace {

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kLargestTransfer = 1u << 30;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

DWORD Transfer(std::size_t count) {
    return static_cast<DWORD>(std::min(count, kLargestTransfer));
}

// Opens an existing file or folder (backup semantics) with `access`, links followed.
HANDLE OpenExisting(const std::string& path, DWORD access, DWORD flags) {
    const std::wstring wide = SystemPath(path);
    if (wide.empty()) {
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

}  // namespace

bool CloseHandle(NativeHandle handle) {
    return ::CloseHandle(ToHandle(handle)) != 0;
}

NativeHandle StandardOutput() {
    return FromHandle(::GetStdHandle(STD_OUTPUT_HANDLE));
}

NativeHandle StandardError() {
    return FromHandle(::GetStdHandle(STD_ERROR_HANDLE));
}

bool IsStandardStream(NativeHandle handle) {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE standard = ::GetStdHandle(which);
        if (standard != nullptr && standard != INVALID_HANDLE_VALUE &&
            FromHandle(standard) == handle) {
            return true;
        }
    }
    return false;
}

long long ReadSome(NativeHandle handle, void* buffer, std::size_t count) {
    DWORD got = 0;
    if (::ReadFile(ToHandle(handle), buffer, Transfer(count), &got, nullptr) == 0) {
        // The writer of a pipe closed its end: that is the end of what it sends.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return got;
}

bool WriteAll(NativeHandle handle, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        DWORD put = 0;
        if (::WriteFile(ToHandle(handle), bytes, Transfer(count), &put, nullptr) == 0 || put == 0) {
            return false;
        }
        bytes += put;
        count -= put;
    }
    return true;
}

// A pipe is switched to non-blocking writes the first time: a write that does not fit then
// returns at once with nothing written. Other handles take the write as usual.
RecordWrite WriteRecord(NativeHandle handle, const void* record, std::size_t size) {
    const HANDLE native = ToHandle(handle);
    if (::GetFileType(native) == FILE_TYPE_PIPE) {
        DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        ::SetNamedPipeHandleState(native, &mode, nullptr, nullptr);
    }
    DWORD put = 0;
    if (::WriteFile(native, record, Transfer(size), &put, nullptr) == 0) {
        return RecordWrite::kFailed;
    }
    if (put == size) {
        return RecordWrite::kWritten;
    }
    return put == 0 ? RecordWrite::kSkipped : RecordWrite::kFailed;
}

bool IsWritable(NativeHandle handle) {
    PUBLIC_OBJECT_BASIC_INFORMATION info{};
    ULONG length = 0;
    if (handle == kNoHandle || ::NtQueryObject(ToHandle(handle), ObjectBasicInformation, &info,
                                               sizeof info, &length) < 0) {
        return false;
    }
    return (info.GrantedAccess & (FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE)) != 0;
}

FileStatus StatusOf(NativeHandle handle) {
    const HANDLE native = ToHandle(handle);
    FileStatus status;
    const DWORD type = ::GetFileType(native);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
        return status;
    }
    // No permission bits on Windows: a file whose status can be read is there to be read, unless
    // the system refuses when it is opened.
    status.permission_bits = true;
    if (type != FILE_TYPE_DISK) {
        status.kind = FileKind::kOther;
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(native, &info) == 0) {
        return FileStatus{};
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.kind = FileKind::kFolder;
        return status;
    }
    status.kind = FileKind::kRegular;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return status;
}

FileStatus StatusOfPath(const std::string& path) {
    const HANDLE handle = OpenExisting(path, FILE_READ_ATTRIBUTES, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        return FileStatus{};
    }
    const FileStatus status = StatusOf(FromHandle(handle));
    ::CloseHandle(handle);
    return status;
}

File OpenForReading(const std::string& path) {
    return File(FromHandle(OpenExisting(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN)));
}

File OpenRegularFileForReading(const std::string& path) {
    File file(FromHandle(OpenExisting(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN)));
    if (!file || StatusOf(file.get()).kind != FileKind::kRegular) {
        return File();
    }
    return file;
}

void AdviseSequentialReading(NativeHandle) {
    // Given when the file is opened (FILE_FLAG_SEQUENTIAL_SCAN).
}

std::optional<FileIdentity> IdentityOf(NativeHandle handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(ToHandle(handle)) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(ToHandle(handle), &info) == 0) {
        return std::nullopt;
    }
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
    const File file(FromHandle(OpenExisting(path, FILE_READ_ATTRIBUTES, 0)));
    return file ? IdentityOf(file.get()) : std::nullopt;
}

// Windows answers this only by trying: a file that disappears when its handle closes.
bool MayCreateFilesIn(const std::string& folder) {
    std::wstring probe = SystemPath(folder);
    if (probe.empty()) {
        return false;
    }
    if (probe.back() != L'\\' && probe.back() != L'/') {
        probe += L'\\';
    }
    probe += L".quillock-probe-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE handle = ::CreateFileW(
        probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return ::GetLastError() == ERROR_FILE_EXISTS;
    }
    ::CloseHandle(handle);
    return true;
}

}  // namespace quillock::platform
