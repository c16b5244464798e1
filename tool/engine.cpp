#include "engine.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "block_queue.h"
#include "cipher_evp.h"
#include "fd_io.h"
#include "secret.h"

namespace quillock {
namespace {

// Bytes read from the input, and handed to the cipher, at a time.
constexpr std::size_t kChunkSize = 512 * 1024;
// Chunks in flight: one being read, one in the cipher, one being written, one spare.
constexpr std::size_t kSlotCount = 4;

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// A context set up with the key, or nothing. OpenSSL takes the key with the cipher's standard key
// length and the IV with the cipher's IV length; the key's buffers hold exactly that many bytes,
// which is checked here rather than trusted.
CipherContext MakeContext(const Key& key, Direction direction) {
    const EVP_CIPHER* cipher = key.row == nullptr ? nullptr : EvpCipherOf(*key.row);
    CipherContext context(cipher == nullptr ? nullptr : EVP_CIPHER_CTX_new());
    if (!context) {
        return nullptr;
    }
    const int encrypt = direction == Direction::kEncrypt ? 1 : 0;
    if (key.key.size() != key.row->standard_key_length || key.iv.size() != key.row->iv_length ||
        EVP_CipherInit_ex(context.get(), cipher, nullptr, key.key.data(), key.iv.data(), encrypt) !=
            1 ||
        EVP_CIPHER_CTX_get_key_length(context.get()) !=
            static_cast<int>(key.row->standard_key_length) ||
        EVP_CIPHER_CTX_get_iv_length(context.get()) != static_cast<int>(key.row->iv_length)) {
        return nullptr;
    }
    return context;
}

// A small regular file needs no full-size chunk: one read of its size plus one byte sees the
// end of the file at once.
std::size_t ChunkSizeFor(int input_fd) {
    struct stat input {};
    if (::fstat(input_fd, &input) != 0 || !S_ISREG(input.st_mode) || input.st_size < 0 ||
        static_cast<unsigned long long>(input.st_size) >= kChunkSize) {
        return kChunkSize;
    }
    return static_cast<std::size_t>(input.st_size) + 1;
}

struct Slot {
    SecretBuffer in;
    SecretBuffer out;
    std::size_t in_size = 0;
    std::size_t out_size = 0;
    bool last = false;
    bool read_failed = false;
};

// One job's chunks on their way: a reader thread fills slots ahead of the cipher, the cipher
// runs on the calling thread, and a writer thread empties finished slots behind it, so reading,
// the cipher and writing overlap. Slots travel free -> filled -> finished -> free.
class Pipeline {
  public:
    Pipeline(std::size_t chunk_size, std::size_t block_size) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].in = SecretBuffer(chunk_size);
            // An update writes at most its input plus one block, the final step one more block.
            slots_[i].out = SecretBuffer(chunk_size + 2 * block_size);
            free_.Push(i);
        }
    }

    // Reader thread.
    void ReadAhead(int input_fd) {
        while (const std::optional<std::size_t> index = free_.Pop()) {
            Slot& slot = slots_[*index];
            const long got = ReadFull(input_fd, slot.in.data(), slot.in.size());
            slot.read_failed = got < 0;
            slot.in_size = got < 0 ? 0 : static_cast<std::size_t>(got);
            slot.last = slot.read_failed || slot.in_size < slot.in.size();
            filled_.Push(*index);
            if (slot.last) {
                return;
            }
        }
    }

    // Writer thread. The first failed write stops the whole job: the reader and the cipher find
    // their queues closed.
    void WriteBehind(OutputSink& sink) {
        while (const std::optional<std::size_t> index = finished_.Pop()) {
            const Slot& slot = slots_[*index];
            if (slot.out_size != 0 && !sink.Write(slot.out.data(), slot.out_size)) {
                write_failed_ = true;
                filled_.Close(true);
                free_.Close(true);
                return;
            }
            free_.Push(*index);
        }
    }

    // The calling thread: every chunk through the cipher, the final step after the last.
    Outcome RunCipher(EVP_CIPHER_CTX* context, const ProgressCallback& progress) {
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
            if (!CipherChunk(context, slot)) {
                return Outcome::kCipherFailed;
            }
            // Counted before the slot is handed on: the writer frees it, and the reader may
            // refill it at once.
            consumed += slot.in_size;
            finished_.Push(*index);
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
    static bool CipherChunk(EVP_CIPHER_CTX* context, Slot& slot) {
        slot.out_size = 0;
        int produced = 0;
        if (slot.in_size != 0 &&
            EVP_CipherUpdate(context, slot.out.data(), &produced, slot.in.data(),
                             static_cast<int>(slot.in_size)) != 1) {
            return false;
        }
        slot.out_size = static_cast<std::size_t>(produced);
        if (slot.last) {
            produced = 0;
            if (EVP_CipherFinal_ex(context, slot.out.data() + slot.out_size, &produced) != 1) {
                return false;
            }
            slot.out_size += static_cast<std::size_t>(produced);
        }
        return true;
    }

    std::array<Slot, kSlotCount> slots_;
    BlockQueue<std::size_t> free_;
    BlockQueue<std::size_t> filled_;
    BlockQueue<std::size_t> finished_;
    std::atomic<bool> write_failed_ = false;
};

}  // namespace

Outcome Transform(int input_fd, OutputSink& sink, const Key& key, Direction direction,
                  const ProgressCallback& progress) {
    const CipherContext context = MakeContext(key, direction);
    if (!context) {
        return Outcome::kCipherFailed;
    }
    Pipeline pipeline(ChunkSizeFor(input_fd),
                      static_cast<std::size_t>(EVP_CIPHER_CTX_get_block_size(context.get())));
    Outcome outcome = Outcome::kSuccess;
    {
        const std::jthread reader([&] { pipeline.ReadAhead(input_fd); });
        const std::jthread writer([&] { pipeline.WriteBehind(sink); });
        outcome = pipeline.RunCipher(context.get(), progress);
        pipeline.Finish(outcome == Outcome::kSuccess);
    }  // both threads are joined here
    if (outcome == Outcome::kSuccess && pipeline.WriteFailed()) {
        outcome = Outcome::kWriteFailed;
    }
    if (outcome != Outcome::kSuccess) {
        return outcome;
    }
    return sink.Commit() ? Outcome::kSuccess : Outcome::kWriteFailed;
}

}  // namespace quillock
