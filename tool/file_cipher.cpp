#include "file_cipher.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "atomic_file.h"
#include "cipher_catalogue.h"
#include "key_file.h"
#include "secret.h"
#include "unique_fd.h"

namespace quillock {
namespace {

// Bytes read from the input at a time: a whole number of pieces.
constexpr std::size_t kChunkSize = 512 * kPieceSize;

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

}  // namespace

void LoadCipherProviders() {
    static const bool loaded = [] {
        // Loading a provider explicitly switches off the implicit default one: load both.
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        return true;
    }();
    (void)loaded;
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
    const std::size_t block = static_cast<std::size_t>(EVP_CIPHER_CTX_block_size(context.get()));

    SecretBuffer in(kChunkSize);
    SecretBuffer out(kChunkSize + 2 * block);
    AtomicFile output(output_path, AtomicFile::Access::kShared);
    for (;;) {
        const long got = ReadFull(input.get(), in.data(), in.size());
        if (got < 0) {
            return kReadFailed;
        }
        const std::size_t size = static_cast<std::size_t>(got);
        std::size_t produced_total = 0;
        for (std::size_t offset = 0; offset < size; offset += kPieceSize) {
            const int piece = static_cast<int>(std::min(kPieceSize, size - offset));
            int produced = 0;
            if (EVP_CipherUpdate(context.get(), out.data() + produced_total, &produced,
                                 in.data() + offset, piece) != 1) {
                return kCipherFailed;
            }
            produced_total += static_cast<std::size_t>(produced);
        }
        output.Write(out.data(), produced_total);
        if (size < in.size()) {
            break;
        }
    }
    int produced = 0;
    if (EVP_CipherFinal_ex(context.get(), out.data(), &produced) != 1) {
        return kCipherFailed;
    }
    output.Write(out.data(), static_cast<std::size_t>(produced));
    return output.Commit() ? kSuccess : kWriteFailed;
}

}  // namespace quillock
