// The system's part of LockedPages (process.h): whole pages mapped and locked, and unmapped again.
#pragma once

#include <cstddef>

namespace quillock::platform {

struct MappedPages {
    unsigned char* data = nullptr;  // nothing when the memory cannot be had
    bool locked = false;            // whether the system holds them in memory
};

// Zero-filled pages of `size` bytes (a multiple of the page size), locked where allowed.
MappedPages MapLockedPages(std::size_t size);
// Gives back what MapLockedPages made, unlocked.
void UnmapPages(unsigned char* data, std::size_t size, bool locked);

}  // namespace quillock::platform
