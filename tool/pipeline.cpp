#include "pipeline.h"

#include <openssl/crypto.h>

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

// Chunks in flight: one being read (two while the reader looks for the end, see ReadAhead), one
// in the cipher, two finished: one being written and one waiting (see Pipeline).
constexpr std::size_t kSlotCount = 5;

// How often a writer that keeps up with a cipher on one core looks for a finished chunk, and how
// many looks find nothing before it waits to be woken instead. Waking it would cost the cipher's
// thread a system call and, on a virtual machine, an interrupt to the writer's core: a few per
// cent of the time AES encryption takes. A look costs the writer's core a timer's wake-up, so
// it is done only where that core is not the cipher's; after 10 ms without a chunk (a slow
// input) it stops looking.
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
    explicit Pipeline(std::size_t chunk_size)
        : chunk_size_(chunk_size),
          stride_(RoundUp(chunk_size + kTailRoom, platform::PageSize())),
          memory_(stride_ * kSlotCount) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].data = memory_.data() + i * stride_;
            free_.Push(i);
        }
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Reader thread. The cipher learns where the input ends with the last chunk itself, which
    // CBC decryption needs for its final step. A short read ends the input. A full chunk short
    // of the size the input had at the start goes on at once; any other full chunk is held
    // until the next read: if that finds the end, the held chunk is the last. (Should the file
    // shrink meanwhile, an empty last chunk follows, which decryption reports as a failure.)
    void ReadAhead(platform::NativeHandle input, std::uint64_t expected_size) {
        std::uint64_t total = 0;
        std::size_t held = kNoSlot;
        while (const std::optional<std::size_t> index = Fill(free_.Pop(), input)) {
            Slot& slot = slots_[*index];
            total += slot.size;
            if (held != kNoSlot) {
                if (slot.size == 0 && !slot.read_failed) {
                    slots_[held].last = true;
                    filled_.Push(held);
                    return;
                }
                filled_.Push(held);
                held = kNoSlot;
            }
            if (slot.last || total < expected_size) {
                filled_.Push(*index);
                if (slot.last) {
                    return;
                }
            } else {
                held = *index;
            }
        }
    }

    // Reads the next chunk into the slot, if there is one: a short read ends the input.
    std::optional<std::size_t> Fill(std::optional<std::size_t> index,
                                    platform::NativeHandle input) {
        if (index) {
            Slot& slot = slots_[*index];
            const long long got = platform::ReadFull(input, slot.data, chunk_size_);
            slot.read_failed = got < 0;
            slot.size = got < 0 ? 0 : static_cast<std::size_t>(got);
            slot.last = slot.read_failed || slot.size < chunk_size_;
        }
        return index;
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

    // A ciphered chunk to the writer. Counted before the slot is handed on: the writer frees it,
    // and the reader may refill it at once.
    void HandOn(std::size_t index, bool last, std::uint64_t& consumed,
                const ProgressCallback& progress) {
        consumed += slots_[index].size;
        if (last) {
            finished_.Push(index);
        } else {
            finished_.PushBatched(index, 2);
        }
        if (progress) {
            progress(consumed);
        }
    }

    // The calling thread: every chunk through the cipher, the final step with the last.
    Outcome RunCipher(ChunkCipher& cipher, const ProgressCallback& progress) {
        std::uint64_t consumed = 0;
        for (bool last = false; !last;) {
            const std::optional<std::size_t> index = filled_.Pop();
            if (!index) {
                return Outcome::kWriteFailed;  // only the writer closes this queue early
            }
            Slot& slot = slots_[*index];
            if (slot.read_failed) {
                return Outcome::kReadFailed;
            }
            last = slot.last;
            if (!cipher.Run(slot.data, slot.size, last, &slot.out_size)) {
                return Outcome::kCipherFailed;
            }
            HandOn(*index, last, consumed, progress);
        }
        return Outcome::kSuccess;
    }

    // The calling thread, for a light cipher: reads each chunk and ciphers it at once, while it
    // is still in this core's cache, with no reader thread to hand it over. A full chunk is
    // known not to be the last without reading on while the input is short of its size at the
    // start.
    Outcome ReadAndCipher(platform::NativeHandle input, std::uint64_t expected_size,
                          ChunkCipher& cipher, const ProgressCallback& progress) {
        std::uint64_t consumed = 0;
        std::optional<std::size_t> ahead;  // a slot read already
        for (bool last = false; !last;) {
            const std::optional<std::size_t> index = ahead ? ahead : Fill(free_.Pop(), input);
            ahead.reset();
            if (!index) {
                return Outcome::kWriteFailed;  // only the writer closes this queue early
            }
            Slot& slot = slots_[*index];
            if (slot.read_failed) {
                return Outcome::kReadFailed;
            }
            last = slot.last;
            if (!last && consumed + slot.size >= expected_size) {
                ahead = Fill(free_.Pop(), input);
                last = ahead && slots_[*ahead].size == 0 && !slots_[*ahead].read_failed;
            }
            if (!cipher.Run(slot.data, slot.size, last, &slot.out_size)) {
                return Outcome::kCipherFailed;
            }
            HandOn(*index, last, consumed, progress);
        }
        return Outcome::kSuccess;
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
    static constexpr std::size_t kNoSlot = kSlotCount;

    const std::size_t chunk_size_;
    const std::size_t stride_;  // from one slot's memory to the next: whole pages
    ChunkMemory memory_;
    std::array<Slot, kSlotCount> slots_;
    BlockQueue<std::size_t> free_;
    BlockQueue<std::size_t> filled_;
    BlockQueue<std::size_t> finished_;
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
// Reads one chunk ahead, so that a chunk that fills its slot learns whether it is the last.
Outcome RunOnOneThread(platform::NativeHandle input, std::size_t chunk_size, ChunkCipher& cipher,
                       OutputSink& sink, const ProgressCallback& progress) {
    const std::size_t stride = RoundUp(chunk_size + kTailRoom, platform::PageSize());
    ChunkMemory memory(2 * stride);
    unsigned char* now = memory.data();
    unsigned char* next = now + stride;
    long long got = platform::ReadFull(input, now, chunk_size);
    for (std::uint64_t consumed = 0;;) {
        if (got < 0) {
            return Outcome::kReadFailed;
        }
        const auto size = static_cast<std::size_t>(got);
        long long ahead = 0;
        if (size == chunk_size) {
            ahead = platform::ReadFull(input, next, chunk_size);
        }
        const bool last = ahead == 0;
        std::size_t out_size = 0;
        if (!cipher.Run(now, size, last, &out_size)) {
            return Outcome::kCipherFailed;
        }
        if (out_size != 0 && !sink.Write(now, out_size)) {
            return Outcome::kWriteFailed;
        }
        consumed += size;
        if (progress) {
            progress(consumed);
        }
        if (last) {
            return Outcome::kSuccess;
        }
        std::swap(now, next);
        got = ahead;
    }
}

}  // namespace

Outcome RunPipeline(platform::NativeHandle input, const InputShape& shape, ChunkCipher& cipher,
                    OutputSink& sink, const ProgressCallback& progress) {
    if (shape.regular && shape.expected_size < shape.chunk_size) {
        return RunOnOneThread(input, shape.chunk_size, cipher, sink, progress);
    }
    Pipeline pipeline(shape.chunk_size);
    Outcome outcome = Outcome::kSuccess;
    {
        std::jthread reader;
        std::jthread writer;
        PipelineStop stop(pipeline);  // goes before the threads are joined
        const bool light = cipher.Light();
        if (!light) {
            reader = std::jthread([&] { pipeline.ReadAhead(input, shape.expected_size); });
        }
        // A writer that looks for chunks needs a core of its own: on the cipher's, each look
        // would take the core from the cipher.
        const bool writer_looks =
            !light && !cipher.UsesOtherCores() && platform::UsableCores() >= 2;
        // By value: the thread may first run once this scope has ended, and joins only then.
        writer = std::jthread([&, writer_looks] { pipeline.WriteBehind(sink, writer_looks); });
        outcome = light ? pipeline.ReadAndCipher(input, shape.expected_size, cipher, progress)
                        : pipeline.RunCipher(cipher, progress);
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
