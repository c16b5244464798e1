/*
 * Reaches files through folder descriptors, one component at a time, so that no single system call
 * is given a path longer than the system accepts. Reading a tree, reading a file and making a long
 * path all work this way, each closing the descriptors it opens and leaving the caller's alone.
 * The rest sets up file systems and owners that need root; the exFAT mount is a chain of outside
 * programs, each needing the result of the one before.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "special_files.h"
#include "support.h"
#include "support_posix.h"

namespace quillock::test {

using Names = std::vector<std::string>;

namespace {

// A folder descriptor for a relative path of any length, walked one component at a time.
int OpenFolderAt(int folder, const std::string& relative) {
    // Works on a duplicate, because the loop closes the descriptor it leaves at each step and the
    // caller still owns `folder`. An empty path returns the duplicate itself.
    int fd = ::dup(folder);
    std::size_t begin = 0;
    while (fd >= 0 && begin < relative.size()) {
        std::size_t end = relative.find('/', begin);
        end = end == std::string::npos ? relative.size() : end;
        // For "a/bc" the first round opens "a" (begin 0, end 1), the second "bc" (begin 2, end 4),
        // and begin 5 then ends the loop. A failed open leaves -1, which ends the loop too and is
        // returned.
        const int next = ::openat(fd, relative.substr(begin, end - begin).c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        begin = end + 1;
    }
    return fd;
}

Names TreeAt(int folder, const std::string& prefix) {
    Names names;
    // Opened anew through ".", since closedir closes the descriptor that the listing took over,
    // while the caller closes `folder` itself. A `folder` of -1 fails here and is reported as
    // unreadable.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        return {"<unreadable>"};
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        // Links are not followed: a link to a folder is listed as a plain name, so a link back up
        // the tree cannot make the recursion endless.
        if (::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode)) {
            names.push_back(prefix + name + "/");
            const int sub = ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY);
            const Names inner = TreeAt(sub, prefix + name + "/");
            ::close(sub);
            names.insert(names.end(), inner.begin(), inner.end());
        } else {
            names.push_back(prefix + name);
        }
    }
    ::closedir(listing);
    // readdir promises no order, so the names are sorted once those of the sub-folders are in.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

Names Tree(const std::string& root) {
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Names names = TreeAt(fd, "");
    ::close(fd);
    return names;
}

std::optional<std::string> ReadAt(const std::string& root, const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folder =
        slash == std::string::npos ? ::dup(top) : OpenFolderAt(top, relative.substr(0, slash));
    ::close(top);
    // Without a slash, `slash` is npos and npos + 1 wraps to 0, so the whole of `relative` is the
    // file's name.
    const int fd = ::openat(folder, relative.substr(slash + 1).c_str(), O_RDONLY | O_CLOEXEC);
    ::close(folder);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

std::pair<std::string, Names> MakeLongPath(const std::string& root, std::size_t length) {
    std::string path;
    Names tree;
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int folder = ::dup(top);
    // Each round uses up 201 bytes, a 200-byte name and its slash, and runs only with at least 206
    // left. The last name thus gets 5 to 205 bytes, within the usual limit of 255. A length of
    // 4100 makes 20 folders (4020 bytes) and leaves 80. A length of 205 or less makes no folder.
    while (length - path.size() > 201 + 4) {
        const std::string name(std::min<std::size_t>(200, length - path.size() - 1 - 4), 'd');
        ::mkdirat(folder, name.c_str(), 0700);
        const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        path += name + "/";
        tree.push_back(path);
    }
    ::close(folder);
    ::close(top);
    // This last name is only composed, not created: making the file is left to the caller.
    path += std::string(length - path.size(), 'o');
    tree.push_back(path);
    return {path, tree};
}

bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

bool MountSmallFileSystem(const std::string& path, std::string* why) {
    ::mkdir(path.c_str(), 0700);
    if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") != 0) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

void Unmount(const std::string& path) {
    ::umount(path.c_str());
}

bool MountExfat(const std::string& path, std::string* why) {
    const std::string image = path + ".img";
    if (::geteuid() != 0) {
        *why = "mounting a loop device needs root";
        return false;
    }
    std::filesystem::create_directory(path);
    std::error_code error;
    std::ofstream(image).close();
    // The image gets its full size before mkfs.exfat runs, which lays out the file system to fit
    // the file it is given.
    std::filesystem::resize_file(image, 64 << 20, error);
    const RunResult made = Run({"/usr/sbin/mkfs.exfat", image}, {});
    // When mkfs.exfat failed, the default RunResult stands in, whose status of -1 counts as a
    // failure below.
    const RunResult loop =
        made.status == 0 ? Run({"/usr/sbin/losetup", "--find", "--show", image}, {}) : RunResult{};
    if (made.status != 0 || loop.status != 0 || error) {
        *why = made.status != 0 ? "mkfs.exfat failed: " + made.err
                                : "no loop device: " + loop.err + error.message();
        return false;
    }
    // --show prints the name of the device that --find picked; the line end must not become part
    // of it.
    const std::string device = loop.out.substr(0, loop.out.find('\n'));
    // The file system's daemon leaves its parent at once: not to this process, even where this
    // process adopts orphans (AdoptOrphans), which then would wait for it.
    int adopting = 0;
    ::prctl(PR_GET_CHILD_SUBREAPER, &adopting, 0, 0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
    const RunResult mounted = Run({"/usr/sbin/mount.exfat-fuse", device, path}, {});
    ::prctl(PR_SET_CHILD_SUBREAPER, adopting, 0, 0, 0);
    // Detached now, the device goes when the file system lets it go.
    Run({"/usr/sbin/losetup", "--detach", device}, {});
    if (mounted.status != 0) {
        *why = "mount.exfat-fuse failed: " + mounted.err;
        return false;
    }
    return true;
}

// The loop device was already marked for detaching when it was mounted, so unmounting releases it
// and only the image is left to remove.
void UnmountExfat(const std::string& path) {
    ::umount(path.c_str());
    std::filesystem::remove(path + ".img");
}

bool HandToNobody(const std::string& folder) {
    if (::geteuid() != 0) {
        return true;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // lchown changes a link itself and not the file it points to, which may lie outside the
        // folder.
        if (::lchown(entry.path().c_str(), NobodyUid(), NobodyGid()) != 0) {
            return false;
        }
    }
    return ::chown(folder.c_str(), NobodyUid(), NobodyGid()) == 0;
}

}  // namespace quillock::test
