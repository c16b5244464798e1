#include "pipeline.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "block_queue.h"
#include "chunk_cipher.h"
#include "platform/file.h"
#include "platform/process.h"

namespace quillock {
namespace {

// Chunks in flight: one being read (two while the reader looks for the end, see ChunkReader),
// one in the cipher, two finished: one being written and one waiting (see Pipeline).
constexpr std::size_t kSlotCount = 5;

// How often a writer that keeps up with a cipher on one core looks for a finished chunk, and how
// many looks find nothing before it waits to be woken instead. Waking it would cost the cipher's
// thread a system call and, on a virtual machine, an interrupt to the writer's core, on every
// chunk. A look costs the writer's core a timer's wake-up, so it is done only where that core is
// not the cipher's; after 10 ms without a chunk (a slow input) it stops looking.
constexpr std::chrono::microseconds kLookInterval{200};
constexpr int kLookPatience = 50;

// The memory of every chunk, in whole pages brought in at once (one system call costs a fraction of
// a page fault for each page as the reader first fills it, which held up the cipher's first
// chunks) and kept out of core dumps; wiped when it goes.
class ChunkMemory {
  public:
    explicit ChunkMemory(std::size_t size) : pages_(size) {}
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;
    ~ChunkMemory() { OPENSSL_cleanse(pages_.data(), pages_.size()); }

    unsigned char* data() const { return pages_.data(); }

  private:
    platform::DumpExcludedPages pages_;
};

struct Slot {
    unsigned char* data = nullptr;  // the chunk's bytes, then kTailRoom bytes of room
    std::size_t size = 0;           // bytes read
    std::size_t out_size = 0;       // bytes of cipher output, in place of the input
    bool last = false;
    bool read_failed = false;
};

// Where each chunk's memory starts: whole pages after the one before.
std::size_t StrideFor(std::size_t chunk_size) {
    return RoundUp(chunk_size + kTailRoom, platform::PageSize());
}

// One job's chunks on their way: a reader thread fills slots ahead of the cipher, the cipher
// runs on the calling thread (and its helpers), and a writer thread empties finished slots
// behind it, so reading, the cipher and writing overlap. Slots travel free -> filled ->
// finished -> free.
//
// A thread that waits for finished or free slots is woken for every second one only: the wake
// is paid by the thread that hands the slot on, which is the cipher (encryption) or the writer
// (fast decryption), the thread that sets the pace. With five slots this cannot stall: were the
// reader, the cipher and the writer all waiting, the reader would hold at most one slot, the
// free and finished queues one each unannounced, and the other two would be filled slots
// waiting for the cipher. With a light cipher the calling thread reads too (there is no reader
// thread): were it and the writer both waiting, it would hold at most one slot, the free and
// finished queues one each unannounced, and the other two would be announced. A writer that
// looks for finished slots on its own (see kLookInterval) is still woken as one that waits.
class Pipeline {
  public:
    Pipeline(InputSource& input, std::size_t chunk_size)
        : stride_(StrideFor(chunk_size)),
          memory_(stride_ * kSlotCount),
          reader_(input, chunk_size, [this] { return TakeFree(); }) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].data = memory_.data() + i * stride_;
            free_.Push(i);
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Reader thread: every chunk to the cipher, up to the last.
    void ReadAhead() {
        while (const std::optional<std::size_t> index = ReadNext()) {
            filled_.Push(*index);
        }
    }

    // Writer thread. The first failed write stops the whole job: the reader and the cipher find
    // their queues closed. With `look`, the writer looks for finished chunks on its own (see
    // kLookInterval) rather than wait to be woken by the cipher.
    void WriteBehind(OutputSink& sink, bool look) {
        const auto next = [&] {
            return look ? finished_.PopLooking(kLookInterval, kLookPatience) : finished_.Pop();
        };
        while (const std::optional<std::size_t> index = next()) {
            const Slot& slot = slots_[*index];
            if (slot.out_size != 0 && !sink.Write(slot.data, slot.out_size)) {
                write_failed_ = true;
                filled_.Close(true);
                free_.Close(true);
                return;
            }
            free_.PushBatched(*index, 2);
        }
    }

    // The calling thread: every chunk through the cipher, the final step with the last. The
    // chunks come from the reader thread or, for a light cipher, are read here, each just
    // before the cipher takes it, while it is still in this core's cache.
    Outcome RunCipher(ChunkCipher& cipher, bool read_here, const ProgressCallback& progress) {
        for (;;) {
            const std::optional<std::size_t> index = read_here ? ReadNext() : filled_.Pop();
            if (!index) {
                return Outcome::kWriteFailed;  // only the writer closes the queues early
            }
            if (const std::optional<Outcome> ended = Step(*index, cipher, progress)) {
                return *ended;
            }
        }
    }

    // Ends the reader and the writer: after a success the writer first drains what is queued,
    // after a failure nothing more is written.
    void Finish(bool succeeded) {
        free_.Close(true);
        filled_.Close(true);
        finished_.Close(!succeeded);
    }

    bool WriteFailed() const { return write_failed_; }

  private:
    std::optional<ChunkBuffer> TakeFree() {
        const std::optional<std::size_t> index = free_.Pop();
        if (!index) {
            return std::nullopt;
        }
        return ChunkBuffer{*index, slots_[*index].data};
    }

    // The next chunk read into its slot; nothing once the job stops or the input has ended.
    std::optional<std::size_t> ReadNext() {
        const std::optional<InputChunk> chunk = reader_.Next();
        if (!chunk) {
            return std::nullopt;
        }
        Slot& slot = slots_[chunk->buffer.index];
        slot.size = chunk->size;
        slot.last = chunk->last;
        slot.read_failed = chunk->failed;
        return chunk->buffer.index;
    }

    // One chunk through the cipher and on to the writer: kSuccess once the last one has gone,
    // a failure, or nothing while more chunks follow. Counted before the slot is handed on: the
    // writer frees it, and the reader may refill it at once.
    std::optional<Outcome> Step(std::size_t index, ChunkCipher& cipher,
                                const ProgressCallback& progress) {
        Slot& slot = slots_[index];
        if (slot.read_failed) {
            return Outcome::kReadFailed;
        }
        const bool last = slot.last;
        if (!cipher.Run(slot.data, slot.size, last, &slot.out_size)) {
            return Outcome::kCipherFailed;
        }
        consumed_ += slot.size;
        if (last) {
            finished_.Push(index);
        } else {
            finished_.PushBatched(index, 2);
        }
        if (progress) {
            progress(consumed_);
        }
        return last ? std::optional<Outcome>(Outcome::kSuccess) : std::nullopt;
    }

    const std::size_t stride_;  // from one slot's memory to the next: whole pages
    ChunkMemory memory_;
    std::array<Slot, kSlotCount> slots_;
    BlockQueue<std::size_t> free_;
    BlockQueue<std::size_t> filled_;
    BlockQueue<std::size_t> finished_;
    ChunkReader reader_;          // on the reader thread, or the calling one for a light cipher
    std::uint64_t consumed_ = 0;  // input bytes through the cipher, on the calling thread
    std::atomic<bool> write_failed_ = false;
};

// Ends the reader and the writer when it goes, whichever way the job ends (an exception too),
// so that joining them cannot wait forever.
class PipelineStop {
  public:
    explicit PipelineStop(Pipeline& pipeline) : pipeline_(pipeline) {}
    PipelineStop(const PipelineStop&) = delete;
    PipelineStop& operator=(const PipelineStop&) = delete;
    ~PipelineStop() { pipeline_.Finish(succeeded_); }
    void Succeeded() { succeeded_ = true; }

  private:
    Pipeline& pipeline_;
    bool succeeded_ = false;
};

// A small input on the calling thread alone: starting threads would cost more than the work.
// Two buffers in turn: the reader may read one chunk ahead into the other to learn whether a
// chunk that fills its buffer is the last.
Outcome RunOnOneThread(InputSource& input, std::size_t chunk_size, ChunkCipher& cipher,
                       OutputSink& sink, const ProgressCallback& progress) {
    const std::size_t stride = StrideFor(chunk_size);
    ChunkMemory memory(2 * stride);
    std::size_t turn = 0;
    ChunkReader reader(input, chunk_size, [&] {
        turn ^= 1;
        return std::optional<ChunkBuffer>(ChunkBuffer{turn, memory.data() + turn * stride});
    });
    for (std::uint64_t consumed = 0;;) {
        const std::optional<InputChunk> chunk = reader.Next();
        if (!chunk || chunk->failed) {
            return Outcome::kReadFailed;
        }
        std::size_t out_size = 0;
        if (!cipher.Run(chunk->buffer.data, chunk->size, chunk->last, &out_size)) {
            return Outcome::kCipherFailed;
        }
        if (out_size != 0 && !sink.Write(chunk->buffer.data, out_size)) {
            return Outcome::kWriteFailed;
        }
        consumed += chunk->size;
        if (progress) {
            progress(consumed);
        }
        if (chunk->last) {
            return Outcome::kSuccess;
        }
    }
}

}  // namespace

bool RunsOnCallingThread(const InputSource& input, std::size_t chunk_size) {
    const std::optional<std::uint64_t> size = input.KnownSize();
    return size && *size < chunk_size;
}

std::size_t CipherThreads(const InputSource& input, std::size_t chunk_size, std::size_t most) {
    if (RunsOnCallingThread(input, chunk_size)) {
        return 1;
    }
    return std::clamp<std::size_t>(platform::UsableCores(), 1, std::max<std::size_t>(most, 1));
}

Outcome RunPipeline(InputSource& input, std::size_t chunk_size, ChunkCipher& cipher,
                    OutputSink& sink, const ProgressCallback& progress) {
    if (RunsOnCallingThread(input, chunk_size)) {
        return RunOnOneThread(input, chunk_size, cipher, sink, progress);
    }
    Pipeline pipeline(input, chunk_size);
    Outcome outcome = Outcome::kSuccess;
    {
        std::jthread reader;
        std::jthread writer;
        PipelineStop stop(pipeline);  // goes before the threads are joined
        const bool light = cipher.Light();
        if (!light) {
            reader = std::jthread([&] { pipeline.ReadAhead(); });
        }
        // A writer that looks for chunks needs a core of its own: on the cipher's, each look
        // would take the core from the cipher.
        const bool writer_looks =
            !light && !cipher.UsesOtherCores() && platform::UsableCores() >= 2;
        // By value: the thread may first run once this scope has ended, and joins only then.
        writer = std::jthread([&, writer_looks] { pipeline.WriteBehind(sink, writer_looks); });
        outcome = pipeline.RunCipher(cipher, light, progress);
        if (outcome == Outcome::kSuccess) {
            stop.Succeeded();
        }
    }  // the pipeline is stopped, then both threads are joined
    if (outcome == Outcome::kSuccess && pipeline.WriteFailed()) {
        outcome = Outcome::kWriteFailed;
    }
    return outcome;
}

}  // namespace quillock
