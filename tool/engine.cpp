#include "engine.h"

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "chunk_cipher.h"
#include "cipher_context.h"
#include "sealed.h"

namespace quillock {
namespace {

// Bytes read from the input, and handed to a bare cipher, at a time.
constexpr std::size_t kChunkSize = 512 * 1024;
// Threads that CBC decryption may keep busy, the calling one included.
constexpr std::size_t kMostSplitThreads = 16;

// The engine's chunk: `most` bytes, or for a small regular file one read of its size plus one
// byte, rounded up to whole `unit`s, which sees the end of the file at once.
std::size_t ChunkSizeFor(const InputSource& input, std::size_t most, std::size_t unit) {
    const std::optional<std::uint64_t> size = input.KnownSize();
    if (!size || *size >= most) {
        return most;
    }
    return RoundUp(static_cast<std::size_t>(*size) + 1, unit);
}

// Runs the pipeline and commits the sink once it succeeded.
Outcome RunAndCommit(InputSource& input, std::size_t chunk_size,
                     std::unique_ptr<ChunkCipher> cipher, OutputSink& sink,
                     const ProgressCallback& progress) {
    if (!cipher) {
        return Outcome::kCipherFailed;
    }
    const Outcome outcome = RunPipeline(input, chunk_size, *cipher, sink, progress);
    if (outcome != Outcome::kSuccess) {
        return outcome;
    }
    // Its helper threads are joined before the commit: an output file blocks the ending signals
    // on this thread once it starts to become final, and no other thread may be left to take one
    // and end a finished job with it.
    cipher.reset();
    return sink.Commit() ? Outcome::kSuccess : Outcome::kWriteFailed;
}

// A bare cipher: decryption with a block cipher is shared across cores, the rest runs through
// one context.
Outcome TransformBare(InputSource& input, OutputSink& sink, const Key& key, Direction direction,
                      const ProgressCallback& progress) {
    CipherContext context = MakeContext(key, direction);
    if (!context) {
        return Outcome::kCipherFailed;
    }
    const auto block_size = static_cast<std::size_t>(EVP_CIPHER_CTX_get_block_size(context.get()));
    const std::size_t chunk_size = ChunkSizeFor(input, kChunkSize, block_size);
    std::unique_ptr<ChunkCipher> cipher;
    if (direction == Direction::kDecrypt && block_size > 1) {
        cipher = StartSplitDecryption(key, std::move(context), chunk_size, block_size,
                                      CipherThreads(input, chunk_size, kMostSplitThreads));
    } else {
        cipher = MakeStreamCipher(std::move(context));
    }
    return RunAndCommit(input, chunk_size, std::move(cipher), sink, progress);
}

// What follows a sealed file's header, read by the engine as an input of its own.
class AfterHeader : public InputSource {
  public:
    explicit AfterHeader(InputSource& input) : input_(input) {}
    long long Read(unsigned char* data, std::size_t size) override {
        return input_.Read(data, size);
    }
    std::optional<std::uint64_t> KnownSize() const override {
        const std::optional<std::uint64_t> size = input_.KnownSize();
        if (!size) {
            return std::nullopt;
        }
        return *size > sealed::kHeaderSize ? *size - sealed::kHeaderSize : 0;
    }

  private:
    InputSource& input_;
};

// The chunks of a sealed file after its header, on as many threads as they gain from. A small
// file is read at once into a buffer of about its size, not of whole chunks: bringing in the
// memory of a whole chunk would cost its run more than its cipher does. (Should such a file grow
// while it is read, its first read is no whole number of chunks, and the job fails.)
Outcome RunSealedChunks(InputSource& input, OutputSink& sink, const Key& key,
                        const sealed::PayloadKey& payload, Direction direction,
                        const ProgressCallback& progress) {
    const std::size_t unit =
        direction == Direction::kEncrypt ? sealed::kChunkSize : sealed::kSealedChunkSize;
    const std::size_t chunk_size =
        ChunkSizeFor(input, sealed::kChunksPerRead * unit, sealed::kTagSize);
    const std::size_t threads = CipherThreads(input, chunk_size, sealed::kChunksPerRead);
    return RunAndCommit(input, chunk_size,
                        sealed::StartSealedCipher(key, payload, direction, threads), sink,
                        progress);
}

Outcome SealedEncrypt(InputSource& input, OutputSink& sink, const Key& key,
                      const ProgressCallback& progress) {
    std::array<unsigned char, sealed::kHeaderSize> header{};
    const std::optional<sealed::PayloadKey> payload = sealed::MakeHeader(key, header.data());
    if (!payload) {
        return Outcome::kCipherFailed;
    }
    if (!sink.Write(header.data(), header.size())) {
        return Outcome::kWriteFailed;
    }
    return RunSealedChunks(input, sink, key, *payload, Direction::kEncrypt, progress);
}

// The header decides before any chunk is read: not a sealed file is a cipher failure, one of
// another key file (or a damaged header) a key file failure.
Outcome SealedDecrypt(InputSource& input, OutputSink& sink, const Key& key,
                      const ProgressCallback& progress) {
    std::array<unsigned char, sealed::kHeaderSize> header{};
    const long long got = input.Read(header.data(), header.size());
    if (got < 0) {
        return Outcome::kReadFailed;
    }
    sealed::PayloadKey payload;
    switch (sealed::CheckHeader(key, header.data(), static_cast<std::size_t>(got), &payload)) {
        case sealed::HeaderVerdict::kSealed:
            break;
        case sealed::HeaderVerdict::kWrongKey:
            return Outcome::kKeyFileUnusable;
        case sealed::HeaderVerdict::kNotSealed:
        case sealed::HeaderVerdict::kFailed:
            return Outcome::kCipherFailed;
    }
    AfterHeader rest(input);
    // The header counts as input that has gone through.
    const ProgressCallback counted = [&progress](std::uint64_t consumed) {
        if (progress) {
            progress(consumed + sealed::kHeaderSize);
        }
    };
    return RunSealedChunks(rest, sink, key, payload, Direction::kDecrypt, counted);
}

}  // namespace

Outcome Transform(InputSource& input, OutputSink& sink, const Key& key, Direction direction,
                  const ProgressCallback& progress) {
    if (!key.row().Sealed()) {
        return TransformBare(input, sink, key, direction, progress);
    }
    return direction == Direction::kEncrypt ? SealedEncrypt(input, sink, key, progress)
                                            : SealedDecrypt(input, sink, key, progress);
}

Outcome Transform(platform::NativeHandle input, OutputSink& sink, const Key& key,
                  Direction direction, const ProgressCallback& progress) {
    FileSource source(input);
    return Transform(source, sink, key, direction, progress);
}

}  // namespace quillock
