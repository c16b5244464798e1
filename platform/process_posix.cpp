#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "locked_pages.h"
#include "process.h"

namespace quillock::platform {

bool DisableCoreDumps() {
    rlimit limit{};
    bool limited = ::getrlimit(RLIMIT_CORE, &limit) == 0;
    if (limited) {
        // setrlimit writes both limits, so the hard one goes back as getrlimit read it.
        limit.rlim_cur = 0;
        limited = ::setrlimit(RLIMIT_CORE, &limit) == 0;
    }
    // Tried even when the core limit could not be set, so that one failed lock does not cost the
    // other.
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

void UseBinaryStandardStreams() {
    // POSIX streams carry bytes as written.
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

// One system call brings every page in: cheaper than a page fault for each page as it is first
// touched.
DumpExcludedPages::DumpExcludedPages(std::size_t size) : size_(size) {
    void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    data_ = static_cast<unsigned char*>(mapped);
    ::madvise(data_, size_, MADV_DONTDUMP);
    // A child that the run forks (the guards of its output) gets these pages zero-filled, not a
    // copy of the plaintext in them.
    ::madvise(data_, size_, MADV_WIPEONFORK);
}

DumpExcludedPages::~DumpExcludedPages() {
    ::munmap(data_, size_);
}

MappedPages MapLockedPages(std::size_t size) {
    void* mapped =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return {};
    }
    auto* data = static_cast<unsigned char*>(mapped);
    // Refused past RLIMIT_MEMLOCK (without CAP_IPC_LOCK): the pages then stay as they are.
    const bool locked = ::mlock(data, size) == 0;
    ::madvise(data, size, MADV_DONTDUMP);
    ::madvise(data, size, MADV_WIPEONFORK);
    return {data, locked};
}

// Unmapping unlocks.
void UnmapPages(unsigned char* data, std::size_t size, bool) {
    ::munmap(data, size);
}

void WipeMemory(void* data, std::size_t size) {
    ::explicit_bzero(data, size);
}

std::size_t PageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t UsableCores() {
    // The mask grows until the kernel's fits.
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 8) {
        // Tries masks for 1024, 8192 and 65536 CPUs in turn; each is freed at the end of its
        // round, on the returns as well.
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(
            CPU_ALLOC(cpus), [](cpu_set_t* allocated) { CPU_FREE(allocated); });
        if (!set) {
            return 1;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (::sched_getaffinity(0, size, set.get()) == 0) {
            const int count = CPU_COUNT_S(size, set.get());
            return count > 0 ? static_cast<std::size_t>(count) : 1;
        }
        // EINVAL is how the kernel says the mask is too small, so only that error leads to a
        // larger one.
        if (errno != EINVAL) {
            return 1;
        }
    }
    return 1;
}

bool IsTerminal(NativeHandle handle) {
    return ::isatty(static_cast<int>(handle)) == 1;
}

std::size_t TerminalWidth(NativeHandle handle) {
    winsize size{};
    if (::ioctl(static_cast<int>(handle), TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    // A terminal that does not know its size may report 0 columns, which callers already read as
    // unknown.
    return size.ws_col;
}

}  // namespace quillock::platform
