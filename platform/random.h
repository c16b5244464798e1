// Bytes from the system's cryptographically secure random source.
#pragma once

#include <cstddef>

namespace quillock::platform {

// Fills `out` with `count` random bytes. False when the source fails; `out` is then not to be used.
bool SystemRandomBytes(unsigned char* out, std::size_t count);

}  // namespace quillock::platform
