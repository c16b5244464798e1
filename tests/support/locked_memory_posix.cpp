/*
 * Takes locked-memory figures from /proc, for this process or for a child held still while it is
 * measured. A file or field that is absent gives -1, which keeps "not known" apart from a true 0.
 * The child is held by a pipe: it reads from one end, and the other stays open and unwritten here
 * until the figure has been taken.
 */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "locked_memory.h"
#include "support_posix.h"

namespace quillock::test {
namespace {

// The value of a "Name:" line of a /proc status file; nothing when it has none.
std::string StatusField(const std::string& status_file, std::string_view name) {
    std::ifstream in(status_file);
    std::string line;
    while (std::getline(in, line)) {
        // The colon must follow the name at once, so a name that merely begins a longer one does
        // not match.
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            return line.substr(name.size() + 1);
        }
    }
    return {};
}

long LockedKibIn(const std::string& status_file) {
    const std::string value = StatusField(status_file, "VmLck");
    // stol skips the blanks in front and stops at the unit, so " 64 kB" gives 64.
    return value.empty() ? -1 : std::stol(value);
}

// Whether a thread of `pid` sleeps in a read of a pipe (the kernel's wait channel pipe_read, or
// anon_pipe_read in later kernels).
bool WaitsInAPipeRead(pid_t pid) {
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "wchan");
        std::string channel;
        std::getline(in, channel);
        if (channel.ends_with("pipe_read")) {
            return true;
        }
    }
    return false;
}

// A child that has ended but is not yet waited for keeps its /proc entry, in state Z, so a missing
// entry alone would not be enough to go by.
bool HasEnded(pid_t pid) {
    const std::string state = StatusField("/proc/" + std::to_string(pid) + "/status", "State");
    return state.empty() || state.find('Z') != std::string::npos;
}

}  // namespace

bool BuildCanLockMemory() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

long LockedMemoryKib() {
    return LockedKibIn("/proc/self/status");
}

long LockedKibOfMappingAt(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream in("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        // A mapping's first line is its range, "begin-end perms ..."; its fields follow.
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            // The end address lies outside: of 1000-3000, 2fff is in and 3000 is not.
            inside = begin <= at && at < end;
        } else if (inside && line.starts_with("Locked:")) {
            return std::stol(line.substr(7));
        }
    }
    return -1;
}

WaitingRun LockedMemoryOfAWaitingRun(const std::vector<std::string>& arguments,
                                     const RunOptions& options) {
    WaitingRun run;
    int ends[2];
    // Close-on-exec matters for the write end: a child that kept its own copy would never see its
    // input end.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return run;
    }
    const pid_t pid = SpawnTool(arguments, options, ends[0]);
    ::close(ends[0]);
    for (int i = 0; pid > 0 && i < 10000 && !HasEnded(pid); ++i) {
        if (WaitsInAPipeRead(pid)) {
            run.waited = true;
            run.locked_kib = LockedKibIn("/proc/" + std::to_string(pid) + "/status");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(ends[1]);
    // The write end has to be closed before this wait, or a child still reading would never
    // finish.
    run.status = pid > 0 ? Wait(pid) : -1;
    return run;
}

}  // namespace quillock::test
