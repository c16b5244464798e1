/*
 * Fills an anonymous memory file and rewinds it, so that reading starts at the first byte rather
 * than after the last.
 */
#include "engine_io.h"

#include <sys/mman.h>
#include <unistd.h>

namespace quillock::test {

platform::File MemoryFile(std::string_view bytes) {
    platform::File fd(::memfd_create("input", MFD_CLOEXEC));
    if (!fd || !platform::WriteAll(fd.get(), bytes.data(), bytes.size()) ||
        ::lseek(static_cast<int>(fd.get()), 0, SEEK_SET) != 0) {
        return {};
    }
    return fd;
}

}  // namespace quillock::test
