// Test helpers of Windows only: a run of a program that the test can act on while it goes on, and
// the full 32-bit exit code a Windows parent reads.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support.h"

namespace quillock::test {

// A path as a Windows program takes it: a host path given at build time (/...) becomes Wine's
// name for it (Z:\...).
std::string NativePath(const std::string& path);

// An anonymous pipe to a child, both ends closed with it: the child's end is inherited, this
// process's own end is not.
struct ChildPipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ChildPipe() = default;
    ChildPipe(const ChildPipe&) = delete;
    ChildPipe& operator=(const ChildPipe&) = delete;
    ~ChildPipe();
    // With `child_writes` the child gets the write end, otherwise the read end; `size` is the
    // pipe's buffer (0: the system's choice).
    bool Open(bool child_writes, DWORD size = 0);
    // Closes one end now.
    static void Close(HANDLE& handle);
};

// The number a child names an inherited handle by: its value in decimal.
std::string HandleValue(HANDLE handle);

// The names in a folder, sorted; paths of any length.
std::vector<std::string> EntriesOf(const std::string& folder);

// A command line that the C runtime splits back into `argv`.
std::wstring CommandLine(const std::vector<std::string>& argv);

struct ChildRun {
    HANDLE process = nullptr;
    DWORD id = 0;
    HANDLE out = nullptr;  // the read ends of its standard output and error
    HANDLE err = nullptr;
};

// Starts a program as Run does, with CreateProcessW's `creation_flags` added; process is null
// when it cannot be started.
ChildRun StartChild(const std::vector<std::string>& argv, const RunOptions& options,
                    DWORD creation_flags);
// Reads its output until the end, waits for it and releases it; the full exit code in
// `exit_code` when not null.
RunResult FinishChild(ChildRun& run, int timeout_seconds, DWORD* exit_code);

}  // namespace quillock::test
