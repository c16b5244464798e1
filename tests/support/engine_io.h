// What tests and benchmarks hand the engine besides MemorySource and MemorySink.
#pragma once

#include <cstddef>

#include "output_sink.h"

namespace quillock::test {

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
