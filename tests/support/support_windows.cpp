// The test helpers' Windows side: folders, and running programs with CreateProcessW, the output
// read through pipes. Paths are UTF-8 and go to the system as UTF-16.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/text_windows.h"
#include "support.h"
#include "support_windows.h"

#include <gtest/gtest.h>

namespace quillock::test {

namespace fs = std::filesystem;

namespace {

// Goes through u8string because a path built from a plain char string would be read in the active
// code page, not as UTF-8.
std::wstring Wide(const std::string& text) {
    const std::u8string u8(text.begin(), text.end());
    return fs::path(u8).wstring();
}

std::string Narrow(const fs::path& path) {
    const std::u8string u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

// Only a leading slash triggers the rewrite: "/build/bin/tool" becomes "Z:\build\bin\tool", while
// "C:\tool.exe" or a bare program name comes back unchanged.
std::string NativePath(const std::string& path) {
    // A path of the host's file system, given at build time: Wine shows the host's root as Z:.
    if (path.starts_with("/")) {
        std::string native = "Z:" + path;
        std::replace(native.begin(), native.end(), '/', '\\');
        return native;
    }
    return path;
}

TempDir::TempDir() {
    // Shared by every TempDir of the process, so each attempt takes a fresh number; together with
    // the process id this keeps test programs running at the same time apart.
    static unsigned counter = 0;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        const fs::path candidate =
            base / ("quillock-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(counter++));
        if (::CreateDirectoryW(candidate.c_str(), nullptr) != 0) {
            path_ = Narrow(candidate);
            return;
        }
        // A name that is already taken, say by an earlier process with the same id, only moves on
        // to the next number. Any other error would repeat for every number, so it ends the
        // program instead of looping forever.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            std::abort();
        }
    }
}

namespace {

// Calls `each` with the name and attributes of every entry of a folder in the extended form.
template <typename Each>
void ForEachEntry(const std::wstring& folder, Each each) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    // A folder that is missing or cannot be listed counts as having no entries; no error reaches
    // the caller.
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    // The first entry is already in `found` when the search opens, so the body runs before
    // FindNextFileW is asked for another.
    do {
        const std::wstring name = found.cFileName;
        // Without this check RemoveTree would descend into the folder itself and its parent.
        if (name != L"." && name != L"..") {
            each(name, found.dwFileAttributes);
        }
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
}

// Removes a folder and everything in it, read-only files and paths of any length included.
void RemoveTree(const std::wstring& folder) {
    // The attributes come from the listing, read before the reset to normal, so they still tell
    // folders and links apart. The reset is needed because Windows refuses to delete read-only
    // files.
    ForEachEntry(folder, [&](const std::wstring& name, DWORD attributes) {
        const std::wstring path = folder + L"\\" + name;
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Recurses into real folders only. A junction or folder link is removed as an entry of its
        // own, so what it points to outside the tree stays untouched.
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
            RemoveTree(path);
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ::RemoveDirectoryW(path.c_str());
        } else {
            ::DeleteFileW(path.c_str());
        }
    });
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempDir::~TempDir() {
    // SystemPath gives the extended form that RemoveTree and ForEachEntry build on by appending a
    // backslash and a name.
    RemoveTree(platform::SystemPath(path_));
}

std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    ForEachEntry(platform::SystemPath(folder),
                 [&](const std::wstring& name, DWORD) { names.push_back(Narrow(name)); });
    // The order is by UTF-8 bytes, not by the system's collation: "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TempDir::Entries() const {
    return EntriesOf(path_);
}

bool Exists(const std::string& path) {
    // True for folders as well as files; any failure to read the attributes counts as absent.
    return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

mode_t Mode(const std::string&) {
    return 0;
}

mode_t SetUmask(mode_t) {
    return 0;
}

// Tests ask this before they rely on permission bits and skip those cases here, which is why Mode
// and SetUmask can answer a plain 0.
bool HasPermissionBits() {
    return false;
}

bool HasResourceLimits() {
    return false;
}

bool ChildPipe::Open(bool child_writes, DWORD size) {
    // Both ends are created inheritable, then the flag is taken off this process's own end. If a
    // child inherited the write end of its own input pipe, it would hold that pipe open itself and
    // never see the end of its input.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (::CreatePipe(&read, &write, &inherit, size) == 0) {
        return false;
    }
    return ::SetHandleInformation(child_writes ? read : write, HANDLE_FLAG_INHERIT, 0) != 0;
}

ChildPipe::~ChildPipe() {
    Close(read);
    Close(write);
}

void ChildPipe::Close(HANDLE& handle) {
    if (handle != nullptr) {
        ::CloseHandle(handle);
        // Nulling the caller's handle lets the destructor run after an early Close without closing
        // the same handle twice.
        handle = nullptr;
    }
}

std::string HandleValue(HANDLE handle) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(handle));
}

bool ArgumentsAreBytes() {
    return false;
}

bool HasUnnamedTemporaries() {
    return false;
}

bool OnLinux() {
    return false;
}

bool CanRunLinuxPrograms() {
    return false;
}

namespace {

// One argument quoted as the C runtime splits a command line: backslashes are literal except
// before a double quote.
std::wstring Quoted(const std::wstring& argument) {
    // An empty argument must take the quoted path and become "", or it would vanish from the
    // command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character decides their meaning. Before a
        // double quote they are doubled and one more escapes the quote, so a\"b becomes "a\\\"b";
        // before anything else they are written as they are.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// The caller's environment with `extra` NAME=value entries added or put in place of their names,
// as CreateProcessW takes it.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
    const auto name = [](const std::wstring& entry) {
        // The search for the equals sign starts at index 1 because Windows keeps per-drive folders
        // in entries such as =C:=C:\work, whose name is =C: and not empty.
        return entry.substr(0, entry.find(L'=', 1));
    };
    std::vector<std::wstring> added;
    for (const std::string& entry : extra) {
        added.push_back(Wide(entry));
    }
    std::wstring block;
    wchar_t* const strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring kept(entry);
        // Windows ignores case in variable names, so an added PATH=... must displace an inherited
        // Path=...; otherwise the block would hold both.
        if (std::none_of(added.begin(), added.end(), [&](const std::wstring& e) {
                return _wcsicmp(name(e).c_str(), name(kept).c_str()) == 0;
            })) {
            block.append(kept).push_back(L'\0');
        }
    }
    ::FreeEnvironmentStringsW(strings);
    for (const std::wstring& entry : added) {
        block.append(entry).push_back(L'\0');
    }
    // Each entry ends with its own null, and one more null ends the block: A=1, null, B=2, null,
    // null.
    block.push_back(L'\0');
    return block;
}

// Reads until every write end of the pipe is closed, when ReadFile fails. It therefore ends only
// if this process has closed its own copy of the write end, as StartChild does.
void Collect(HANDLE pipe, std::string* sink) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        sink->append(buffer, got);
    }
}

}  // namespace

std::wstring CommandLine(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const std::string& argument : argv) {
        // Testing for an empty line is enough to place the spaces, since Quoted never returns an
        // empty string.
        if (!line.empty()) {
            line.push_back(L' ');
        }
        line += Quoted(Wide(argument));
    }
    return line;
}

// `argv` must hold at least the program. On an early return the ChildPipe destructors close
// whatever was opened and `process` stays null; on success the handles in the result belong to the
// caller, and FinishChild releases them.
ChildRun StartChild(const std::vector<std::string>& argv, const RunOptions& options,
                    DWORD creation_flags) {
    ChildRun run;
    ChildPipe out;
    ChildPipe err;
    ChildPipe in;
    if (!out.Open(true) || !err.Open(true) || !in.Open(false)) {
        return run;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;
    // Standard output appended to a file: the child inherits a handle that writes at its end.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    // Append access without general write access makes the system place each write at the file's
    // current end. The file is created when missing and otherwise keeps its content.
    const HANDLE appended =
        options.output_file.empty()
            ? INVALID_HANDLE_VALUE
            : ::CreateFileW(Wide(options.output_file).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!options.output_file.empty()) {
        if (appended == INVALID_HANDLE_VALUE) {
            return run;
        }
        // The output pipe exists all the same, but nothing is directed to it, so the run's
        // collected standard output stays empty.
        startup.hStdOutput = appended;
    }
    std::vector<std::string> native = argv;
    native[0] = NativePath(native[0]);
    // Not const, because CreateProcessW may write into the command line buffer it is given.
    std::wstring line = CommandLine(native);
    std::vector<std::string> extra = options.environment;
    if (!options.input_variable.empty()) {
        // The child inherits the handle under the same value.
        extra.push_back(options.input_variable + "=" + HandleValue(in.read));
    }
    std::wstring environment = EnvironmentBlock(extra);
    const std::wstring folder = Wide(options.folder);
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(Wide(native[0]).c_str(), line.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT | creation_flags, environment.data(),
                         folder.empty() ? nullptr : folder.c_str(), &startup, &process) == 0) {
        if (appended != INVALID_HANDLE_VALUE) {
            ::CloseHandle(appended);
        }
        return run;
    }
    if (appended != INVALID_HANDLE_VALUE) {
        ::CloseHandle(appended);
    }
    ::CloseHandle(process.hThread);
    run.process = process.hProcess;
    run.id = process.dwProcessId;
    // The child has its own copies by now. If the write ends stayed open here, Collect would wait
    // forever after the child had ended.
    ChildPipe::Close(out.write);
    ChildPipe::Close(err.write);
    ChildPipe::Close(in.read);
    // Swapping leaves nulls in the pipes, so their destructors do not close the read ends now held
    // by `run`.
    std::swap(run.out, out.read);
    std::swap(run.err, err.read);
    DWORD put = 0;
    if (!options.input.empty()) {
        ::WriteFile(in.write, options.input.data(), static_cast<DWORD>(options.input.size()), &put,
                    nullptr);
    }
    // Leaving the function closes the write end of the input pipe, which is how the child sees the
    // end of its input.
    return run;
}

RunResult FinishChild(ChildRun& run, int timeout_seconds, DWORD* exit_code) {
    RunResult result;
    // Standard error is drained on a thread of its own: a child blocked on one full pipe while
    // this process waited on the other would hang both.
    std::thread error_reader(Collect, run.err, &result.err);
    std::thread timer;
    // With a timeout of 0 or less there is no timer and the run may take as long as it likes.
    // Ending the process also closes its pipe ends, which lets the readers finish.
    if (timeout_seconds > 0) {
        timer = std::thread([&run, timeout_seconds] {
            if (::WaitForSingleObject(run.process, static_cast<DWORD>(timeout_seconds) * 1000) ==
                WAIT_TIMEOUT) {
                ::TerminateProcess(run.process, 137);
            }
        });
    }
    Collect(run.out, &result.out);
    error_reader.join();
    ::WaitForSingleObject(run.process, INFINITE);
    // The timer uses the process handle, so it must be done before that handle is closed. It
    // returns soon, as its wait ends with the process.
    if (timer.joinable()) {
        timer.join();
    }
    DWORD code = 0;
    ::GetExitCodeProcess(run.process, &code);
    if (exit_code != nullptr) {
        *exit_code = code;
    }
    // Only the low byte is kept, as in a POSIX exit status: 0xC0000005 gives 5 and 256 gives 0.
    // Callers that need the whole value pass `exit_code`.
    result.status = static_cast<int>(code & 0xff);
    ::CloseHandle(run.process);
    ::CloseHandle(run.out);
    ::CloseHandle(run.err);
    // Clears the caller's handles, which are closed by now, so none of them can be used or closed
    // again by mistake.
    run = ChildRun{};
    return result;
}

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
    // What only POSIX systems offer cannot be asked for here.
    if (options.file_size_limit || options.core_size_limit || options.locked_memory_limit ||
        options.input_fd != 0 || options.unprivileged) {
        // Marks the test as failed without stopping it; the caller gets a default result and no
        // program is started.
        ADD_FAILURE() << "a run option that exists on POSIX systems only";
        return {};
    }
    ChildRun run = StartChild(argv, options, 0);
    if (run.process == nullptr) {
        return {};
    }
    return FinishChild(run, options.timeout_seconds, nullptr);
}

}  // namespace quillock::test
