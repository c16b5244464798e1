#include "atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "random.h"

namespace quillock {

namespace {

std::string FolderPart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    return path.substr(0, slash + 1);
}

// Follows symbolic links at the last component, so the file a link points to is the target.
std::string ResolveLinks(std::string path) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return path;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0) {
            return path;
        }
        link.resize(static_cast<std::size_t>(length));
        path = (!link.empty() && link[0] == '/') ? link : FolderPart(path) + link;
    }
    return path;
}

// The temporary file being written, for the interrupt handler. Written only while no handler can
// read it half-made: the flag is cleared before the name changes and set after.
char pending_temporary[PATH_MAX];
volatile sig_atomic_t has_pending_temporary = 0;

void SetPendingTemporary(const std::string& path) {
    has_pending_temporary = 0;
    if (path.empty() || path.size() >= sizeof pending_temporary) {
        return;
    }
    std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
    has_pending_temporary = 1;
}

extern "C" void RemovePendingAndEnd(int signal_number) {
    if (has_pending_temporary) {
        ::unlink(pending_temporary);  // async-signal-safe
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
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

}  // namespace

void RemoveTemporaryFileOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = &RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        ::sigaction(signal_number, &action, nullptr);
    }
}

AtomicFile::AtomicFile(const std::string& path, Access access) : target_(ResolveLinks(path)) {
    struct stat existing {};
    const bool exists = ::stat(target_.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        // A device or a FIFO: it cannot be replaced, so it is written as it is.
        fd_ = UniqueFd(::open(target_.c_str(), O_WRONLY | O_CLOEXEC));
        failed_ = !fd_;
        return;
    }
    replaces_existing_ = exists && S_ISREG(existing.st_mode);

    const std::string folder = FolderPart(target_);
    std::string name = target_.substr(folder.size());
    if (name.size() > 200) {
        name.resize(200);  // keep the temporary name within NAME_MAX
    }
    const mode_t mode = access == Access::kPrivate ? 0600 : 0666;
    for (int attempt = 0; attempt < 16 && !fd_; ++attempt) {
        temporary_ = folder + "." + name + "." + RandomSuffix() + ".tmp";
        fd_ = UniqueFd(
            ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd_ && errno != EEXIST) {
            break;
        }
    }
    if (!fd_) {
        temporary_.clear();
        failed_ = true;
        return;
    }
    SetPendingTemporary(temporary_);
    if (access == Access::kPrivate) {
        // The umask may have taken bits away, never added any; make it exactly 0600.
        if (::fchmod(fd_.get(), 0600) != 0) {
            Abandon();
        }
    } else if (replaces_existing_) {
        // The replacement keeps the owner (where allowed) and the permission bits of the old file.
        if (::fchown(fd_.get(), existing.st_uid, existing.st_gid) != 0) {
            // Not allowed for other users' files; the bits below still hold.
        }
        if (::fchmod(fd_.get(), existing.st_mode & 07777) != 0) {
            Abandon();
        }
    }
}

AtomicFile::~AtomicFile() {
    if (!committed_) {
        Abandon();
    }
}

void AtomicFile::Abandon() {
    failed_ = true;
    fd_.Close();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        SetPendingTemporary("");
    }
}

bool AtomicFile::Write(const unsigned char* data, std::size_t size) {
    if (!failed_ && size != 0 && !WriteAll(fd_.get(), data, size)) {
        Abandon();
    }
    return true;
}

bool AtomicFile::Commit() {
    if (failed_) {
        Abandon();
        return false;
    }
    if (temporary_.empty()) {
        committed_ = fd_.Close();
        failed_ = !committed_;
        return committed_;
    }
    // Over an existing file, the new bytes reach the disk before the name moves, so a crash
    // leaves the old content or the new one, never an empty file.
    if (replaces_existing_ && ::fsync(fd_.get()) != 0) {
        Abandon();
        return false;
    }
    if (!fd_.Close() || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        Abandon();
        return false;
    }
    temporary_.clear();
    SetPendingTemporary("");
    committed_ = true;
    return true;
}

}  // namespace quillock
