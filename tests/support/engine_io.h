// The engine's input and output in memory, for tests and benchmarks.
#pragma once

#include <cstddef>
#include <string_view>

#include "output_sink.h"
#include "platform/file.h"

namespace quillock::test {

// A memory file holding these bytes, to be read from the start; an empty File when it cannot be
// made.
platform::File MemoryFile(std::string_view bytes);

// Counts the output and drops it.
class CountingSink : public OutputSink {
  public:
    bool Write(const unsigned char*, std::size_t size) override {
        written += size;
        return true;
    }
    bool Commit() override { return true; }
    std::size_t written = 0;
};

}  // namespace quillock::test
