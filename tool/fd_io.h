// File descriptors: reads and writes that go on through interruptions and short transfers, and
// the numbers of descriptors a parent names in the environment (common/child_descriptors.h). The
// owning type is in common/unique_fd.h.
#pragma once

#include <optional>
#include <string_view>

#include "common/unique_fd.h"

namespace quillock {

// Reads up to `count` bytes, retrying on interruption and short reads until end of file.
// Returns the number of bytes read, or -1 on a read error.
long ReadFull(int fd, void* buffer, unsigned long count);

// Writes all `count` bytes, retrying on interruption and short writes. False on an error.
bool WriteAll(int fd, const void* buffer, unsigned long count);

// The descriptor number a value of an environment variable names: a plain decimal number (digits
// only: no sign, no blanks) that fits an int. Nothing for any other value, the empty one included.
std::optional<int> ParseDescriptorNumber(std::string_view value);

}  // namespace quillock
