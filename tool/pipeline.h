// A job's chunks on their way from the input through the cipher stage into the sink, on up to
// three threads, in a fixed amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/outcome.h"
#include "input_source.h"
#include "output_sink.h"

namespace quillock {

class ChunkCipher;

// Told how many input bytes have gone through the cipher so far; called at most once per chunk.
// May be empty.
using ProgressCallback = std::function<void(std::uint64_t consumed)>;

// The one decision of how many threads a job starts. An input known to be smaller than a chunk
// (a small regular file) runs on the calling thread alone: no reader, writer or cipher helper,
// as starting one would cost more than the work. Any other input may keep up to `most` threads
// busy in its cipher, the calling one included, as many as the cores this process may use.
bool RunsOnCallingThread(const InputSource& input, std::size_t chunk_size);
std::size_t CipherThreads(const InputSource& input, std::size_t chunk_size, std::size_t most);

// Runs the input through `cipher` into `sink`, in chunks of `chunk_size` bytes (a multiple of the
// cipher's block, or of a sealed file's chunks, so that every chunk but the last holds whole
// ones; for a sealed file, a small file's single read excepted), and returns once every
// thread it started has ended. Commits nothing. Two ways, by the input:
// - one that RunsOnCallingThread: read, ciphered in place and written on the calling thread,
//   with no other thread started (the cipher was given one thread too);
// - anything else: ciphered in place on the calling thread and written on a writer thread,
//   overlapped; read on a reader thread, or, for a light cipher (see ChunkCipher::Light), on
//   the calling thread just before the cipher, while the chunk is in that core's cache.
// Outcomes: kSuccess, kReadFailed, kWriteFailed, kCipherFailed.
Outcome RunPipeline(InputSource& input, std::size_t chunk_size, ChunkCipher& cipher,
                    OutputSink& sink, const ProgressCallback& progress);

}  // namespace quillock
