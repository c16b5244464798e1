// A job's chunks on their way from the input through the cipher stage into the sink, on three
// threads, in a fixed amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/outcome.h"
#include "output_sink.h"
#include "platform/file.h"

namespace quillock {

class ChunkCipher;

// Told how many input bytes have gone through the cipher so far; called at most once per chunk.
// May be empty.
using ProgressCallback = std::function<void(std::uint64_t consumed)>;

// Reads the input `chunk_size` bytes at a time (a multiple of the cipher's block) on a reader
// thread, runs each chunk through `cipher` on the calling thread and writes it to `sink` on a
// writer thread; `expected_size` is a regular file's size at the start, else 0. Returns once both
// threads have ended. Commits nothing. Outcomes: kSuccess, kReadFailed, kWriteFailed,
// kCipherFailed.
Outcome RunPipeline(platform::NativeHandle input, std::size_t chunk_size,
                    std::uint64_t expected_size, ChunkCipher& cipher, OutputSink& sink,
                    const ProgressCallback& progress);

}  // namespace quillock
