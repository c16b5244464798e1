// What the file seam does the same on every system, on top of its system calls.
#include "file.h"

namespace quillock::platform {

long long ReadFull(NativeHandle handle, void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const long long got = ReadSome(handle, bytes + done, count - done);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

}  // namespace quillock::platform
