// Linux: an unnamed temporary file (O_TMPFILE) in the target's folder, named by linkat through its
// /proc entry (AT_EMPTY_PATH would need a privilege); everything relative to a folder descriptor.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "durable_output.h"
#include "random.h"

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
    if (parts.name.empty() || parts.name == "." || parts.name == "..") {
        return std::nullopt;
    }
    return parts;
}

// The path the kernel knows for an open descriptor; nothing for objects without one (a pipe).
std::optional<std::string> PathOf(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') {
        return std::nullopt;
    }
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// A hidden name beside the target: ".<name>.<random>.tmp", within NAME_MAX. A name, not a secret:
// the draw need not be uniform.
std::string HiddenNameFor(const std::string& name) {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[10] = {};
    const bool drawn = SystemRandomBytes(random, sizeof random);
    std::string hidden = ".";
    hidden.append(name, 0, 200).append(".");
    for (std::size_t i = 0; i < sizeof random; ++i) {
        hidden.push_back(kAlphabet[(drawn ? random[i] : i) % kAlphabet.size()]);
    }
    return hidden.append(".tmp");
}

int OpenFolder(const std::string& path, bool* readable) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *readable = fd >= 0;
    if (fd < 0 && errno == EACCES) {
        // Enough to work in; the folder is then synced through its file system.
        fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

}  // namespace

struct OutputPlace::State {
    TargetKind kind = TargetKind::kUnusable;
    File folder;  // the target's folder
    bool folder_readable = false;
    std::string name;         // the target's name in the folder
    struct stat existing {};  // kRegular: the file as found
    struct stat own {};       // the temporary file, as it was when its naming began
    File owned;               // what the place opened: a device, or the temporary file
    int fd = -1;              // the file written: owned, or a stream of the process
    bool as_it_is_durable = false;
    std::string temporary_name;  // the temporary file's hidden name, while it has one
    struct stat placeholder {};  // what was created for a dangling link, once made

    void Resolve(const std::string& path);
    bool LookAt(const PathParts& parts);
    std::optional<PathParts> FollowLink();
    Naming RenameNamed();
    Naming ReplaceUnnamed();
};

void OutputPlace::State::Resolve(const std::string& path) {
    if (const std::optional<int> stream = NamedDescriptor(path)) {
        kind = TargetKind::kStream;
        fd = *stream;
        return;
    }
    const std::optional<PathParts> parts = Split(path);
    if (!parts) {
        kind = TargetKind::kUnusable;
        return;
    }
    if (LookAt(*parts)) {
        return;
    }
    // The kernel resolves a whole chain of links at once; a link again in its answer means that
    // something moved under us.
    const std::optional<PathParts> real = FollowLink();
    if (real && !LookAt(*real)) {
        kind = TargetKind::kUnusable;
    }
}

// Opens the folder and looks at the name. True when that tells the kind; false for a symbolic link.
bool OutputPlace::State::LookAt(const PathParts& parts) {
    kind = TargetKind::kUnusable;
    folder = File(OpenFolder(parts.folder, &folder_readable));
    if (!folder) {
        return true;
    }
    name = parts.name;
    struct stat info {};
    const int dir = static_cast<int>(folder.get());
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        kind = errno == ENOENT ? TargetKind::kNothing : TargetKind::kUnusable;
        return true;
    }
    if (placeholder.st_ino != 0) {
        // The placeholder made for a dangling link, and nothing else, is removed.
        const bool ours = info.st_ino == placeholder.st_ino && info.st_dev == placeholder.st_dev;
        kind = ours && ::unlinkat(dir, name.c_str(), 0) == 0 ? TargetKind::kNothing
                                                             : TargetKind::kUnusable;
        return true;
    }
    if (S_ISLNK(info.st_mode)) {
        return false;
    }
    kind = S_ISDIR(info.st_mode)   ? TargetKind::kFolder
           : S_ISREG(info.st_mode) ? TargetKind::kRegular
                                   : TargetKind::kDevice;
    existing = info;
    return true;
}

// The kernel follows the link at the name, with its own checks, and tells where it led. Nothing
// when the place's kind is then known (a device behind the link, or an unusable link).
std::optional<PathParts> OutputPlace::State::FollowLink() {
    const int dir = static_cast<int>(folder.get());
    const File target(::openat(dir, name.c_str(), O_PATH | O_CLOEXEC));
    std::optional<std::string> real;
    kind = TargetKind::kUnusable;
    if (target) {
        struct stat info {};
        if (::fstat(static_cast<int>(target.get()), &info) != 0) {
            return std::nullopt;
        }
        if (!S_ISREG(info.st_mode)) {
            // A device or a pipe behind the link: opened through the link, written as it is. A
            // folder is refused when it is opened for writing.
            kind = TargetKind::kDevice;
            return std::nullopt;
        }
        real = PathOf(static_cast<int>(target.get()));
    } else if (errno == ENOENT) {
        // A dangling link: the kernel creates its target, which tells where that is; the empty
        // placeholder goes at once, and the output is made there like any new file.
        const File created(
            ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
        if (!created || ::fstat(static_cast<int>(created.get()), &placeholder) != 0) {
            return std::nullopt;
        }
        real = PathOf(static_cast<int>(created.get()));
    }
    return real ? Split(*real) : std::nullopt;
}

OutputPlace::OutputPlace(const std::string& path) : state_(std::make_unique<State>()) {
    state_->Resolve(path);
}

OutputPlace::~OutputPlace() {
    DropTemporary();
}

TargetKind OutputPlace::kind() const {
    return state_->kind;
}

bool OutputPlace::MayWriteTarget() const {
    return ::faccessat(static_cast<int>(state_->folder.get()), state_->name.c_str(), W_OK,
                       AT_EACCESS) == 0;
}

NativeHandle OutputPlace::OpenAsItIs() {
    State& s = *state_;
    if (s.kind == TargetKind::kDevice) {
        s.owned = File(::openat(static_cast<int>(s.folder.get()), s.name.c_str(),
                                O_WRONLY | O_CLOEXEC | O_NOCTTY));
        s.fd = static_cast<int>(s.owned.get());
    }
    struct stat info {};
    if (s.fd < 0 || ::fstat(s.fd, &info) != 0) {
        return kNoHandle;
    }
    s.as_it_is_durable = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
    return s.fd;
}

bool OutputPlace::AsItIsDurable() const {
    return state_->as_it_is_durable;
}

namespace {

// A hidden named file in `folder`, made anew: nothing is opened that was there.
File OpenNamedTemporary(int folder, const std::string& target, mode_t mode, std::string* name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = HiddenNameFor(target);
        File file(::openat(folder, name->c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (file) {
            SetPendingTemporary(folder, *name);
            return file;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    name->clear();
    return File();
}

}  // namespace

NativeHandle OutputPlace::CreateTemporary(OutputAccess access, TemporaryKind kind) {
    State& s = *state_;
    const int dir = static_cast<int>(s.folder.get());
    const mode_t mode = access == OutputAccess::kPrivate ? 0600 : 0666;
    if (kind == TemporaryKind::kUnnamed) {
        s.owned = File(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        // File systems without O_TMPFILE refuse it with one of these.
        if (!s.owned && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return kNoHandle;
        }
    }
    if (!s.owned) {
        s.owned = OpenNamedTemporary(dir, s.name, mode, &s.temporary_name);
    }
    s.fd = static_cast<int>(s.owned.get());
    if (!s.owned) {
        return kNoHandle;
    }
    bool permitted = true;
    if (s.kind == TargetKind::kRegular) {
        // The owner where allowed (not for other users' files); the permission bits always, a key
        // file's never past 0600.
        if (::fchown(s.fd, s.existing.st_uid, s.existing.st_gid) != 0) {
            // Not allowed for other users' files; the bits below still hold.
        }
        const mode_t bits = s.existing.st_mode & (access == OutputAccess::kPrivate ? 0600 : 07777);
        permitted = ::fchmod(s.fd, bits) == 0;
    } else if (access == OutputAccess::kPrivate) {
        // The umask may have taken bits away, never added any: exactly 0600.
        permitted = ::fchmod(s.fd, 0600) == 0;
    }
    return permitted ? s.fd : kNoHandle;
}

void OutputPlace::StartWriteback(std::uint64_t offset, std::uint64_t length) {
    ::sync_file_range(state_->fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

bool SyncFile(NativeHandle handle) {
    return ::fsync(static_cast<int>(handle)) == 0;
}

// A named temporary file takes the target's name by a rename: a new target only where nothing
// appeared meanwhile (where the file system can tell), an existing one replaced.
Naming OutputPlace::State::RenameNamed() {
    const int dir = static_cast<int>(folder.get());
    bool replaced = kind == TargetKind::kRegular;
    if (!replaced &&
        ::renameat2(dir, temporary_name.c_str(), dir, name.c_str(), RENAME_NOREPLACE) == 0) {
        temporary_name.clear();
        SetPendingTemporary(-1, "");
        return Naming::kNew;
    }
    if (!replaced && errno != EEXIST && errno != EINVAL) {
        return Naming::kNotNamed;
    }
    replaced = replaced || errno == EEXIST;
    if (::renameat(dir, temporary_name.c_str(), dir, name.c_str()) != 0) {
        return Naming::kNotNamed;
    }
    temporary_name.clear();
    SetPendingTemporary(-1, "");
    return replaced ? Naming::kReplaced : Naming::kNew;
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

Naming OutputPlace::State::ReplaceUnnamed() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string hidden = HiddenNameFor(name);
        const int result = LinkAndRenameOverInAChild(self.c_str(), static_cast<int>(folder.get()),
                                                     hidden.c_str(), name.c_str());
        if (result != 2) {
            return result == 0 ? Naming::kReplaced : Naming::kNotNamed;
        }
    }
    return Naming::kNotNamed;
}

Naming OutputPlace::NameTemporary() {
    State& s = *state_;
    if (::fstat(s.fd, &s.own) != 0) {
        return Naming::kNotNamed;
    }
    if (!s.temporary_name.empty()) {
        return s.RenameNamed();
    }
    if (s.kind == TargetKind::kNothing) {
        // A new target gets its name directly, never over a file that appeared meanwhile.
        const std::string self = "/proc/self/fd/" + std::to_string(s.fd);
        if (::linkat(AT_FDCWD, self.c_str(), static_cast<int>(s.folder.get()), s.name.c_str(),
                     AT_SYMLINK_FOLLOW) == 0) {
            return Naming::kNew;
        }
        if (errno != EEXIST) {
            return Naming::kNotNamed;
        }
    }
    return s.ReplaceUnnamed();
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

void OutputPlace::UnnameNew() {
    const State& s = *state_;
    const int dir = static_cast<int>(s.folder.get());
    struct stat named {};
    if (::fstatat(dir, s.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == s.own.st_dev && named.st_ino == s.own.st_ino) {
        ::unlinkat(dir, s.name.c_str(), 0);
    }
}

void OutputPlace::DropTemporary() {
    State& s = *state_;
    s.owned.Close();
    s.fd = -1;
    if (!s.temporary_name.empty()) {
        ::unlinkat(static_cast<int>(s.folder.get()), s.temporary_name.c_str(), 0);
        s.temporary_name.clear();
        SetPendingTemporary(-1, "");
    }
}

void DropPendingTemporary() {
    if (pending_folder >= 0) {
        ::unlinkat(pending_folder, pending_name, 0);  // async-signal-safe
    }
}

}  // namespace quillock::platform
