// Where the engine's input comes from: an open file in the program, memory in tests, benchmarks
// and fuzzing. ChunkReader cuts it into the engine's chunks and decides which one is the last.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/file.h"

namespace quillock {

// The engine reads from its position on, in order, until a read comes back short.
class InputSource {
  public:
    virtual ~InputSource() = default;
    // Reads `size` bytes into `data`, fewer only where the input ends. The count, or -1 when the
    // input cannot be read (which stops the job with kReadFailed).
    virtual long long Read(unsigned char* data, std::size_t size) = 0;
    // The input's size when the engine started, where it is known (a regular file); the input
    // may still grow or shrink while it is read.
    virtual std::optional<std::uint64_t> KnownSize() const = 0;
};

// An open file, pipe or device, read from where it stands; the handle stays the caller's.
class FileSource : public InputSource {
  public:
    explicit FileSource(platform::NativeHandle handle) : handle_(handle) {
        const platform::FileStatus status = platform::StatusOf(handle);
        if (status.kind == platform::FileKind::kRegular) {
            known_size_ = status.size;
        }
    }
    long long Read(unsigned char* data, std::size_t size) override {
        return platform::ReadFull(handle_, data, size);
    }
    std::optional<std::uint64_t> KnownSize() const override { return known_size_; }

  private:
    platform::NativeHandle handle_;
    std::optional<std::uint64_t> known_size_;
};

// Input held in memory, for tests, fuzzing and benchmarks: read like a regular file of these
// bytes. The bytes stay the caller's and must outlive the source.
class MemorySource : public InputSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    long long Read(unsigned char* data, std::size_t size) override {
        const std::size_t count = std::min(size, bytes_.size() - position_);
        if (count != 0) {
            std::memcpy(data, bytes_.data() + position_, count);
        }
        position_ += count;
        return static_cast<long long>(count);
    }
    std::optional<std::uint64_t> KnownSize() const override { return bytes_.size(); }

  private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

// Memory for one chunk: which of the reader's buffers, and where it is.
struct ChunkBuffer {
    std::size_t index = 0;
    unsigned char* data = nullptr;
};

// One chunk as read.
struct InputChunk {
    ChunkBuffer buffer;
    std::size_t size = 0;  // bytes read
    bool last = false;     // the end of the input, where the cipher's final step runs
    bool failed = false;   // the read failed: the job ends with kReadFailed (last is set too)
};

// Reads an input in chunks of `chunk_size` bytes, each into a buffer that `take` hands out
// (nothing once the job is stopping), and tells the cipher where the input ends with the last
// chunk itself, which CBC decryption needs for its final step. A short read ends the input. A
// full chunk short of the size the input had at the start is not the last; any other full
// chunk is held until the next read: if that finds the end, the held chunk is the last, and the
// empty read's buffer is not handed on. (Should the file shrink meanwhile, an empty last chunk
// follows, which decryption reports as a failure.) So up to two buffers are taken at a time.
class ChunkReader {
  public:
    using Take = std::function<std::optional<ChunkBuffer>()>;

    ChunkReader(InputSource& input, std::size_t chunk_size, Take take)
        : input_(input),
          chunk_size_(chunk_size),
          known_size_(input.KnownSize().value_or(0)),
          take_(std::move(take)) {}

    // The next chunk; nothing after the last one, or once `take` has handed out nothing.
    std::optional<InputChunk> Next() {
        if (ended_) {
            return std::nullopt;
        }
        std::optional<InputChunk> chunk = held_ ? held_ : ReadOne();
        held_.reset();
        if (chunk && !chunk->last && read_ >= known_size_) {
            held_ = ReadOne();
            if (!held_) {
                return std::nullopt;
            }
            if (held_->size == 0 && !held_->failed) {
                chunk->last = true;
                held_.reset();
            }
        }
        ended_ = !chunk || chunk->last;
        return chunk;
    }

  private:
    std::optional<InputChunk> ReadOne() {
        const std::optional<ChunkBuffer> buffer = take_();
        if (!buffer) {
            return std::nullopt;
        }
        const long long got = input_.Read(buffer->data, chunk_size_);
        InputChunk chunk{*buffer, got < 0 ? 0 : static_cast<std::size_t>(got), false, got < 0};
        chunk.last = chunk.failed || chunk.size < chunk_size_;
        read_ += chunk.size;
        return chunk;
    }

    InputSource& input_;
    const std::size_t chunk_size_;
    const std::uint64_t known_size_;  // 0 where unknown: every full chunk is then held
    Take take_;
    std::uint64_t read_ = 0;  // bytes read so far, the held chunk's too
    std::optional<InputChunk> held_;
    bool ended_ = false;
};

}  // namespace quillock
