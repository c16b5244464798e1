// Windows: no error dialogs and no crash reports with a dump of the process's memory; the
// standard streams in binary mode; the console as the terminal. The command line is split by the
// C runtime with wildcard expansion on, and handed over as UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <bit>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "locked_pages.h"
#include "process.h"
#include "text_windows.h"

// The C runtime expands wildcards in the arguments (a*.txt becomes the names that match) before
// main is called; ProgramArguments asks it for the same split in wide characters.
extern "C" {
int _dowildcard = -1;
}

namespace {

struct StartupInfo {
    int new_mode;
};

}  // namespace

extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int wildcards,
                              StartupInfo* startup);

namespace quillock::platform {
namespace {

// Windows Error Reporting's calls, looked up at run time: kernel32 has them from Windows 7 (the
// excluded memory blocks from Windows 10), and Wine may not.
template <typename Function>
Function* Kernel32Function(const char* name) {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    return kernel32 == nullptr ? nullptr
                               : reinterpret_cast<Function*>(
                                     reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

using WerSetFlagsCall = HRESULT WINAPI(DWORD);
using WerExcludeCall = HRESULT WINAPI(PVOID, DWORD);
using WerUnexcludeCall = HRESULT WINAPI(PVOID);

constexpr DWORD kWerNoHeap = 1;  // WER_FAULT_REPORTING_FLAG_NOHEAP
constexpr DWORD kWerNoUi = 32;   // WER_FAULT_REPORTING_NO_UI

// A crash ends the process on the spot: no report, so no dump of its memory is ever written.
LONG WINAPI EndOnCrash(EXCEPTION_POINTERS* exception) {
    ::TerminateProcess(::GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool DisableCoreDumps() {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::SetUnhandledExceptionFilter(&EndOnCrash);
    WerSetFlagsCall* set_flags = Kernel32Function<WerSetFlagsCall>("WerSetFlags");
    return set_flags != nullptr && SUCCEEDED(set_flags(kWerNoHeap | kWerNoUi));
}

void UseBinaryStandardStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The progress line erases itself with a terminal's escape sequence, which a console
    // understands once asked to (Windows 10 and later).
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(error, &mode) != 0) {
        ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    StartupInfo startup{0};
    if (__wgetmainargs(&count, &wide, &environment, _dowildcard, &startup) < 0 || wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(wide[i]));
    }
    return arguments;
}

DumpExcludedPages::DumpExcludedPages(std::size_t size) : size_(size) {
    void* mapped = ::VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapped == nullptr) {
        throw std::bad_alloc();
    }
    data_ = static_cast<unsigned char*>(mapped);
    if (WerExcludeCall* exclude =
            Kernel32Function<WerExcludeCall>("WerRegisterExcludedMemoryBlock")) {
        exclude(data_, static_cast<DWORD>(size_));
    }
}

DumpExcludedPages::~DumpExcludedPages() {
    if (WerUnexcludeCall* unexclude =
            Kernel32Function<WerUnexcludeCall>("WerUnregisterExcludedMemoryBlock")) {
        unexclude(data_);
    }
    ::VirtualFree(data_, 0, MEM_RELEASE);
}

MappedPages MapLockedPages(std::size_t size) {
    void* mapped = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapped == nullptr) {
        return {};
    }
    // Refused past the process's minimum working set: the pages then stay as they are.
    const bool locked = ::VirtualLock(mapped, size) != 0;
    return {static_cast<unsigned char*>(mapped), locked};
}

void UnmapPages(unsigned char* data, std::size_t size, bool locked) {
    if (locked) {
        ::VirtualUnlock(data, size);
    }
    ::VirtualFree(data, 0, MEM_RELEASE);
}

void WipeMemory(void* data, std::size_t size) {
    ::SecureZeroMemory(data, size);
}

std::size_t PageSize() {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize > 0 ? info.dwPageSize : 4096;
}

std::size_t UsableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) == 0) {
        return 1;
    }
    const int count = std::popcount(static_cast<unsigned long long>(process));
    return count > 0 ? static_cast<std::size_t>(count) : 1;
}

// A console that draws the progress line: one that takes escape sequences.
bool IsTerminal(NativeHandle handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(ToHandle(handle), &mode) != 0 &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::size_t TerminalWidth(NativeHandle handle) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(ToHandle(handle), &info) == 0) {
        return 0;
    }
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? static_cast<std::size_t>(width) : 0;
}

}  // namespace quillock::platform
