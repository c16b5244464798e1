// What the Windows implementations share: paths and texts between the program's UTF-8 and the
// system's UTF-16, and handle values between NativeHandle and HANDLE. Windows-only; included by the
// *_windows.cpp files of this folder, and by the Windows tests that check the conversions.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "file.h"

namespace quillock::platform {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD, so such a name matches no file.
inline std::wstring Wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    }
    return wide;
}

// UTF-16 to UTF-8.
inline std::string Narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr,
                              nullptr);
    }
    return narrow;
}

inline HANDLE ToHandle(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

inline NativeHandle FromHandle(HANDLE handle) {
    return handle == nullptr ? kNoHandle : reinterpret_cast<NativeHandle>(handle);
}

// The full path of `path` as the system resolves it against the current folder; empty when it
// cannot be told.
inline std::wstring FullPath(const std::wstring& path) {
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        return {};
    }
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) {
        return {};
    }
    full.resize(written);
    return full;
}

// The form of a full path that the system's calls take at any length: "\\?\C:\..." for a drive
// path, "\\?\UNC\server\share\..." for a share; device names ("\\.\NUL") and paths already in
// that form as they are.
inline std::wstring ExtendedForm(const std::wstring& full) {
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
        return L"\\\\?\\" + full;
    }
    if (full.starts_with(L"\\\\") && !full.starts_with(L"\\\\.\\") &&
        !full.starts_with(L"\\\\?\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return full;
}

// The name under which the system's calls take `utf8`, whatever its length and whether or not
// long paths are switched on for the machine: the full path (a relative one resolved against the
// current folder, "." and ".." taken out, each "/" made a backslash) in its extended form,
// \\?\C:\... or \\?\UNC\server\share\..., which the system takes as it stands. A path in that
// form already is handed over unchanged, and so are devices (NUL, CON, COM1, \\.\...), as the
// system names them. Empty for an empty path or one that cannot be resolved.
inline std::wstring SystemPath(std::string_view utf8) {
    const std::wstring wide = Wide(utf8);
    if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\??\\")) {
        return wide;
    }
    return ExtendedForm(wide.empty() ? std::wstring() : FullPath(wide));
}

}  // namespace quillock::platform
