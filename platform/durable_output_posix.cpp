// Linux: an unnamed temporary file (O_TMPFILE) in the target's folder, named by linkat through its
// /proc entry (AT_EMPTY_PATH would need a privilege); where the file system has none, a hidden
// named one, watched by a guard process that removes it if the run dies before naming it. Every
// temporary is locked (flock) for its life, so that only unheld ones are taken for stale.
// Everything relative to a folder descriptor; symbolic links are followed here, one at a time, so
// that each is judged in the folder that holds it and the file written is in the folder where the
// last one led.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "durable_output.h"

namespace quillock::platform {
namespace {

// The named temporary file being written, for the ending handler: a folder descriptor and a name
// in it. Written only while no handler can read it half-made: the folder is cleared before the
// name changes and set after.
char pending_name[NAME_MAX + 1];
volatile std::sig_atomic_t pending_folder = -1;

void SetPendingTemporary(int folder, const std::string& name) {
    pending_folder = -1;
    if (folder < 0 || name.size() >= sizeof pending_name) {
        return;
    }
    std::memcpy(pending_name, name.c_str(), name.size() + 1);
    pending_folder = folder;
}

// The descriptor a path names: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N.
std::optional<int> NamedDescriptor(std::string_view path) {
    constexpr std::pair<std::string_view, int> kStandard[] = {
        {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}};
    for (const auto& [name, fd] : kStandard) {
        if (path == name) {
            return fd;
        }
    }
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!path.starts_with(prefix)) {
            continue;
        }
        const std::string_view digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 9) {
            return std::nullopt;
        }
        int fd = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            fd = fd * 10 + (c - '0');
        }
        return fd;
    }
    return std::nullopt;
}

struct PathParts {
    std::string folder;
    std::string name;
};

// A path split into its folder and its last component; nothing for a path of a folder's form
// ("", "x/", ".", "..").
std::optional<PathParts> Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    PathParts parts;
    if (slash == std::string::npos) {
        parts = {".", path};
    } else {
        parts = {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
    }
    if (!NamesAFile(parts.name)) {
        return std::nullopt;
    }
    return parts;
}

// What a symbolic link in `folder` holds; nothing when it cannot be read.
std::optional<std::string> LinkText(int folder, const std::string& name) {
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Whether a folder is /proc's (or in it), whose links to pipes, sockets and the like name no path:
// only the kernel can follow those.
bool OnProc(int folder) {
    constexpr decltype(statfs::f_type) kProcMagic = 0x9fa0;
    struct statfs info {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == kProcMagic;
}

// A folder, relative to `base` (AT_FDCWD or an open folder).
int OpenFolder(int base, const std::string& path, bool* readable) {
    int fd = ::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *readable = fd >= 0;
    if (fd < 0 && errno == EACCES) {
        // Enough to work in; the folder is then synced through its file system.
        fd = ::openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

// Who else may put names in a folder, and whose names there are to be trusted. In a folder that
// others may write, a name may have been put there by anyone: a symbolic link is followed only if
// it belongs to the caller or to the folder's owner; in a sticky one, the same holds for a FIFO,
// socket, device or regular file that is to be written or replaced. Whatever the kernel's own
// settings say.
struct FolderRules {
    uid_t owner = 0;
    bool others_write = false;  // the folder's group or everyone may write to it
    bool sticky = false;

    explicit FolderRules(const struct stat& folder)
        : owner(folder.st_uid),
          others_write((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0),
          sticky((folder.st_mode & S_ISVTX) != 0) {}
    FolderRules() = default;

    bool Trusts(uid_t uid) const { return uid == ::geteuid() || uid == owner; }
    bool MayFollow(const struct stat& link) const { return !others_write || Trusts(link.st_uid); }
    bool MayWrite(const struct stat& file) const {
        return !(others_write && sticky) || S_ISDIR(file.st_mode) || Trusts(file.st_uid);
    }
};

// The permission bits a new file gets from the umask, read without changing it (other threads may
// be making files).
mode_t NewFileBits() {
    const File status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    const ssize_t got = status ? ::read(static_cast<int>(status.get()), text, sizeof text - 1) : -1;
    if (got > 0) {
        text[got] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:")) {
            return 0666 & ~static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
        }
    }
    const mode_t mask = ::umask(077);  // a short window in which files made are only more private
    ::umask(mask);
    return 0666 & ~mask;
}

// Removes the file `name` in `folder` if no live run holds it: a run holds its temporary file
// locked (flock) for its whole life, and a lock goes with the last descriptor of the file, however
// its process ended. Nothing is removed where the file system keeps no locks, nor anything but a
// regular file of the caller's, nor a file that another name took meanwhile. Async-signal-safe.
void RemoveIfUnheld(int folder, const char* name) {
    struct stat found {};
    if (::fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode) ||
        found.st_uid != ::geteuid()) {
        return;  // nothing but a regular file of the caller's is opened
    }
    // For writing where allowed: an exclusive lock on a network file system needs it.
    constexpr int kHow = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::openat(folder, name, O_RDWR | kHow);
    if (fd < 0 && errno == EACCES) {
        fd = ::openat(folder, name, O_RDONLY | kHow);  // a replacement of a read-only file
    }
    if (fd < 0) {
        return;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
        ::unlinkat(folder, name, 0);
    }
    ::close(fd);
}

// A message to the guard: a hidden name and its ending zero.
constexpr std::size_t kGuardMessage = NAME_MAX + 1;

// The guard of a run's hidden temporary file: a process of its own process group that outlives
// the run. The run tells it each hidden name before it makes a file under it (and an empty name
// once the file has the target's name or is gone); when the run has ended, however it ended, the
// guard's end of the channel closes, and the guard removes the file under the last name, unless
// a live run holds it. Only async-signal-safe calls: the run may have had threads.
[[noreturn]] void Guard(int channel, int folder) {
    char name[kGuardMessage] = {};
    char message[kGuardMessage];
    for (;;) {
        const ssize_t got = ::recv(channel, message, sizeof message, 0);
        if (got > 0) {
            std::memcpy(name, message, static_cast<std::size_t>(got));
            name[kGuardMessage - 1] = '\0';
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    if (name[0] != '\0') {
        RemoveIfUnheld(folder, name);
    }
    ::_exit(0);
}

// The guard's first moments in the child: its own process group (out of reach of the signals a
// terminal sends the run's), the default action for every signal, and nothing of the run's open
// files but the channel (as 0) and the folder (as 1), so that pipes the run writes close when
// the run ends.
[[noreturn]] void BecomeGuard(int channel, int folder) {
    ::setpgid(0, 0);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        ::sigaction(signal_number, &default_action, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int kept_channel = ::fcntl(channel, F_DUPFD, 3);
    const int kept_folder = ::fcntl(folder, F_DUPFD, 3);
    if (kept_channel < 0 || kept_folder < 0 || ::dup2(kept_channel, 0) != 0 ||
        ::dup2(kept_folder, 1) != 1) {
        ::_exit(1);
    }
    if (::close_range(2, ~0U, 0) != 0) {
        for (int fd = 2; fd < 65536; ++fd) {
            ::close(fd);
        }
    }
    Guard(0, 1);
}

// Starts a guard for hidden temporary files in `folder`; the run's end of its channel, or
// nothing when no process can be started (the temporary is then made without a guard).
File StartGuard(int folder) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return File();
    }
    // The guard is a grandchild: its parent ends at once and is waited for here, so the guard is
    // nobody's child to wait for when it ends, and no run keeps an ended one as a zombie. The
    // parent puts it in a group of its own first, so that a kill of the run's group from now on
    // misses it.
    const pid_t child = ::fork();
    if (child == 0) {
        const pid_t guard = ::fork();
        if (guard == 0) {
            BecomeGuard(ends[1], folder);
        }
        if (guard > 0) {
            ::setpgid(guard, guard);
        }
        ::_exit(guard < 0 ? 1 : 0);
    }
    ::close(ends[1]);
    File channel(ends[0]);
    int status = 0;
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return File();
    }
    return channel;
}

void TellGuard(const File& guard, const std::string& name) {
    if (guard && name.size() < kGuardMessage) {
        ::send(static_cast<int>(guard.get()), name.c_str(), name.size() + 1, MSG_NOSIGNAL);
    }
}

}  // namespace

struct OutputPlace::State {
    TargetKind kind = TargetKind::kUnusable;
    File folder;  // the target's folder
    bool folder_readable = false;
    FolderRules rules;        // who may write the folder, and whose names count there
    std::string name;         // the target's name in the folder
    struct stat existing {};  // kRegular, kDevice: the file as found
    File owned;               // what the place opened: a device, or the temporary file
    int fd = -1;              // the file written: owned, or a stream of the process
    OutputAccess access = OutputAccess::kShared;  // what the temporary file is to become
    std::string temporary_name;   // the temporary file's hidden name, while it has one
    File guard;                   // the channel to the guard of hidden temporary files
    bool kernel_follows = false;  // kDevice: a link of /proc's to what has no path (a pipe)

    void Resolve(const std::string& path);
    bool LookAt(int base, const PathParts& parts);
    void Judge(const struct stat& info);
    bool GiveFinalAccess();
    bool TakenByAStranger();
    bool Hold(const std::string& hidden);
    void Forget();
};

// As many links in a row as the kernel follows.
constexpr int kMostLinks = 40;

void OutputPlace::State::Resolve(const std::string& path) {
    if (const std::optional<int> stream = NamedDescriptor(path)) {
        kind = TargetKind::kStream;
        fd = *stream;
        return;
    }
    std::optional<PathParts> parts = Split(path);
    kind = TargetKind::kUnusable;
    // A link's text is read relative to the folder that holds it, which stays open meanwhile: the
    // name is never looked up again, so a link swapped after it was read changes nothing here.
    File base;
    for (int links = 0; parts && links <= kMostLinks; ++links) {
        if (LookAt(base ? static_cast<int>(base.get()) : AT_FDCWD, *parts)) {
            return;
        }
        const std::optional<std::string> text = LinkText(static_cast<int>(folder.get()), name);
        if (text && !text->starts_with('/') && OnProc(static_cast<int>(folder.get()))) {
            kind = TargetKind::kDevice;  // "pipe:[N]", "socket:[N]": the process's own, as it is
            kernel_follows = true;
            return;
        }
        parts = text ? Split(*text) : std::nullopt;
        base = std::move(folder);
    }
    kind = TargetKind::kUnusable;  // a loop, or a link to a path of a folder's form
}

// Opens the folder and looks at the name. True when that tells the kind; false for a symbolic link
// that may be followed.
bool OutputPlace::State::LookAt(int base, const PathParts& parts) {
    kind = TargetKind::kUnusable;
    folder = File(OpenFolder(base, parts.folder, &folder_readable));
    struct stat folder_info {};
    if (!folder || ::fstat(static_cast<int>(folder.get()), &folder_info) != 0) {
        return true;
    }
    rules = FolderRules(folder_info);
    name = parts.name;
    struct stat info {};
    if (::fstatat(static_cast<int>(folder.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        kind = errno == ENOENT ? TargetKind::kNothing : TargetKind::kUnusable;
        return true;
    }
    if (S_ISLNK(info.st_mode)) {
        return !rules.MayFollow(info);  // a stranger's link is not followed: unusable
    }
    Judge(info);
    return true;
}

// What an existing file at the name is, and whether it may be written or replaced.
void OutputPlace::State::Judge(const struct stat& info) {
    existing = info;
    kind = !rules.MayWrite(info)   ? TargetKind::kUnusable
           : S_ISDIR(info.st_mode) ? TargetKind::kFolder
           : S_ISREG(info.st_mode) ? TargetKind::kRegular
                                   : TargetKind::kDevice;
}

OutputPlace::OutputPlace(const std::string& path) : state_(std::make_unique<State>()) {
    state_->Resolve(path);
    kind_ = state_->kind;
    name_ = state_->name;
}

OutputPlace::~OutputPlace() {
    DropTemporary();
}

bool OutputPlace::MayWriteTarget() const {
    return ::faccessat(static_cast<int>(state_->folder.get()), state_->name.c_str(), W_OK,
                       AT_EACCESS) == 0;
}

std::optional<FileIdentity> OutputPlace::TargetIdentity() const {
    const State& s = *state_;
    switch (s.kind) {
        case TargetKind::kStream:
            return IdentityOf(s.fd);
        case TargetKind::kRegular:
        case TargetKind::kDevice:
            break;
        default:
            return std::nullopt;
    }
    struct stat info = s.existing;
    // A device reached through a link that the kernel follows (one of /proc's, to a pipe) was
    // not looked at itself: what the link leads to is.
    if (s.kernel_follows &&
        ::fstatat(static_cast<int>(s.folder.get()), s.name.c_str(), &info, 0) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

namespace {

// A device or FIFO found at `name`, opened without waiting (a FIFO that nobody reads refuses at
// once) and then made blocking; nothing unless it is still the file that was judged (`judged`
// nothing: a link of /proc's, followed by the kernel).
File OpenDevice(int folder, const std::string& name, const struct stat* judged) {
    const int follow = judged != nullptr ? O_NOFOLLOW : 0;
    File device(
        ::openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | follow));
    struct stat info {};
    const int fd = static_cast<int>(device.get());
    if (!device || ::fstat(fd, &info) != 0 ||
        (judged != nullptr && (info.st_dev != judged->st_dev || info.st_ino != judged->st_ino))) {
        return File();
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return File();
    }
    return device;
}

}  // namespace

NativeHandle OutputPlace::OpenAsItIs() {
    State& s = *state_;
    if (s.kind == TargetKind::kDevice) {
        s.owned = OpenDevice(static_cast<int>(s.folder.get()), s.name,
                             s.kernel_follows ? nullptr : &s.existing);
        s.fd = static_cast<int>(s.owned.get());
    }
    struct stat info {};
    if (s.fd < 0 || ::fstat(s.fd, &info) != 0) {
        return kNoHandle;
    }
    as_it_is_durable_ = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
    return s.fd;
}

// Just before the temporary file takes the target's name, it gets the permissions of `access`,
// having been the caller's alone (0600) until then. A replacement keeps the old file's owner only
// where the caller may give it (root, in a folder nobody else may write), and its bits (without
// set-id bits when the owner changes); a private file belongs to the caller, at most 0600.
bool OutputPlace::State::GiveFinalAccess() {
    const bool private_file = access == OutputAccess::kPrivate;
    if (kind != TargetKind::kRegular) {
        return private_file || ::fchmod(fd, NewFileBits()) == 0;
    }
    const bool keeps_owner = !private_file && !rules.others_write;
    if (keeps_owner && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // Not allowed unless the caller is root; the file stays the caller's.
    }
    const mode_t bits = existing.st_mode & (private_file ? 0600 : keeps_owner ? 07777 : 0777);
    return ::fchmod(fd, bits) == 0;
}

// Whether a file that appeared at the target's name while the output was written belongs to
// someone whose file may not be replaced there.
bool OutputPlace::State::TakenByAStranger() {
    struct stat info {};
    return ::fstatat(static_cast<int>(folder.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           !rules.MayWrite(info);
}

Step OutputPlace::CreateUnnamed(OutputAccess access) {
    State& s = *state_;
    s.owned = File(
        ::openat(static_cast<int>(s.folder.get()), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!s.owned) {
        // File systems without O_TMPFILE refuse it with one of these.
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? Step::kUnsupported
                                                                         : Step::kFailed;
    }
    // Held, so that the hidden name it gets while it replaces a file is never taken for stale.
    ::flock(static_cast<int>(s.owned.get()), LOCK_EX | LOCK_NB);
    s.fd = static_cast<int>(s.owned.get());
    s.access = access;
    // The umask may have taken bits away, never added any: exactly 0600.
    return ::fchmod(s.fd, 0600) == 0 ? Step::kDone : Step::kFailed;
}

// The hidden file just made is locked for its life (where the file system keeps no locks, it
// stays unlocked, and no run takes such a file for stale). A run that removes stale files may
// have locked it first, finding it unheld, and removed it; then the name no longer shows the file
// made here, and it counts as taken.
bool OutputPlace::State::Hold(const std::string& hidden) {
    const int dir = static_cast<int>(folder.get());
    const int file = static_cast<int>(owned.get());
    struct stat made {};
    struct stat named {};
    while (::flock(file, LOCK_EX) != 0 && errno == EINTR) {
    }
    return ::fstat(file, &made) == 0 &&
           ::fstatat(dir, hidden.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == made.st_dev && named.st_ino == made.st_ino;
}

Step OutputPlace::CreateHidden(const std::string& hidden, OutputAccess access) {
    State& s = *state_;
    const int dir = static_cast<int>(s.folder.get());
    if (!s.guard) {
        s.guard = StartGuard(dir);
    }
    // The guard knows the name before there is a file under it: a kill from here on leaves
    // nothing.
    TellGuard(s.guard, hidden);
    s.owned = File(
        ::openat(dir, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    const Step step = !s.owned         ? (errno == EEXIST ? Step::kTaken : Step::kFailed)
                      : s.Hold(hidden) ? Step::kDone
                                       : Step::kTaken;
    if (step != Step::kDone) {
        s.owned.Close();
        TellGuard(s.guard, "");  // nothing of this run's is under that name
        return step;
    }
    s.temporary_name = hidden;
    SetPendingTemporary(dir, hidden);
    s.fd = static_cast<int>(s.owned.get());
    s.access = access;
    return ::fchmod(s.fd, 0600) == 0 ? Step::kDone : Step::kFailed;
}

void OutputPlace::RemoveStaleTemporaries() {
    const State& s = *state_;
    const int folder = static_cast<int>(s.folder.get());
    // A folder that cannot be listed keeps what it holds.
    const int listed =
        s.folder_readable ? ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* const listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        if (IsHiddenNameFor(entry->d_name, s.name)) {
            stale.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    for (const std::string& name : stale) {
        RemoveIfUnheld(folder, name.c_str());
    }
}

NativeHandle OutputPlace::temporary() const {
    return state_->owned ? state_->owned.get() : kNoHandle;
}

void OutputPlace::StartWriteback(std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(state_->fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

bool SyncFile(NativeHandle handle) {
    return ::fsync(static_cast<int>(handle)) == 0;
}

namespace {

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::optional<FileIdentity> OutputPlace::TemporaryIdentity() const {
    struct stat info {};
    if (::fstat(state_->fd, &info) != 0) {
        return std::nullopt;
    }
    return IdentityOf(info);
}

// The temporary file has the target's name now: its hidden name is gone.
void OutputPlace::State::Forget() {
    temporary_name.clear();
    SetPendingTemporary(-1, "");
    TellGuard(guard, "");
}

Step OutputPlace::NameNew() {
    State& s = *state_;
    const int dir = static_cast<int>(s.folder.get());
    if (!s.GiveFinalAccess()) {
        return Step::kFailed;
    }
    if (!s.temporary_name.empty()) {
        if (::renameat2(dir, s.temporary_name.c_str(), dir, s.name.c_str(), RENAME_NOREPLACE) !=
            0) {
            return errno == EEXIST   ? Step::kTaken
                   : errno == EINVAL ? Step::kUnsupported
                                     : Step::kFailed;
        }
        s.Forget();
        return Step::kDone;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(s.fd);
    if (::linkat(AT_FDCWD, self.c_str(), dir, s.name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return errno == EEXIST ? Step::kTaken : Step::kFailed;
    }
    return Step::kDone;
}

namespace {

// The two steps that put an unnamed file in place of an existing one: a hidden name, then the
// rename over the target. Between them a kill would leave the hidden name behind, so they run in
// a child process of their own process group, which finishes them whatever happens to its parent
// (or its parent's group) meanwhile. Only async-signal-safe calls in the child: the parent may
// have had threads. 0 when done, 2 when the hidden name was taken, 1 on another failure.
int LinkAndRenameOver(const char* self, int folder, const char* hidden, const char* name) {
    if (::linkat(AT_FDCWD, self, folder, hidden, AT_SYMLINK_FOLLOW) != 0) {
        return errno == EEXIST ? 2 : 1;
    }
    if (::renameat(folder, hidden, folder, name) != 0) {
        ::unlinkat(folder, hidden, 0);
        return 1;
    }
    return 0;
}

int LinkAndRenameOverInAChild(const char* self, int folder, const char* hidden, const char* name) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::_exit(LinkAndRenameOver(self, folder, hidden, name));
    }
    if (child < 0) {
        return LinkAndRenameOver(self, folder, hidden, name);  // the steps, with their window
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return 1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

Step OutputPlace::Replace(const std::string& hidden) {
    State& s = *state_;
    const int dir = static_cast<int>(s.folder.get());
    if (s.TakenByAStranger() || !s.GiveFinalAccess()) {
        return Step::kFailed;
    }
    if (!s.temporary_name.empty()) {
        if (::renameat(dir, s.temporary_name.c_str(), dir, s.name.c_str()) != 0) {
            return Step::kFailed;
        }
        s.Forget();
        return Step::kDone;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(s.fd);
    const int result = LinkAndRenameOverInAChild(self.c_str(), dir, hidden.c_str(), s.name.c_str());
    return result == 0 ? Step::kDone : result == 2 ? Step::kTaken : Step::kFailed;
}

bool OutputPlace::CloseOutput() {
    state_->fd = -1;
    return state_->owned.Close();
}

bool OutputPlace::SyncFolder() {
    const State& s = *state_;
    // A folder that could not be opened for reading cannot be synced on its own; syncing its
    // whole file system covers it.
    return s.folder_readable ? ::fsync(static_cast<int>(s.folder.get())) == 0 : ::syncfs(s.fd) == 0;
}

void OutputPlace::RemoveTargetIfItIs(const FileIdentity& own) {
    const int folder = static_cast<int>(state_->folder.get());
    struct stat info {};
    if (::fstatat(folder, state_->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityOf(info) == own) {
        ::unlinkat(folder, state_->name.c_str(), 0);
    }
}

void OutputPlace::DropTemporary() {
    State& s = *state_;
    s.owned.Close();
    s.fd = -1;
    if (!s.temporary_name.empty()) {
        ::unlinkat(static_cast<int>(s.folder.get()), s.temporary_name.c_str(), 0);
        s.Forget();
    }
}

void DropPendingTemporary() {
    if (pending_folder >= 0) {
        ::unlinkat(pending_folder, pending_name, 0);  // async-signal-safe
    }
}

}  // namespace quillock::platform
