#include "engine.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "block_queue.h"
#include "cipher_evp.h"
#include "fd_io.h"
#include "secret.h"

namespace quillock {
namespace {

// Bytes read from the input, and handed to the cipher, at a time.
constexpr std::size_t kChunkSize = 512 * 1024;
// Chunks in flight: one being read (two while the reader looks for the end, see ReadAhead), one
// in the cipher, two finished: one being written and one waiting (see Pipeline).
constexpr std::size_t kSlotCount = 5;
// Room behind each chunk for the block that the final step of encryption adds.
constexpr std::size_t kTailRoom = EVP_MAX_BLOCK_LENGTH;
constexpr std::size_t kPageSize = 4096;

// Decryption of one chunk is split into pieces for up to this many threads, about this many
// pieces per thread (so a thread that the system delays leaves its share to the others), and
// pieces no smaller than this (so setting a piece up stays small next to decrypting it).
constexpr std::size_t kMaxWorkers = 16;
constexpr std::size_t kPiecesPerWorker = 4;
constexpr std::size_t kMinPieceSize = 16 * 1024;
// A chunk that took less than this to decrypt is not worth sharing: waking the other threads
// and waiting for them would cost about what they save. AES on the processor's AES
// instructions decrypts a chunk in well under a fifth of this; the other block ciphers take
// several milliseconds.
constexpr std::chrono::microseconds kWorthSharing{500};

constexpr std::size_t RoundUp(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// A context set up with the key, or nothing. OpenSSL takes the key with the cipher's standard key
// length and the IV with the cipher's IV length; the key's buffers hold exactly that many bytes,
// which is checked here rather than trusted.
CipherContext MakeContext(const Key& key, Direction direction) {
    const CipherFacts& row = key.row();
    const EVP_CIPHER* cipher = EvpCipherOf(row);
    CipherContext context(cipher == nullptr ? nullptr : EVP_CIPHER_CTX_new());
    if (!context) {
        return nullptr;
    }
    const int encrypt = direction == Direction::kEncrypt ? 1 : 0;
    if (key.key_bytes().size() != row.standard_key_length ||
        key.iv_bytes().size() != row.iv_length ||
        EVP_CipherInit_ex(context.get(), cipher, nullptr, key.key_bytes().data(),
                          key.iv_bytes().data(), encrypt) != 1 ||
        EVP_CIPHER_CTX_get_key_length(context.get()) != static_cast<int>(row.standard_key_length) ||
        EVP_CIPHER_CTX_get_iv_length(context.get()) != static_cast<int>(row.iv_length)) {
        return nullptr;
    }
    return context;
}

// What the engine knows of its input before reading it.
struct InputShape {
    // Bytes read at a time: a multiple of the cipher's block, so that every chunk but the last
    // holds whole blocks. A small regular file needs no full-size chunk: one read of its size
    // plus one byte sees the end of the file at once.
    std::size_t chunk_size = kChunkSize;
    // A regular file's size at the start; 0 for anything else.
    std::uint64_t expected_size = 0;
};

InputShape ShapeOf(int input_fd, std::size_t block_size) {
    struct stat input {};
    if (::fstat(input_fd, &input) != 0 || !S_ISREG(input.st_mode) || input.st_size < 0) {
        return {};
    }
    const auto size = static_cast<std::uint64_t>(input.st_size);
    if (size >= kChunkSize) {
        return {kChunkSize, size};
    }
    return {RoundUp(static_cast<std::size_t>(size) + 1, block_size), size};
}

// The cores this process may run on: its affinity mask, which `taskset` and container limits
// narrow, rather than the cores the machine has.
std::size_t AllowedCores() {
    for (int cpus = 1024; cpus <= (1 << 16); cpus *= 8) {
        const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(
            CPU_ALLOC(cpus), [](cpu_set_t* allocated) { CPU_FREE(allocated); });
        if (!set) {
            return 1;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        if (::sched_getaffinity(0, size, set.get()) == 0) {
            const int count = CPU_COUNT_S(size, set.get());
            return count > 0 ? static_cast<std::size_t>(count) : 1;
        }
        if (errno != EINVAL) {
            return 1;
        }
    }
    return 1;
}

// The memory of every chunk in one mapping of whole pages, kept out of core dumps, wiped and
// unmapped at the end. Its pages are brought in at once: one system call costs a fraction of a
// page fault for each page as the reader first fills it, which held up the cipher's first chunks.
class ChunkMemory {
  public:
    explicit ChunkMemory(std::size_t size) : size_(size) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::bad_alloc();
        }
        data_ = static_cast<unsigned char*>(mapped);
        ::madvise(data_, size_, MADV_DONTDUMP);
    }
    ChunkMemory(const ChunkMemory&) = delete;
    ChunkMemory& operator=(const ChunkMemory&) = delete;
    ~ChunkMemory() {
        OPENSSL_cleanse(data_, size_);
        ::munmap(data_, size_);
    }

    unsigned char* data() const { return data_; }

  private:
    unsigned char* data_ = nullptr;
    std::size_t size_;
};

// What the cipher stage does with one chunk, in place: `size` bytes at `data` in, `*out_size`
// bytes at `data` out (room for kTailRoom bytes more follows the chunk). `last` marks the end of
// the input, where the final step runs. False when a cipher step failed.
class ChunkCipher {
  public:
    virtual ~ChunkCipher() = default;
    virtual bool Run(unsigned char* data, std::size_t size, bool last, std::size_t* out_size) = 0;
};

// One context over the whole input, chunk after chunk: encryption, and RC4 both ways. In place
// is safe because every chunk but the last is whole blocks, so the context holds no partial
// block from one chunk into the next.
class StreamCipher : public ChunkCipher {
  public:
    explicit StreamCipher(CipherContext context) : context_(std::move(context)) {}

    bool Run(unsigned char* data, std::size_t size, bool last, std::size_t* out_size) override {
        int produced = 0;
        if (size != 0 &&
            EVP_CipherUpdate(context_.get(), data, &produced, data, static_cast<int>(size)) != 1) {
            return false;
        }
        *out_size = static_cast<std::size_t>(produced);
        if (last) {
            produced = 0;
            if (EVP_CipherFinal_ex(context_.get(), data + *out_size, &produced) != 1) {
                return false;
            }
            *out_size += static_cast<std::size_t>(produced);
        }
        return true;
    }

  private:
    CipherContext context_;
};

// CBC decryption on several threads. A plaintext block depends only on its own ciphertext block
// and the one before, so a chunk is cut into pieces of whole blocks that decrypt independently:
// each in a context without padding whose IV is the ciphertext block before the piece. The last
// piece of the input goes through a context with padding, whose final step checks and removes
// the padding exactly as in a single pass, so the bytes and the failures are those of one
// context over the whole input. The calling thread takes pieces too, so one thread means no
// helper at all: the same pieces, one after the other.
//
// How long each chunk takes to decrypt, summed over its pieces, decides whether the next is
// shared: a cipher that needs less than kWorthSharing per chunk decrypts it whole on the calling
// thread, and the helpers sleep.
class SplitDecryption : public ChunkCipher {
  public:
    SplitDecryption(const Key& key, CipherContext last, std::size_t chunk_size,
                    std::size_t block_size)
        : block_(block_size), chunk_size_(chunk_size), last_(std::move(last)), chain_(block_size) {
        std::memcpy(chain_.data(), key.iv_bytes().data(), block_);
        std::size_t workers = std::min(AllowedCores(), kMaxWorkers);
        piece_ = workers == 1
                     ? RoundUp(chunk_size, block_)
                     : RoundUp(std::max(chunk_size / (kPiecesPerWorker * workers), kMinPieceSize),
                               block_);
        const std::size_t pieces = (chunk_size + piece_ - 1) / piece_;
        workers = std::min(workers, pieces);
        ivs_ = SecretBuffer(pieces * block_);
        for (std::size_t i = 0; i < workers; ++i) {
            contexts_.push_back(MakeContext(key, Direction::kDecrypt));
            if (!contexts_.back() || EVP_CIPHER_CTX_set_padding(contexts_.back().get(), 0) != 1) {
                contexts_.clear();
                return;
            }
        }
    }
    SplitDecryption(const SplitDecryption&) = delete;
    SplitDecryption& operator=(const SplitDecryption&) = delete;
    ~SplitDecryption() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
    }  // the helpers are joined here, before anything they use goes

    // False when a context could not be set up.
    bool Ready() const { return !contexts_.empty() && last_; }

    // Starts a helper thread for every context but the caller's.
    void StartHelpers() {
        for (std::size_t i = 1; i < contexts_.size(); ++i) {
            helpers_.emplace_back([this, i] { Help(contexts_[i].get()); });
        }
    }

    bool Run(unsigned char* data, std::size_t size, bool last, std::size_t* out_size) override {
        // Every chunk but the last is whole blocks. The IVs are taken before anything is
        // decrypted, since each piece overwrites the block that the next one starts from.
        const bool share = share_next_ && !helpers_.empty();
        const std::size_t piece = share ? piece_ : RoundUp(std::max(size, block_), block_);
        const std::size_t pieces = size == 0 ? 1 : (size + piece - 1) / piece;
        std::memcpy(ivs_.data(), chain_.data(), block_);
        for (std::size_t i = 1; i < pieces; ++i) {
            std::memcpy(ivs_.data() + i * block_, data + i * piece - block_, block_);
        }
        if (!last) {
            std::memcpy(chain_.data(), data + size - block_, block_);
        }
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            data_ = data;
            size_ = size;
            piece_now_ = piece;
            shared_ = last ? pieces - 1 : pieces;
            next_ = 0;
            finished_ = 0;
            failed_ = false;
            spent_ = {};
            generation = ++generation_;
        }
        if (share && pieces > 1) {
            work_.notify_all();
        }

        bool succeeded = true;
        *out_size = size;
        if (last) {
            const std::size_t start = (pieces - 1) * piece;
            std::size_t produced = 0;
            const auto began = Clock::now();
            succeeded = DecryptLast(data + start, size - start, ivs_.data() + (pieces - 1) * block_,
                                    &produced);
            *out_size = start + produced;
            Spent(Clock::now() - began);
        }
        while (const std::optional<Piece> claimed = Claim(generation)) {
            Finished(Decrypt(contexts_[0].get(), *claimed));
        }
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return finished_ == shared_; });
        if (size == chunk_size_) {
            share_next_ = spent_ >= kWorthSharing;
        }
        return succeeded && !failed_;
    }

  private:
    using Clock = std::chrono::steady_clock;

    struct Piece {
        unsigned char* data;
        std::size_t size;
        const unsigned char* iv;
    };

    // The next piece of this generation's chunk for whoever asks, or nothing.
    std::optional<Piece> Claim(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || next_ == shared_) {
            return std::nullopt;
        }
        const std::size_t index = next_++;
        const std::size_t start = index * piece_now_;
        return Piece{data_ + start, std::min(piece_now_, size_ - start),
                     ivs_.data() + index * block_};
    }

    struct Done {
        bool succeeded;
        Clock::duration took;
    };

    void Finished(const Done& done) {
        std::lock_guard lock(mutex_);
        failed_ = failed_ || !done.succeeded;
        spent_ += done.took;
        if (++finished_ == shared_) {
            idle_.notify_one();
        }
    }

    void Spent(Clock::duration took) {
        std::lock_guard lock(mutex_);
        spent_ += took;
    }

    static Done Decrypt(EVP_CIPHER_CTX* context, const Piece& piece) {
        const auto began = Clock::now();
        int produced = 0;
        const bool succeeded =
            EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, piece.iv, -1) == 1 &&
            EVP_CipherUpdate(context, piece.data, &produced, piece.data,
                             static_cast<int>(piece.size)) == 1 &&
            static_cast<std::size_t>(produced) == piece.size;
        return {succeeded, Clock::now() - began};
    }

    // The end of the input, padding and all; `size` may be 0 or no multiple of the block, which
    // the final step reports as a failure.
    bool DecryptLast(unsigned char* data, std::size_t size, const unsigned char* iv,
                     std::size_t* produced) {
        int updated = 0;
        int finished = 0;
        if (EVP_CipherInit_ex(last_.get(), nullptr, nullptr, nullptr, iv, -1) != 1 ||
            (size != 0 &&
             EVP_CipherUpdate(last_.get(), data, &updated, data, static_cast<int>(size)) != 1) ||
            EVP_CipherFinal_ex(last_.get(), data + updated, &finished) != 1) {
            return false;
        }
        *produced = static_cast<std::size_t>(updated) + static_cast<std::size_t>(finished);
        return true;
    }

    // A helper thread: pieces of each new chunk until there are none left, until told to stop.
    void Help(EVP_CIPHER_CTX* context) {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = generation_;
            }
            while (const std::optional<Piece> piece = Claim(seen)) {
                Finished(Decrypt(context, *piece));
            }
        }
    }

    const std::size_t block_;
    const std::size_t chunk_size_;
    std::size_t piece_ = 0;  // when the chunk is shared
    bool share_next_ = true;
    CipherContext last_;                   // with padding: the last piece of the input
    std::vector<CipherContext> contexts_;  // without padding: [0] the caller's, one per helper
    SecretBuffer chain_;                   // the last ciphertext block of the chunk before
    SecretBuffer ivs_;                     // the IV of each piece of the current chunk

    std::mutex mutex_;
    std::condition_variable work_;  // helpers wait here for a new chunk
    std::condition_variable idle_;  // the caller waits here for the helpers' pieces
    std::uint64_t generation_ = 0;  // counts the chunks handed out
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t piece_now_ = 0;  // piece_, or the whole chunk when it is not shared
    std::size_t shared_ = 0;     // pieces anyone may take: all but the last piece of the input
    std::size_t next_ = 0;       // the next of them to hand out
    std::size_t finished_ = 0;   // how many of them are done
    Clock::duration spent_{};    // decrypting the chunk's pieces, summed
    bool failed_ = false;
    bool stopping_ = false;
    std::vector<std::jthread> helpers_;  // last: joined before the members above go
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
// waiting for the cipher.
class Pipeline {
  public:
    explicit Pipeline(std::size_t chunk_size)
        : chunk_size_(chunk_size),
          stride_(RoundUp(chunk_size + kTailRoom, kPageSize)),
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
    void ReadAhead(int input_fd, std::uint64_t expected_size) {
        std::uint64_t total = 0;
        std::size_t held = kNoSlot;
        while (const std::optional<std::size_t> index = free_.Pop()) {
            Slot& slot = slots_[*index];
            const long got = ReadFull(input_fd, slot.data, chunk_size_);
            slot.read_failed = got < 0;
            slot.size = got < 0 ? 0 : static_cast<std::size_t>(got);
            slot.last = slot.read_failed || slot.size < chunk_size_;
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

    // Writer thread. The first failed write stops the whole job: the reader and the cipher find
    // their queues closed.
    void WriteBehind(OutputSink& sink) {
        while (const std::optional<std::size_t> index = finished_.Pop()) {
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
            // Counted before the slot is handed on: the writer frees it, and the reader may
            // refill it at once.
            consumed += slot.size;
            if (last) {
                finished_.Push(*index);
            } else {
                finished_.PushBatched(*index, 2);
            }
            if (progress) {
                progress(consumed);
            }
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

}  // namespace

Outcome Transform(int input_fd, OutputSink& sink, const Key& key, Direction direction,
                  const ProgressCallback& progress) {
    CipherContext context = MakeContext(key, direction);
    if (!context) {
        return Outcome::kCipherFailed;
    }
    const auto block_size = static_cast<std::size_t>(EVP_CIPHER_CTX_get_block_size(context.get()));
    const InputShape input = ShapeOf(input_fd, block_size);
    std::unique_ptr<ChunkCipher> cipher;
    if (direction == Direction::kDecrypt && block_size > 1) {
        auto split = std::make_unique<SplitDecryption>(key, std::move(context), input.chunk_size,
                                                       block_size);
        if (!split->Ready()) {
            return Outcome::kCipherFailed;
        }
        split->StartHelpers();
        cipher = std::move(split);
    } else {
        cipher = std::make_unique<StreamCipher>(std::move(context));
    }

    Pipeline pipeline(input.chunk_size);
    Outcome outcome = Outcome::kSuccess;
    {
        std::jthread reader;
        std::jthread writer;
        PipelineStop stop(pipeline);  // goes before the threads are joined
        reader = std::jthread([&] { pipeline.ReadAhead(input_fd, input.expected_size); });
        writer = std::jthread([&] { pipeline.WriteBehind(sink); });
        outcome = pipeline.RunCipher(*cipher, progress);
        if (outcome == Outcome::kSuccess) {
            stop.Succeeded();
        }
    }  // the pipeline is stopped, then both threads are joined
    if (outcome == Outcome::kSuccess && pipeline.WriteFailed()) {
        outcome = Outcome::kWriteFailed;
    }
    if (outcome != Outcome::kSuccess) {
        return outcome;
    }
    // Its helper threads are joined before the commit: an output file blocks the ending signals
    // on this thread once it starts to become final, and no other thread may be left to take one
    // and end a finished job with it.
    cipher.reset();
    return sink.Commit() ? Outcome::kSuccess : Outcome::kWriteFailed;
}

}  // namespace quillock
