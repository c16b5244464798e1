// A test-only library, loaded with LD_PRELOAD into a run of the console program, that makes one
// kind of system call fail with EIO, so the tests can watch what a failure in the last steps of
// writing an output does. Built only with the tests; no program links it.
//
// The environment chooses:
//   QUILLOCK_TEST_FAIL=fsync        fsync and fdatasync of a regular file
//                      close        close of a regular file open for writing (the descriptor is
//                                   closed all the same, as Linux does when close reports an error)
//                      link         link and linkat
//                      rename       rename, renameat and renameat2
//                      folder-sync  fsync and fdatasync of a folder, and syncfs
//   QUILLOCK_TEST_NO_TMPFILE=1      opening with O_TMPFILE fails with EOPNOTSUPP, as on a file
//                                   system without unnamed temporary files
//   QUILLOCK_TEST_FAIL_LOG=PATH     every call failed here appends its name and a newline to PATH
//                                   ("O_TMPFILE" for a refused unnamed temporary file)
//
// Calls that are not chosen go on to the next definition (the C library, or a sanitizer's).

// The checked forms of the C library's calls would stand in the way of defining them here.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Chosen(const char* kind) {
    const char* chosen = std::getenv("QUILLOCK_TEST_FAIL");
    return chosen != nullptr && std::strcmp(chosen, kind) == 0;
}

// Records the failed call and sets errno; returns -1 for the caller to hand back.
int Failed(const char* call) {
    if (const char* log = std::getenv("QUILLOCK_TEST_FAIL_LOG")) {
        const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char line[64];
            const int length = std::snprintf(line, sizeof line, "%s\n", call);
            [[maybe_unused]] const ssize_t ignored =
                ::write(fd, line, static_cast<std::size_t>(length));
            ::syscall(SYS_close, fd);  // not through the close below
        }
    }
    errno = EIO;
    return -1;
}

template <typename Function>
Function Next(const char* name) {
    void* found = ::dlsym(RTLD_NEXT, name);
    Function function = nullptr;
    static_assert(sizeof function == sizeof found);
    std::memcpy(&function, &found, sizeof function);
    return function;
}

enum class Kind { kOther, kFile, kFolder };

Kind KindOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return Kind::kOther;
    }
    return S_ISREG(info.st_mode)   ? Kind::kFile
           : S_ISDIR(info.st_mode) ? Kind::kFolder
                                   : Kind::kOther;
}

// The sync calls: a file's fail under "fsync", a folder's under "folder-sync".
bool SyncFails(int fd) {
    const Kind kind = KindOf(fd);
    return (kind == Kind::kFile && Chosen("fsync")) ||
           (kind == Kind::kFolder && Chosen("folder-sync"));
}

bool NoUnnamedTemporaries(int flags) {
    const char* set = std::getenv("QUILLOCK_TEST_NO_TMPFILE");
    return (flags & O_TMPFILE) == O_TMPFILE && set != nullptr && std::strcmp(set, "1") == 0;
}

int OpenAt(const char* name, int folder, const char* path, int flags, mode_t mode) {
    if (NoUnnamedTemporaries(flags)) {
        Failed("O_TMPFILE");
        errno = EOPNOTSUPP;
        return -1;
    }
    using Function = int (*)(int, const char*, int, ...);
    return Next<Function>(name)(folder, path, flags, mode);
}

mode_t ModeArgument(int flags, std::va_list arguments) {
    const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return has_mode ? static_cast<mode_t>(va_arg(arguments, unsigned int)) : 0;
}

}  // namespace

extern "C" {

int fsync(int fd) {
    if (SyncFails(fd)) {
        return Failed("fsync");
    }
    return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    if (SyncFails(fd)) {
        return Failed("fdatasync");
    }
    return Next<int (*)(int)>("fdatasync")(fd);
}

int syncfs(int fd) {
    if (Chosen("folder-sync")) {
        return Failed("syncfs");
    }
    return Next<int (*)(int)>("syncfs")(fd);
}

int close(int fd) {
    bool fails = false;
    if (Chosen("close") && KindOf(fd) == Kind::kFile) {
        const int flags = ::fcntl(fd, F_GETFL);
        fails = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
    }
    const int closed = Next<int (*)(int)>("close")(fd);
    return fails && closed == 0 ? Failed("close") : closed;
}

int link(const char* from, const char* to) {
    if (Chosen("link")) {
        return Failed("link");
    }
    return Next<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    if (Chosen("link")) {
        return Failed("linkat");
    }
    return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(from_folder, from,
                                                                            to_folder, to, flags);
}

int rename(const char* from, const char* to) {
    if (Chosen("rename")) {
        return Failed("rename");
    }
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
    if (Chosen("rename")) {
        return Failed("renameat");
    }
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(from_folder, from,
                                                                         to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned int flags) {
    if (Chosen("rename")) {
        return Failed("renameat2");
    }
    return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        from_folder, from, to_folder, to, flags);
}

int openat(int folder, const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenAt("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return OpenAt("openat64", folder, path, flags, mode);
}

}  // extern "C"
