/*
 * Makes a uniquely named file in the temporary folder, fills it and rewinds it; a failure at any
 * step returns an empty File.
 */
#include <windows.h>

#include <string>

#include "engine_io.h"

namespace quillock::test {

// A temporary file that the system deletes when its handle closes, holding `bytes`, read from its
// start.
platform::File MemoryFile(std::string_view bytes) {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 ||
        ::GetTempFileNameW(folder, L"qlk", 0, name) == 0) {
        return {};
    }
    // GetTempFileNameW has already created the file under this name, so CREATE_ALWAYS opens that
    // one afresh; CREATE_NEW would fail.
    const HANDLE handle = ::CreateFileW(
        name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // INVALID_HANDLE_VALUE becomes kNoHandle, so the test of `file` below also covers a failed
    // open.
    platform::File file(handle == INVALID_HANDLE_VALUE
                            ? platform::kNoHandle
                            : reinterpret_cast<platform::NativeHandle>(handle));
    LARGE_INTEGER start{};
    if (!file || !platform::WriteAll(file.get(), bytes.data(), bytes.size()) ||
        ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) == 0) {
        return {};
    }
    return file;
}

}  // namespace quillock::test
