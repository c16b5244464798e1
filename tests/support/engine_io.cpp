/*
 * Writes the bytes to an anonymous memory file, then rewinds it, as writing leaves the position at
 * the end.
 */
#include "engine_io.h"

#include <sys/mman.h>
#include <unistd.h>

namespace quillock::test {

UniqueFd MemoryFile(std::string_view bytes) {
    UniqueFd fd(::memfd_create("input", MFD_CLOEXEC));
    if (!fd || !WriteAll(fd.get(), bytes.data(), bytes.size()) ||
        ::lseek(fd.get(), 0, SEEK_SET) != 0) {
        return {};
    }
    return fd;
}

}  // namespace quillock::test
