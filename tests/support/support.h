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
// Whether files have POSIX permission bits: Windows has none, and rows about them hold only where
// they exist.
bool HasPermissionBits();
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
    std::string input;                             // standard input
    int input_fd = 0;  // POSIX: the child's descriptor that carries `input`; stdin is then empty
    std::vector<std::string> environment;  // NAME=value entries that add to or replace the caller's
    bool unprivileged = false;             // POSIX, as root: run as the user and group nobody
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
