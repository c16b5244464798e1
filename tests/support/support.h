// Test helpers: temporary folders, whole-file access and black-box runs of the built program.
#pragma once

#include <sys/stat.h>

#include <cstddef>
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

std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
mode_t Mode(const std::string& path);  // permission bits of the file
std::string RandomBytes(std::size_t count);
std::string Hex(const std::string& bytes);

struct RunResult {
    int status = -1;  // exit status 0-255, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error

    bool operator==(const RunResult&) const = default;
};
void PrintTo(const RunResult& result, std::ostream* os);

struct RunOptions {
    std::string folder;                            // current folder of the child; empty: unchanged
    std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE; SIGXFSZ left as it is
    std::optional<unsigned long> core_size_limit;  // RLIMIT_CORE (up to the hard limit); else 0
    std::string input;                             // standard input
    int input_fd = 0;  // the child's descriptor that carries `input`; standard input is then empty
    std::vector<std::string> environment;  // NAME=value entries that add to or replace the caller's
    bool unprivileged = false;             // as root: run as the user and group nobody (the built
                                           // program from a copy that nobody can reach)
    std::string output_file;  // standard output appended to this file instead of captured
    int timeout_seconds = 0;  // the child is killed (SIGKILL) after this long; 0: no limit
};

// Runs a program (found through PATH unless it has a slash) and waits for it.
RunResult Run(const std::vector<std::string>& argv, const RunOptions& options);

// Runs the built quillock with these arguments.
RunResult RunTool(const std::vector<std::string>& arguments, const RunOptions& options);
// ... with `folder` as its current folder.
RunResult RunTool(const std::vector<std::string>& arguments, const std::string& folder);

// Starts the built quillock without waiting; its output goes to /dev/null. Returns the pid.
pid_t SpawnTool(const std::vector<std::string>& arguments, const std::string& folder);
// Starts a program with `options` (`input` and `input_fd` aside) and the caller's descriptor
// `input` as its standard input, without waiting; its output goes to /dev/null. Returns the pid.
pid_t Spawn(const std::vector<std::string>& argv, const RunOptions& options, int input);
pid_t SpawnTool(const std::vector<std::string>& arguments, const RunOptions& options, int input);
// Waits for a spawned child: exit status 0-255, or 128 + signal number.
int Wait(pid_t pid);
// ... and returns the raw wait status (for WCOREDUMP and friends); -1 when there is none.
int WaitStatus(pid_t pid);
// How many bytes a running process has written so far (wchar); -1 once it is gone.
long long WrittenBytes(pid_t pid);

// The user and group nobody, for runs without privileges.
uid_t NobodyUid();
gid_t NobodyGid();

// The usual outputs of a run.
RunResult Ok();
RunResult Line(const std::string& text, int status);         // one message line on stdout
RunResult StreamError(const std::string& text, int status);  // text on stderr, no line end

// Status as a parent on Linux sees it: -1 ... -5 arrive as 255 ... 251.
constexpr int Status(int status) {
    return status & 0xff;
}

}  // namespace quillock::test
