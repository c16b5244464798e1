#include "file_cipher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "atomic_file.h"
#include "block_queue.h"
#include "cipher_catalogue.h"
#include "key_file.h"
#include "secret.h"
#include "unique_fd.h"

namespace quillock {
namespace {

// Bytes read from the input at a time: a whole number of pieces.
constexpr std::size_t kChunkSize = 256 * kPieceSize;
// Chunks in flight: one being read, one in the cipher, one being written, one spare.
constexpr std::size_t kSlotCount = 4;

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// A path passes when it exists and has at least one of its nine permission bits set.
bool Usable(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0777) != 0;
}

// Copies the text into a zero-filled buffer of the size OpenSSL may read.
SecretBuffer Material(const KeyLine& line, std::size_t size) {
    SecretBuffer buffer(size);
    std::memcpy(buffer.data(), line.text.data(), std::min(size, line.text.size()));
    return buffer;
}

// A small regular file needs no full-size chunks.
std::size_t ChunkSizeFor(const struct stat& input) {
    if (!S_ISREG(input.st_mode) || input.st_size < 0 ||
        static_cast<unsigned long long>(input.st_size) >= kChunkSize) {
        return kChunkSize;
    }
    const std::size_t pieces = static_cast<std::size_t>(input.st_size) / kPieceSize + 1;
    return pieces * kPieceSize;
}

struct Slot {
    SecretBuffer in;
    SecretBuffer out;
    std::size_t in_size = 0;
    std::size_t out_size = 0;
    bool last = false;
    bool read_failed = false;
};

// Runs the input through the cipher into the output. One thread reads chunks ahead, another
// writes finished ones, and this thread runs the cipher in between, so reading, the cipher and
// writing overlap. The cipher sees the input as one stream of 2048-byte pieces, whatever the
// chunk size, so the output bytes are those of a single pass.
int Stream(int input_fd, std::size_t chunk_size, EVP_CIPHER_CTX* context, AtomicFile& output) {
    const std::size_t block = static_cast<std::size_t>(EVP_CIPHER_CTX_block_size(context));
    std::array<Slot, kSlotCount> slots;  // outlives the threads below
    BlockQueue<std::size_t> free_slots;
    BlockQueue<std::size_t> filled;
    BlockQueue<std::size_t> finished;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i].in = SecretBuffer(chunk_size);
        // One update writes at most its input plus one block, the final step one more block.
        slots[i].out = SecretBuffer(chunk_size + 2 * block);
        free_slots.Push(i);
    }

    int result = kSuccess;
    {
        const std::jthread reader([&] {
            while (const std::optional<std::size_t> index = free_slots.Pop()) {
                Slot& slot = slots[*index];
                const long got = ReadFull(input_fd, slot.in.data(), slot.in.size());
                slot.read_failed = got < 0;
                slot.in_size = got < 0 ? 0 : static_cast<std::size_t>(got);
                slot.last = slot.read_failed || slot.in_size < slot.in.size();
                filled.Push(*index);
                if (slot.last) {
                    return;
                }
            }
        });
        const std::jthread writer([&] {
            while (const std::optional<std::size_t> index = finished.Pop()) {
                const Slot& slot = slots[*index];
                output.Write(slot.out.data(), slot.out_size);
                free_slots.Push(*index);
            }
        });

        for (bool last = false; !last;) {
            const std::optional<std::size_t> index = filled.Pop();
            if (!index || slots[*index].read_failed) {
                result = kReadFailed;
                break;
            }
            Slot& slot = slots[*index];
            last = slot.last;
            slot.out_size = 0;
            for (std::size_t offset = 0; offset < slot.in_size && result == kSuccess;
                 offset += kPieceSize) {
                const int piece = static_cast<int>(std::min(kPieceSize, slot.in_size - offset));
                int produced = 0;
                if (EVP_CipherUpdate(context, slot.out.data() + slot.out_size, &produced,
                                     slot.in.data() + offset, piece) != 1) {
                    result = kCipherFailed;
                }
                slot.out_size += static_cast<std::size_t>(produced);
            }
            int produced = 0;
            if (result == kSuccess && last &&
                EVP_CipherFinal_ex(context, slot.out.data() + slot.out_size, &produced) != 1) {
                result = kCipherFailed;
            }
            if (result != kSuccess) {
                break;
            }
            slot.out_size += static_cast<std::size_t>(produced);
            finished.Push(*index);
        }
        // On success the writer drains what is queued; on failure nothing more is written.
        const bool failed = result != kSuccess;
        free_slots.Close(true);
        filled.Close(true);
        finished.Close(failed);
    }  // both threads are joined here
    return result;
}

}  // namespace

void LoadCipherProviders() {
    struct ProviderUnload {
        void operator()(OSSL_PROVIDER* provider) const { OSSL_PROVIDER_unload(provider); }
    };
    using Provider = std::unique_ptr<OSSL_PROVIDER, ProviderUnload>;
    // Loading a provider explicitly switches off the implicit default one: load both. They are
    // unloaded at exit.
    static const std::array<Provider, 2> providers = {
        Provider(OSSL_PROVIDER_load(nullptr, "legacy")),
        Provider(OSSL_PROVIDER_load(nullptr, "default")),
    };
    (void)providers;
}

int CipherFile(const std::string& input_path, const std::string& output_path,
               const std::string& key_file_path, Direction direction) {
    if (!Usable(input_path) || !Usable(key_file_path)) {
        return kFileNotFound;
    }

    const UniqueFd input(::open(input_path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat input_info {};
    if (!input || ::fstat(input.get(), &input_info) != 0 || S_ISDIR(input_info.st_mode)) {
        return kReadFailed;
    }
    ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::optional<std::array<KeyLine, 3>> lines = ReadKeyFile(key_file_path);
    if (!lines) {
        return kKeyFileUnusable;
    }
    const KeyLine& key_line = (*lines)[0];
    const KeyLine& iv_line = (*lines)[1];
    const KeyLine& name_line = (*lines)[2];
    if (iv_line.length == 0) {
        return kKeyFileUnusable;
    }
    const CipherRow* row = name_line.length == name_line.text.size()
                               ? FindCipherByName(name_line.text.view())
                               : nullptr;
    if (row == nullptr || !row->AcceptsKeyLength(key_line.length)) {
        return kKeyFileUnusable;
    }
    // Short key and IV texts are filled with zero bytes up to what OpenSSL reads.
    const SecretBuffer key = Material(key_line, EVP_MAX_KEY_LENGTH);
    const SecretBuffer iv = Material(iv_line, EVP_MAX_IV_LENGTH);

    LoadCipherProviders();
    const EVP_CIPHER* cipher = row->evp();
    const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) {
        return kCipherFailed;
    }
    const int encrypt = direction == Direction::kEncrypt ? 1 : 0;
    // The key length set here does not stay in force: naming the cipher again in the second
    // call sets the context up afresh with the cipher's standard key length.
    EVP_CipherInit_ex(context.get(), cipher, nullptr, nullptr, nullptr, encrypt);
    EVP_CIPHER_CTX_set_key_length(context.get(), static_cast<int>(key_line.length));
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt) != 1 ||
        EVP_CIPHER_CTX_get_key_length(context.get()) > static_cast<int>(key.size())) {
        return kCipherFailed;
    }

    AtomicFile output(output_path, AtomicFile::Access::kShared);
    const int result = Stream(input.get(), ChunkSizeFor(input_info), context.get(), output);
    if (result != kSuccess) {
        return result;
    }
    return output.Commit() ? kSuccess : kWriteFailed;
}

}  // namespace quillock
