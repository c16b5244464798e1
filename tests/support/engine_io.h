// What tests and benchmarks hand the engine besides MemorySource and MemorySink.
#pragma once

#include <openssl/rand.h>

#include <cstddef>
#include <optional>
#include <string>

#include "output_sink.h"

namespace quillock::test {

// `size` bytes from OpenSSL's random generator, for a benchmark's input; nothing when it fails.
inline std::optional<std::string> RandomInput(std::size_t size) {
    std::string bytes(size, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)) != 1) {
        return std::nullopt;
    }
    return bytes;
}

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
