// The cipher stage of a job: what happens to each chunk between reading and writing, and the two
// ways it is done.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>

#include "cipher_context.h"
#include "key.h"

namespace quillock {

// Room behind each chunk for what encryption adds to it: the block of CBC's final step, or the
// tags of a sealed file's chunks (see sealed.h).
inline constexpr std::size_t kTailRoom = 256;
static_assert(kTailRoom >= EVP_MAX_BLOCK_LENGTH);

// `value` rounded up to a whole number of `multiple`s (blocks, pages).
constexpr std::size_t RoundUp(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// What the cipher stage does with one chunk, in place: `size` bytes at `data` in, `*out_size`
// bytes at `data` out (room for kTailRoom bytes more follows the chunk). `last` marks the end of
// the input, where the final step runs. False when a cipher step failed.
class ChunkCipher {
  public:
    virtual ~ChunkCipher() = default;
    virtual bool Run(unsigned char* data, std::size_t size, bool last, std::size_t* out_size) = 0;
    // True when a chunk takes the cipher less time than handing the chunk to another thread
    // costs: the thread that reads a chunk had better cipher it too, while it is in its cache.
    virtual bool Light() const { return false; }
    // True when the cipher keeps other cores than the calling thread's busy too.
    virtual bool UsesOtherCores() const { return false; }
};

// One context over the whole input, chunk after chunk: encryption, and RC4 both ways.
std::unique_ptr<ChunkCipher> MakeStreamCipher(CipherContext context);

// CBC decryption of a block cipher on up to `threads` threads (the calling one included), with
// the bytes and the failures of one context over the whole input. `last` is a decryption context
// of `key`; chunks hold `chunk_size` bytes (the last one fewer), and `block_size` is the cipher's
// block. Helper threads are started only for a cipher heavy enough to gain from them, and run
// until it goes. Nothing when a context could not be set up.
std::unique_ptr<ChunkCipher> StartSplitDecryption(const Key& key, CipherContext last,
                                                  std::size_t chunk_size, std::size_t block_size,
                                                  std::size_t threads);

}  // namespace quillock
