// The test helpers' POSIX side: folders, file modes, and running programs with fork and exec.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runs.h"
#include "support.h"
#include "support_posix.h"

namespace quillock::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quillock-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

mode_t Mode(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

namespace {

// Reads both pipes until they close. With a timeout, the child is killed (SIGKILL) when it has
// not closed them by then; it is not reaped yet, so its pid is still its own.
void Drain(int out_fd, int err_fd, RunResult& result, pid_t pid, int timeout_seconds) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (open_count > 0) {
        int wait_ms = -1;
        if (timeout_seconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<long long>(left.count(), 0));
        }
        const int ready = ::poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            timeout_seconds = 0;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// Only root has privileges to drop here; anyone else already runs without them.
bool DropPrivileges() {
    if (::geteuid() != 0) {
        return true;
    }
    const gid_t gid = NobodyGid();
    const uid_t uid = NobodyUid();
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// The argument array for exec: pointers into `argv`, ended by a null pointer.
std::vector<char*> ExecArguments(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    return args;
}

// The caller's environment with `extra` NAME=value entries added or put in place of their names.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    const auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string kept(*entry);
        if (std::none_of(extra.begin(), extra.end(),
                         [&](const std::string& e) { return name(e) == name(kept); })) {
            entries.push_back(kept);
        }
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// In the child, before exec: the folder and the limits of `options`. False when it cannot be
// entered.
bool SetUpChild(const RunOptions& options) {
    if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) {
        return false;
    }
    if (options.file_size_limit) {
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.locked_memory_limit) {
        const rlimit limit{*options.locked_memory_limit, *options.locked_memory_limit};
        ::setrlimit(RLIMIT_MEMLOCK, &limit);
        // Root passes the limit by a capability; after exec it has only what the bounding set
        // keeps.
        ::prctl(PR_CAPBSET_DROP, CAP_IPC_LOCK, 0, 0, 0);
    }
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    // Signals that dump core (SIGQUIT, SIGXCPU) must not leave a core file in the test's folder,
    // unless a test asks for a core limit.
    core.rlim_cur = std::min<rlim_t>(options.core_size_limit.value_or(0), core.rlim_max);
    ::setrlimit(RLIMIT_CORE, &core);
    return !options.unprivileged || DropPrivileges();
}

// A copy of the built program in a folder of its own under the system's temporary folder,
// searchable by anyone: the build folder may lie inside a private one that a run without
// privileges cannot reach, and its folders are not the tests' to open up. Made by the first run
// that needs it, removed with its folder as the test program ends.
class ReachableTool {
  public:
    ReachableTool() : path_(folder_ / "quillock") {
        std::error_code error;
        fs::permissions(folder_.path(), fs::perms(0755), error);
        if (!error) {
            fs::copy_file(QUILLOCK_BINARY, path_, error);
        }
        if (!error) {
            fs::permissions(path_, fs::perms(0755), error);
        }
        if (error) {
            std::abort();  // the rows as nobody could not run at all
        }
    }

    const std::string& path() const { return path_; }

  private:
    TempDir folder_;
    std::string path_;
};

// The argument list a run execs: as root without privileges, a run of the built program starts
// the copy that nobody can reach.
std::vector<char*> ExecArgumentsFor(std::vector<std::string>& argv, const RunOptions& options) {
    if (options.unprivileged && ::geteuid() == 0 && !argv.empty() && argv[0] == QUILLOCK_BINARY) {
        static const ReachableTool copy;
        argv[0] = copy.path();
    }
    return ExecArguments(argv);
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    int in_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(in_pipe, O_CLOEXEC) != 0) {
        return {};
    }
    std::vector<std::string> program = argv;
    std::vector<char*> args = ExecArgumentsFor(program, options);
    std::vector<std::string> extra = options.environment;
    if (!options.input_variable.empty()) {
        extra.push_back(options.input_variable + "=" + std::to_string(options.input_fd));
    }
    const std::vector<std::string> environment = ChildEnvironment(extra);
    std::vector<char*> env = ExecArguments(environment);
    const int null = options.input_fd == 0 ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output_file = options.output_file.empty() ? -1
                                                        : ::open(options.output_file.c_str(),
                                                                 O_WRONLY | O_APPEND | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output_file >= 0 ? output_file : out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        if (options.input_fd == 0) {
            ::dup2(in_pipe[0], 0);
        } else {
            ::dup2(null, 0);
            if (in_pipe[0] == options.input_fd) {
                ::fcntl(in_pipe[0], F_SETFD, 0);  // already in place: just keep it across exec
            } else {
                ::dup2(in_pipe[0], options.input_fd);
            }
        }
        if (!SetUpChild(options)) {
            ::_exit(126);
        }
        ::execvpe(args[0], args.data(), env.data());
        ::_exit(127);
    }
    if (null >= 0) {
        ::close(null);
    }
    if (output_file >= 0) {
        ::close(output_file);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (!options.input.empty()) {
        ::signal(SIGPIPE, SIG_IGN);
        [[maybe_unused]] const ssize_t ignored =
            ::write(in_pipe[1], options.input.data(), options.input.size());
    }
    ::close(in_pipe[1]);

    RunResult result;
    Drain(out_pipe[0], err_pipe[0], result, pid, options.timeout_seconds);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

pid_t Spawn(const std::vector<std::string>& argv, const RunOptions& options, int input) {
    std::vector<std::string> program = argv;
    std::vector<char*> args = ExecArgumentsFor(program, options);
    const std::vector<std::string> environment = ChildEnvironment(options.environment);
    std::vector<char*> env = ExecArguments(environment);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(input, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (!SetUpChild(options)) {
            ::_exit(127);
        }
        ::execvpe(args[0], args.data(), env.data());
        ::_exit(127);
    }
    return pid;
}

pid_t SpawnTool(const std::vector<std::string>& arguments, const RunOptions& options, int input) {
    return Spawn(ToolArgv(arguments), options, input);
}

pid_t SpawnTool(const std::vector<std::string>& arguments, const std::string& folder) {
    RunOptions options;
    options.folder = folder;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = SpawnTool(arguments, options, null);
    ::close(null);
    return pid;
}

int WaitStatus(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid ? status : -1;
}

int Wait(pid_t pid) {
    const int status = WaitStatus(pid);
    if (status == -1) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool AdoptOrphans() {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

void WaitForAllChildren() {
    for (;;) {
        const pid_t reaped = ::waitpid(-1, nullptr, 0);
        if (reaped < 0 && errno != EINTR) {
            return;  // ECHILD: none left
        }
    }
}

long long WrittenBytes(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") {
            return value;
        }
    }
    return -1;
}

uid_t NobodyUid() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

gid_t NobodyGid() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_gid : 65534;
}

std::vector<std::string> AsAccount(uid_t uid, std::vector<std::string> argv) {
    static const ReachableTool copy;
    if (!argv.empty() && argv[0] == QUILLOCK_BINARY) {
        argv[0] = copy.path();
    }
    const std::string id = std::to_string(uid);
    argv.insert(argv.begin(),
                {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    return argv;
}

std::string WhyNoOtherAccounts() {
    if (::geteuid() != 0) {
        return "runs as other accounts need root";
    }
    if (Run({"setpriv", "--reuid=2001", "--regid=2001", "--clear-groups", "--", "true"}, {})
            .status != 0) {
        return "setpriv cannot start a run as another account here";
    }
    return "";
}

mode_t SetUmask(mode_t mask) {
    return ::umask(mask);
}

bool HasPermissionBits() {
    return true;
}

bool HasResourceLimits() {
    return true;
}

bool ArgumentsAreBytes() {
    return true;
}

bool HasUnnamedTemporaries() {
    return true;
}

bool OnLinux() {
    return true;
}

bool CanRunLinuxPrograms() {
    return true;
}

}  // namespace quillock::test
