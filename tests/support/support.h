// Test helpers: temporary folders, whole-file access and black-box runs of the built program.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillock::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names in the folder, sorted.
    std::vector<std::string> Entries() const;

  private:
    std::string path_;
};

// A path as the file system calls of the standard library take it: the bytes are UTF-8.
std::filesystem::path FsPath(const std::string& path);

std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
mode_t Mode(const std::string& path);  // permission bits of the file
// Sets the file mode creation mask and returns the one before (POSIX). Windows has none: 0, and
// nothing changes.
mode_t SetUmask(mode_t mask);
// Whether files have POSIX permission bits: Windows has none, and rows about them hold only where
// they exist.
bool HasPermissionBits();
// Whether a run can be given POSIX resource limits (RunOptions::file_size_limit): not on Windows.
bool HasResourceLimits();
// Whether a program's arguments can be any bytes (POSIX), not only text (Windows: UTF-16, which the
// program hands on as UTF-8).
bool ArgumentsAreBytes();
// Whether an output's temporary file can have no name at all (Linux's O_TMPFILE): on Windows it is
// always a hidden named file.
bool HasUnnamedTemporaries();

// Whether this is the Linux build. A row whose promise holds there only begins with
// LINUX_ONLY("why"): elsewhere it is skipped, and the skip says why.
bool OnLinux();
#define LINUX_ONLY(reason)             \
    if (::quillock::test::OnLinux()) { \
    } else                             \
        GTEST_SKIP() << "Linux only: " << (reason)

// Whether a test can run a Linux program, such as the openssl command line, and wait for it: not
// from a Windows program under Wine, which starts one without a handle to wait on or its output.
bool CanRunLinuxPrograms();
std::string RandomBytes(std::size_t count);
std::string Hex(const std::string& bytes);

struct RunResult {
    int status = -1;  // exit status 0-255 (on Windows the low 8 bits), or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error

    bool operator==(const RunResult&) const = default;
};
void PrintTo(const RunResult& result, std::ostream* os);

// The fields marked POSIX are honoured there only; on Windows a run that asks for them fails the
// test that asked.
struct RunOptions {
    std::string folder;                            // current folder of the child; empty: unchanged
    std::optional<unsigned long> file_size_limit;  // POSIX: RLIMIT_FSIZE; SIGXFSZ left as it is
    std::optional<unsigned long> core_size_limit;  // POSIX: RLIMIT_CORE (up to the hard limit)
    // POSIX: RLIMIT_MEMLOCK, and as root CAP_IPC_LOCK taken away too, so that the limit holds.
    std::optional<unsigned long> locked_memory_limit;
    std::string input;  // standard input
    int input_fd = 0;   // POSIX: the child's descriptor that carries `input`; stdin is then empty
    // A variable set in the child's environment to the number by which it reaches `input`: on
    // POSIX input_fd, on Windows the value of its inherited standard input handle.
    std::string input_variable;
    std::vector<std::string> environment;  // NAME=value entries that add to or replace the caller's
    bool unprivileged = false;             // POSIX, as root: run as the user and group nobody (the
                                           // built program from a copy that nobody can reach)
    std::string output_file;  // standard output appended to this file instead of captured
    int timeout_seconds = 0;  // the child is killed (SIGKILL) after this long; 0: no limit
};

// Runs a program (found through PATH unless it has a slash; on Windows a path) and waits for it.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options);

// The argument list of a run of the built quillock.
std::vector<std::string> ToolArgv(const std::vector<std::string>& arguments);
// Runs the built quillock with these arguments.
RunResult RunTool(const std::vector<std::string>& arguments, const RunOptions& options);
// ... with `folder` as its current folder.
RunResult RunTool(const std::vector<std::string>& arguments, const std::string& folder);

// The usual outputs of a run.
RunResult Ok();
RunResult Line(const std::string& text, int status);         // one message line on stdout
RunResult StreamError(const std::string& text, int status);  // text on stderr, no line end

// Status as a parent on Linux sees it: -1 ... -5 arrive as 255 ... 251.
constexpr int Status(int status) {
    return status & 0xff;
}

}  // namespace quillock::test
