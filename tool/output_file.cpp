#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "ending_signals.h"
#include "random.h"

namespace quillock {

namespace {

// Finished output is handed to the disk in steps of this size while the job runs, so the sync at
// the end has little left to do.
constexpr off_t kWritebackStep = 8 << 20;

// The named temporary file being written, for the signal handler: a folder descriptor and a name
// in it. Written only while no handler can read it half-made: the flag is cleared before the
// name changes and set after.
char pending_name[NAME_MAX + 1];
volatile sig_atomic_t pending_folder = -1;

void SetPendingTemporary(int folder, const std::string& name) {
    pending_folder = -1;
    if (folder < 0 || name.size() >= sizeof pending_name) {
        return;
    }
    std::memcpy(pending_name, name.c_str(), name.size() + 1);
    pending_folder = folder;
}

extern "C" void RemovePendingAndEnd(int signal_number) {
    if (pending_folder >= 0) {
        ::unlinkat(pending_folder, pending_name, 0);  // async-signal-safe
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// The descriptor a path names, for /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N.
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

// A path split into its folder part and its last component.
struct PathParts {
    std::string folder;
    std::string name;
};

// Nothing for a path that names a folder by its form ("", "x/", ".", "..").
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

std::string RandomSuffix() {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    RandomSource source;
    std::string suffix;
    for (int i = 0; i < 10; ++i) {
        const std::optional<int> index = source.Between(0, kAlphabet.size() - 1);
        suffix.push_back(kAlphabet[index ? *index : i]);
    }
    return suffix;
}

// A hidden name beside the target: ".<name>.<random>.tmp", within NAME_MAX.
std::string HiddenNameFor(const std::string& name) {
    std::string hidden = ".";
    hidden.append(name, 0, 200).append(".").append(RandomSuffix()).append(".tmp");
    return hidden;
}

}  // namespace

void InstallOutputSignalHandlers() {
    // A file size limit then fails the write, which the job reports, instead of killing the run
    // with its output half made.
    ::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = &RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : kEndingSignals) {
        struct sigaction previous {};
        // A signal the caller chose to ignore (nohup, say) stays ignored.
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal_number, &action, nullptr);
    }
}

OutputFile::OutputFile(const std::string& path, Access access, Temporary temporary) {
    failed_ = !Resolve(path, access, temporary);
    if (failed_) {
        Abandon();
    }
}

OutputFile::~OutputFile() {
    if (!committed_) {
        Abandon();
    }
}

bool OutputFile::Resolve(const std::string& path, Access access, Temporary temporary) {
    if (const std::optional<int> fd = NamedDescriptor(path)) {
        // Written through as it is: its position, its mode and what it held stay.
        const int flags = ::fcntl(*fd, F_GETFL);
        struct stat info {};
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(*fd, &info) != 0) {
            return false;
        }
        fd_ = *fd;
        durable_ = S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
        return true;
    }

    std::optional<PathParts> parts = Split(path);
    if (!parts) {
        return false;
    }
    struct stat placeholder {};  // the target a dangling link was given, once made
    for (int hop = 0;; ++hop) {
        // The folder is opened once and everything else happens relative to it.
        folder_ = UniqueFd(::open(parts->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        folder_readable_ = static_cast<bool>(folder_);
        if (!folder_ && errno == EACCES) {
            folder_ = UniqueFd(::open(parts->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        if (!folder_) {
            return false;
        }
        name_ = parts->name;
        struct stat info {};
        if (::fstatat(folder_.get(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT && StartReplacement(access, temporary, nullptr);
        }
        if (placeholder.st_ino != 0) {
            // The placeholder made for a dangling link, and nothing else, is removed.
            if (info.st_ino != placeholder.st_ino || info.st_dev != placeholder.st_dev ||
                ::unlinkat(folder_.get(), name_.c_str(), 0) != 0) {
                return false;
            }
            return StartReplacement(access, temporary, nullptr);
        }
        if (S_ISDIR(info.st_mode)) {
            return false;
        }
        if (S_ISREG(info.st_mode)) {
            return StartReplacement(access, temporary, &info);
        }
        if (!S_ISLNK(info.st_mode)) {
            // A device, a FIFO or a socket: it cannot be replaced, so it is written as it is.
            owned_fd_ =
                UniqueFd(::openat(folder_.get(), name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
            fd_ = owned_fd_.get();
            durable_ = S_ISBLK(info.st_mode);
            return static_cast<bool>(owned_fd_);
        }
        if (hop > 0) {
            return false;  // the kernel's answer was a link again: something moved under us
        }

        // A symbolic link: the kernel follows it, with its own checks, and tells where it led.
        const UniqueFd target(::openat(folder_.get(), name_.c_str(), O_PATH | O_CLOEXEC));
        std::optional<std::string> real;
        if (target) {
            if (::fstat(target.get(), &info) != 0) {
                return false;
            }
            if (!S_ISREG(info.st_mode)) {
                // A device or a pipe behind the link: opened through the link, written as it is.
                owned_fd_ = UniqueFd(
                    ::openat(folder_.get(), name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
                fd_ = owned_fd_.get();
                durable_ = S_ISBLK(info.st_mode);
                return static_cast<bool>(owned_fd_);
            }
            real = PathOf(target.get());
        } else if (errno == ENOENT) {
            // A dangling link: the kernel creates its target, which tells where that is; the
            // empty placeholder goes at once, and the output is made there like any new file.
            const UniqueFd created(::openat(folder_.get(), name_.c_str(),
                                            O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
            if (!created || ::fstat(created.get(), &placeholder) != 0) {
                return false;
            }
            real = PathOf(created.get());
        } else {
            return false;  // a loop, or a link the kernel will not follow here
        }
        parts = real ? Split(*real) : std::nullopt;
        if (!parts) {
            return false;
        }
    }
}

bool OutputFile::StartReplacement(Access access, Temporary temporary, const struct stat* existing) {
    replacing_ = true;
    target_exists_ = existing != nullptr;
    durable_ = true;
    // The file is replaced, never written in place; but a file the caller may not write is not
    // the caller's to replace either.
    if (target_exists_ && ::faccessat(folder_.get(), name_.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    const mode_t mode = access == Access::kPrivate ? 0600 : 0666;
    if (temporary == Temporary::kUnnamed) {
        owned_fd_ = UniqueFd(::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        // File systems without O_TMPFILE refuse it with one of these.
        if (!owned_fd_ && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return false;
        }
    }
    if (!owned_fd_ && !OpenNamedTemporary(mode)) {
        return false;
    }
    fd_ = owned_fd_.get();

    if (target_exists_) {
        // The replacement keeps the owner (where allowed) and the permission bits of the old file;
        // a key file's bits never grow past 0600.
        if (::fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
            // Not allowed for other users' files; the bits below still hold.
        }
        const mode_t bits = existing->st_mode & (access == Access::kPrivate ? 0600 : 07777);
        return ::fchmod(fd_, bits) == 0;
    }
    // The umask may have taken bits away from a key file, never added any: make it exactly 0600.
    return access != Access::kPrivate || ::fchmod(fd_, 0600) == 0;
}

bool OutputFile::OpenNamedTemporary(mode_t mode) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = HiddenNameFor(name_);
        owned_fd_ = UniqueFd(::openat(folder_.get(), name.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (owned_fd_) {
            temporary_name_ = name;
            SetPendingTemporary(folder_.get(), temporary_name_);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

void OutputFile::Abandon() {
    failed_ = true;
    owned_fd_.Close();
    fd_ = -1;
    if (!temporary_name_.empty()) {
        ::unlinkat(folder_.get(), temporary_name_.c_str(), 0);
        temporary_name_.clear();
        SetPendingTemporary(-1, "");
    }
}

void OutputFile::StartWriteback() {
    if (!replacing_ || written_ - writeback_started_ < kWritebackStep) {
        return;
    }
    // Start writing out what is finished without waiting for it: the disk works while the job
    // goes on. A hint only: errors show up in the sync at the end.
    ::sync_file_range(fd_, writeback_started_, written_ - writeback_started_,
                      SYNC_FILE_RANGE_WRITE);
    writeback_started_ = written_;
}

bool OutputFile::Write(const unsigned char* data, std::size_t size) {
    if (failed_) {
        return false;
    }
    if (size != 0 && !WriteAll(fd_, data, size)) {
        Abandon();
        return false;
    }
    written_ += static_cast<off_t>(size);
    StartWriteback();
    return true;
}

OutputFile::Placement OutputFile::NameOutput() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // An unnamed file gets a name through its /proc entry (AT_EMPTY_PATH would need a privilege).
    const auto link_as = [&](const std::string& name) {
        return ::linkat(AT_FDCWD, self.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) ==
               0;
    };
    if (temporary_name_.empty()) {
        // A new target gets its name directly, never over a file that appeared meanwhile.
        if (!target_exists_ && link_as(name_)) {
            return Placement::kNew;
        }
        if (!target_exists_ && errno != EEXIST) {
            return Placement::kNone;
        }
        for (int attempt = 0; attempt < 16 && temporary_name_.empty(); ++attempt) {
            const std::string hidden = HiddenNameFor(name_);
            if (link_as(hidden)) {
                temporary_name_ = hidden;
            } else if (errno != EEXIST) {
                return Placement::kNone;
            }
        }
        if (temporary_name_.empty()) {
            return Placement::kNone;
        }
    }
    const auto rename_with = [&](unsigned int flags) {
        return ::renameat2(folder_.get(), temporary_name_.c_str(), folder_.get(), name_.c_str(),
                           flags) == 0;
    };
    // The hidden file and the target swap names: the target is the old file or the new one at
    // every moment, and the old one stays at hand under the hidden name.
    bool exists = target_exists_;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (exists && rename_with(RENAME_EXCHANGE)) {
            displaced_name_ = std::exchange(temporary_name_, std::string());
            return Placement::kExchanged;
        }
        if (!exists && rename_with(RENAME_NOREPLACE)) {
            temporary_name_.clear();
            return Placement::kNew;
        }
        if (errno == EINVAL) {
            break;  // a file system that cannot swap names, or refuses the flags altogether
        }
        if (errno != (exists ? ENOENT : EEXIST)) {
            return Placement::kNone;
        }
        exists = !exists;  // the target went, or came, meanwhile
    }
    if (!rename_with(0)) {
        return Placement::kNone;
    }
    temporary_name_.clear();
    return exists ? Placement::kReplaced : Placement::kNew;
}

bool OutputFile::SyncFolder() {
    // A folder that could not be opened for reading cannot be synced on its own; syncing the
    // whole file system covers it.
    return folder_readable_ ? ::fsync(folder_.get()) == 0 : ::syncfs(fd_) == 0;
}

void OutputFile::UndoPlacement(Placement placement) {
    if (placement == Placement::kExchanged) {
        // The old file goes back over the new one, which is gone with it. Should that fail, the
        // old file keeps its hidden name rather than be lost.
        ::renameat(folder_.get(), displaced_name_.c_str(), folder_.get(), name_.c_str());
    } else if (placement == Placement::kNew) {
        // The name goes, unless something else took it meanwhile.
        struct stat named {};
        if (::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == own_.st_dev && named.st_ino == own_.st_ino) {
            ::unlinkat(folder_.get(), name_.c_str(), 0);
        }
    }
}

bool OutputFile::Commit() {
    if (failed_) {
        Abandon();
        return false;
    }
    if (durable_ && ::fsync(fd_) != 0) {
        Abandon();
        return false;
    }
    if (!replacing_) {
        committed_ = owned_fd_.Close();
        failed_ = !committed_;
        return committed_;
    }
    // From here on the output becomes final: a signal now would end a run whose job is done with
    // a status that says otherwise. They stay blocked until the process ends.
    const sigset_t ending = EndingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    const Placement placement = ::fstat(fd_, &own_) == 0 ? NameOutput() : Placement::kNone;
    if (placement == Placement::kNone) {
        Abandon();
        return false;
    }
    // No hidden name holds the new file any more; one may hold the old file.
    SetPendingTemporary(-1, "");
    // The name is in place; it is on disk once the folder is, and the file is whole once its
    // close has reported no late error. Until both hold, the old state can come back: success
    // means on disk, and a failure leaves the target as it was (unless the file system could not
    // keep the old file at hand).
    const bool synced = SyncFolder();
    const bool closed = owned_fd_.Close();
    fd_ = -1;
    if (!synced || !closed) {
        UndoPlacement(placement);
        Abandon();
        return false;
    }
    if (placement == Placement::kExchanged) {
        ::unlinkat(folder_.get(), displaced_name_.c_str(), 0);  // the old file
    }
    committed_ = true;
    return true;
}

}  // namespace quillock
