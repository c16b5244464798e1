#include "chunk_cipher.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "secret.h"
#include "work_pool.h"

namespace quillock {
namespace {

// Decryption of one chunk is split into pieces for up to this many threads, about this many
// pieces per thread (so a thread that the system delays leaves its share to the others), and
// pieces no smaller than this (so setting a piece up stays small next to decrypting it).
constexpr std::size_t kMaxWorkers = 16;
constexpr std::size_t kPiecesPerWorker = 4;
constexpr std::size_t kMinPieceSize = 16 * 1024;
// A chunk that took less than this to decrypt is not worth sharing: waking the other threads
// and waiting for them would cost about what they save. It lies between AES on the processor's
// AES instructions and the other block ciphers, far from both.
constexpr std::chrono::microseconds kWorthSharing{500};
// Bytes decrypted once at the start to tell a light cipher from a heavy one.
constexpr std::size_t kCalibrationSize = 16 * 1024;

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
                    std::size_t block_size, std::size_t threads)
        : block_(block_size), chunk_size_(chunk_size), last_(std::move(last)), chain_(block_size) {
        std::memcpy(chain_.data(), key.iv_bytes().data(), block_);
        std::size_t workers = std::clamp<std::size_t>(threads, 1, kMaxWorkers);
        piece_ = workers == 1
                     ? RoundUp(chunk_size, block_)
                     : RoundUp(std::max(chunk_size / (kPiecesPerWorker * workers), kMinPieceSize),
                               block_);
        const std::size_t pieces = (chunk_size + piece_ - 1) / piece_;
        workers = std::min(workers, pieces);
        ivs_ = SecretBuffer(pieces * block_);
        done_.resize(pieces);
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

    // False when a context could not be set up.
    bool Ready() const { return !contexts_.empty() && last_; }

    // Times the cipher on a few pieces' worth of bytes and decides from that whether a whole
    // chunk is worth sharing, and whether the cipher is light (see ChunkCipher).
    void Calibrate() {
        SecretBuffer scratch(kCalibrationSize);
        std::memset(scratch.data(), 0, scratch.size());
        const auto began = Clock::now();
        const Done done =
            Decrypt(contexts_[0].get(), Piece{scratch.data(), scratch.size(), chain_.data()});
        const auto per_chunk = (Clock::now() - began) * (chunk_size_ / kCalibrationSize);
        light_ = done.succeeded && per_chunk < kWorthSharing;
        share_next_ = !light_;
    }

    bool Light() const override { return light_; }
    bool UsesOtherCores() const override { return pool_ && pool_->Helpers() != 0 && !light_; }

    // Starts a helper thread for every context but the caller's, none for a light cipher: it
    // never shares a chunk.
    void StartHelpers() {
        pool_.emplace(light_ ? 0 : contexts_.size() - 1,
                      [this](std::size_t worker, std::size_t piece) {
                          done_[piece] = Decrypt(contexts_[worker].get(), PieceOf(piece));
                      });
    }

    bool Run(unsigned char* data, std::size_t size, bool last, std::size_t* out_size) override {
        // Every chunk but the last is whole blocks.
        const bool share = share_next_ && pool_->Helpers() != 0;
        const std::size_t piece = share ? piece_ : RoundUp(std::max(size, block_), block_);
        const std::size_t pieces = size == 0 ? 1 : (size + piece - 1) / piece;
        TakeIvs(data, size, last, piece, pieces);
        // Every piece but the last of the input for whoever takes it.
        const std::size_t shared = last ? pieces - 1 : pieces;
        pool_->Start(shared, share && pieces > 1);

        bool succeeded = true;
        Clock::duration spent{};
        *out_size = size;
        if (last) {
            const std::size_t start = (pieces - 1) * piece;
            std::size_t produced = 0;
            const auto began = Clock::now();
            succeeded = DecryptLast(data + start, size - start, ivs_.data() + (pieces - 1) * block_,
                                    &produced);
            *out_size = start + produced;
            spent += Clock::now() - began;
        }
        pool_->Finish();
        for (std::size_t i = 0; i < shared; ++i) {
            succeeded = succeeded && done_[i].succeeded;
            spent += done_[i].took;
        }
        if (size == chunk_size_) {
            share_next_ = spent >= kWorthSharing;
        }
        return succeeded;
    }

  private:
    using Clock = std::chrono::steady_clock;

    struct Piece {
        unsigned char* data;
        std::size_t size;
        const unsigned char* iv;
    };

    struct Done {
        bool succeeded = false;
        Clock::duration took{};
    };

    // Takes the IV of every piece before anything is decrypted, since each piece overwrites the
    // block that the next one starts from, and the chunk's last block for the next chunk. Notes
    // where the chunk's pieces are for PieceOf.
    void TakeIvs(unsigned char* data, std::size_t size, bool last, std::size_t piece,
                 std::size_t pieces) {
        std::memcpy(ivs_.data(), chain_.data(), block_);
        for (std::size_t i = 1; i < pieces; ++i) {
            std::memcpy(ivs_.data() + i * block_, data + i * piece - block_, block_);
        }
        if (!last) {
            std::memcpy(chain_.data(), data + size - block_, block_);
        }
        data_ = data;
        size_ = size;
        piece_now_ = piece;
    }

    // Piece `index` of the current chunk.
    Piece PieceOf(std::size_t index) const {
        const std::size_t start = index * piece_now_;
        return Piece{data_ + start, std::min(piece_now_, size_ - start),
                     ivs_.data() + index * block_};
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

    const std::size_t block_;
    const std::size_t chunk_size_;
    std::size_t piece_ = 0;  // when the chunk is shared
    bool share_next_ = true;
    bool light_ = false;
    CipherContext last_;                   // with padding: the last piece of the input
    std::vector<CipherContext> contexts_;  // without padding: [0] the caller's, one per helper
    SecretBuffer chain_;                   // the last ciphertext block of the chunk before
    SecretBuffer ivs_;                     // the IV of each piece of the current chunk
    std::vector<Done> done_;               // how each piece of the current chunk went
    // The current chunk, set before its pieces are handed out.
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t piece_now_ = 0;     // piece_, or the whole chunk when it is not shared
    std::optional<WorkPool> pool_;  // last: its helpers are joined before the members above go
};

}  // namespace

std::unique_ptr<ChunkCipher> MakeStreamCipher(CipherContext context) {
    return std::make_unique<StreamCipher>(std::move(context));
}

std::unique_ptr<ChunkCipher> StartSplitDecryption(const Key& key, CipherContext last,
                                                  std::size_t chunk_size, std::size_t block_size,
                                                  std::size_t threads) {
    auto split =
        std::make_unique<SplitDecryption>(key, std::move(last), chunk_size, block_size, threads);
    if (!split->Ready()) {
        return nullptr;
    }
    if (chunk_size >= 2 * kCalibrationSize) {
        split->Calibrate();
    }
    split->StartHelpers();
    return split;
}

}  // namespace quillock
