#include "engine.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "chunk_cipher.h"
#include "cipher_context.h"

namespace quillock {
namespace {

// Bytes read from the input, and handed to the cipher, at a time.
constexpr std::size_t kChunkSize = 512 * 1024;

// A small regular file needs no full-size chunk: one read of its size plus one byte sees the end
// of the file at once.
std::size_t ChunkSizeFor(const InputSource& input, std::size_t block_size) {
    const std::optional<std::uint64_t> size = input.KnownSize();
    if (!size || *size >= kChunkSize) {
        return kChunkSize;
    }
    return RoundUp(static_cast<std::size_t>(*size) + 1, block_size);
}

// The chunk cipher for a direction: decryption with a block cipher is shared across cores, the
// rest runs through one context. Nothing when a context could not be set up.
std::unique_ptr<ChunkCipher> ChooseChunkCipher(const Key& key, Direction direction,
                                               CipherContext context, std::size_t chunk_size,
                                               std::size_t block_size) {
    if (direction == Direction::kDecrypt && block_size > 1) {
        return StartSplitDecryption(key, std::move(context), chunk_size, block_size);
    }
    return MakeStreamCipher(std::move(context));
}

}  // namespace

Outcome Transform(InputSource& input, OutputSink& sink, const Key& key, Direction direction,
                  const ProgressCallback& progress) {
    CipherContext context = MakeContext(key, direction);
    if (!context) {
        return Outcome::kCipherFailed;
    }
    const auto block_size = static_cast<std::size_t>(EVP_CIPHER_CTX_get_block_size(context.get()));
    const std::size_t chunk_size = ChunkSizeFor(input, block_size);
    std::unique_ptr<ChunkCipher> cipher =
        ChooseChunkCipher(key, direction, std::move(context), chunk_size, block_size);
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

Outcome Transform(platform::NativeHandle input, OutputSink& sink, const Key& key,
                  Direction direction, const ProgressCallback& progress) {
    FileSource source(input);
    return Transform(source, sink, key, direction, progress);
}

}  // namespace quillock
