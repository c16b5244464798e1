// Where the engine's output goes: a file on disk in the program, memory in tests and benchmarks.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace quillock {

// The engine appends bytes in order and commits only after every cipher step has succeeded; a
// sink that is never committed must leave no trace.
class OutputSink {
  public:
    virtual ~OutputSink() = default;
    // Appends bytes. False stops the job at once with kWriteFailed.
    virtual bool Write(const unsigned char* data, std::size_t size) = 0;
    // Makes the output final. False: kWriteFailed, and nothing changed.
    virtual bool Commit() = 0;
};

// Output kept in memory, for tests, fuzzing and benchmarks: what was written, and whether it was
// committed. A write that would take it past `limit` bytes fails.
class MemorySink : public OutputSink {
  public:
    explicit MemorySink(std::size_t limit = std::numeric_limits<std::size_t>::max())
        : limit_(limit) {}
    bool Write(const unsigned char* data, std::size_t size) override {
        if (size > limit_ - bytes.size()) {
            return false;
        }
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool Commit() override {
        committed = true;
        return true;
    }

    std::string bytes;
    bool committed = false;

  private:
    std::size_t limit_;
};

}  // namespace quillock
