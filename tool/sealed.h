// Sealed files, version 1: quillock's authenticated, chunked format, for the sealed rows of the
// cipher table. Big-endian throughout:
//
//   offset  bytes  field
//   0       8      magic: the ASCII bytes "quillock"
//   8       1      version: 1
//   9       1      algorithm: 1 = AES-256-GCM, 2 = ChaCha20-Poly1305
//   (CipherFacts::sealed_algorithm) 10      1      chunk size exponent: 16 (chunks of 65,536
//   plaintext bytes) 11      1      reserved: 0 12      32     salt: fresh random bytes for every
//   file 44      32     header tag: HMAC-SHA-256 of bytes 0 to 43 under the header key 76      ...
//   the sealed chunks
//
// Keys, by HKDF-SHA-256: PRK = Extract(salt, key bytes then IV bytes of the key file); the header
// key and the payload key are Expand(PRK, "quillock header key" / "quillock payload key", 32).
// Chunk i (from 0) is sealed under the payload key with the 12-byte nonce i (11 bytes) followed by
// 1 for the last chunk and 0 for any other, without associated data: its ciphertext, then its
// 16-byte tag. Every chunk holds 65,536 plaintext bytes but the last, which holds 1 to 65,536, or
// 0 when the whole plaintext is empty. A reader knows the last chunk by its position alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "chunk_cipher.h"
#include "common/direction.h"
#include "key.h"
#include "secret.h"

namespace quillock::sealed {

inline constexpr std::size_t kHeaderSize = 76;
inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kChunkSize = std::size_t{1} << 16;
inline constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;
// Chunks the engine reads, and hands out to its threads, at a time.
inline constexpr std::size_t kChunksPerRead = 16;
static_assert(kChunksPerRead * kTagSize <= kTailRoom);

// The size of the sealed file of a plaintext of `size` bytes.
constexpr std::uint64_t SealedSize(std::uint64_t size) {
    const std::uint64_t chunks = size == 0 ? 1 : (size + kChunkSize - 1) / kChunkSize;
    return kHeaderSize + size + kTagSize * chunks;
}

// The payload key of one file, held as a secret.
struct PayloadKey {
    SecretBuffer bytes;
};

// A new header for a file sealed with `key` (a fresh salt), and its payload key. Nothing when the
// random source or a key step fails.
std::optional<PayloadKey> MakeHeader(const Key& key, unsigned char* header);

// What the first kHeaderSize bytes of a file (`size` of them were read, fewer at a short file)
// say about it under `key`.
enum class HeaderVerdict {
    kSealed,     // a sealed file of this key file: *payload is its payload key
    kNotSealed,  // too short, another magic, version, chunk size or reserved byte
    kWrongKey,   // another algorithm, or the header tag fails (another key file, a damaged header)
    kFailed,     // a key step failed
};
HeaderVerdict CheckHeader(const Key& key, const unsigned char* header, std::size_t size,
                          PayloadKey* payload);

// The chunk cipher of a sealed file after its header: the engine's chunks hold kChunksPerRead
// plaintext chunks (encryption) or sealed chunks (decryption), the last one fewer, and `last`
// marks the one that ends the input. The chunks of one engine chunk are shared by `threads`
// threads, the calling one included, each with a context of its own. Nothing when a context could
// not be set up.
std::unique_ptr<ChunkCipher> StartSealedCipher(const Key& key, const PayloadKey& payload,
                                               Direction direction, std::size_t threads);

}  // namespace quillock::sealed
