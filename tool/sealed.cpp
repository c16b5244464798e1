#include "sealed.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "cipher_context.h"
#include "cipher_evp.h"
#include "platform/random.h"
#include "work_pool.h"

namespace quillock::sealed {
namespace {

constexpr std::string_view kMagic = "quillock";
constexpr unsigned char kVersion = 1;
constexpr unsigned char kChunkExponent = 16;
constexpr std::size_t kSaltAt = 12;
constexpr std::size_t kTagAt = kSaltAt + kSaltSize;
constexpr std::size_t kDerivedKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kHeaderTagSize = kHeaderSize - kTagAt;
static_assert(kChunkSize == std::size_t{1} << kChunkExponent && kHeaderTagSize == 32);

struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
template <typename T>
using Owned = std::unique_ptr<T, KdfFree>;

// One HKDF-SHA-256 step (`mode` is EXTRACT_ONLY or EXPAND_ONLY) into `out`.
bool Hkdf(int mode, const SecretBuffer& key, const unsigned char* salt, std::string_view info,
          SecretBuffer& out) {
    const Owned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    const Owned<EVP_KDF_CTX> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) {
        return false;
    }
    char digest[] = "SHA256";
    std::array<OSSL_PARAM, 5> params{};
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key.data()), key.size());
    if (salt != nullptr) {
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt), kSaltSize);
    } else {
        params[n++] = OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size());
    }
    params[n] = OSSL_PARAM_construct_end();
    return EVP_KDF_derive(context.get(), out.data(), out.size(), params.data()) == 1;
}

struct FileKeys {
    SecretBuffer header{kDerivedKeySize};
    SecretBuffer payload{kDerivedKeySize};
};

// The header and payload keys of a file with this salt. The key file's key and IV bytes make the
// input key material together, in one buffer that is wiped with the PRK when they go.
bool DeriveKeys(const Key& key, const unsigned char* salt, FileKeys& keys) {
    SecretBuffer material(key.key_bytes().size() + key.iv_bytes().size());
    std::memcpy(material.data(), key.key_bytes().data(), key.key_bytes().size());
    std::memcpy(material.data() + key.key_bytes().size(), key.iv_bytes().data(),
                key.iv_bytes().size());
    SecretBuffer prk(kDerivedKeySize);
    return Hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, material, salt, {}, prk) &&
           Hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, nullptr, "quillock header key", keys.header) &&
           Hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, nullptr, "quillock payload key", keys.payload);
}

// HMAC-SHA-256 of the header's first kTagAt bytes under the header key.
bool HeaderTag(const SecretBuffer& header_key, const unsigned char* header, unsigned char* tag) {
    const Owned<EVP_MAC> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    const Owned<EVP_MAC_CTX> context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    char digest[] = "SHA256";
    const std::array<OSSL_PARAM, 2> params{
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    std::size_t written = 0;
    return context &&
           EVP_MAC_init(context.get(), header_key.data(), header_key.size(), params.data()) == 1 &&
           EVP_MAC_update(context.get(), header, kTagAt) == 1 &&
           EVP_MAC_final(context.get(), tag, &written, kHeaderTagSize) == 1 &&
           written == kHeaderTagSize;
}

// The 12-byte nonce of chunk `index`: the index in 11 bytes, then the last-chunk flag.
std::array<unsigned char, kNonceSize> NonceOf(std::uint64_t index, bool last) {
    std::array<unsigned char, kNonceSize> nonce{};
    for (std::size_t i = 0; i < 8; ++i) {
        nonce[kNonceSize - 2 - i] = static_cast<unsigned char>(index >> (8 * i));
    }
    nonce[kNonceSize - 1] = last ? 1 : 0;
    return nonce;
}

}  // namespace

std::optional<PayloadKey> MakeHeader(const Key& key, unsigned char* header) {
    std::memcpy(header, kMagic.data(), kMagic.size());
    header[8] = kVersion;
    header[9] = key.row().sealed_algorithm;
    header[10] = kChunkExponent;
    header[11] = 0;
    FileKeys keys;
    if (!platform::SystemRandomBytes(header + kSaltAt, kSaltSize) ||
        !DeriveKeys(key, header + kSaltAt, keys) ||
        !HeaderTag(keys.header, header, header + kTagAt)) {
        return std::nullopt;
    }
    return PayloadKey{std::move(keys.payload)};
}

HeaderVerdict CheckHeader(const Key& key, const unsigned char* header, std::size_t size,
                          PayloadKey* payload) {
    if (size < kHeaderSize || std::memcmp(header, kMagic.data(), kMagic.size()) != 0 ||
        header[8] != kVersion || header[10] != kChunkExponent || header[11] != 0) {
        return HeaderVerdict::kNotSealed;
    }
    if (header[9] != key.row().sealed_algorithm) {
        return HeaderVerdict::kWrongKey;
    }
    FileKeys keys;
    std::array<unsigned char, kHeaderTagSize> tag{};
    if (!DeriveKeys(key, header + kSaltAt, keys) || !HeaderTag(keys.header, header, tag.data())) {
        return HeaderVerdict::kFailed;
    }
    if (CRYPTO_memcmp(tag.data(), header + kTagAt, kHeaderTagSize) != 0) {
        return HeaderVerdict::kWrongKey;
    }
    payload->bytes = std::move(keys.payload);
    return HeaderVerdict::kSealed;
}

namespace {

// The sealed chunks of one engine chunk, shared among threads: each chunk is sealed or opened in
// place by whichever thread takes it, with that thread's context; then the calling thread moves
// the chunks to where the output has them (encryption spreads them out to make room for each
// tag, decryption closes the gaps the tags leave). An engine chunk is released only when every
// one of its chunks held.
class SealedChunks : public ChunkCipher {
  public:
    SealedChunks(Direction direction, std::size_t threads)
        : encrypt_(direction == Direction::kEncrypt) {
        contexts_.resize(std::max<std::size_t>(threads, 1));
    }
    SealedChunks(const SealedChunks&) = delete;
    SealedChunks& operator=(const SealedChunks&) = delete;

    bool SetUp(const Key& key, const PayloadKey& payload) {
        const EVP_CIPHER* cipher = EvpCipherOf(key.row());
        for (CipherContext& context : contexts_) {
            context.reset(cipher == nullptr ? nullptr : EVP_CIPHER_CTX_new());
            if (!context ||
                EVP_CipherInit_ex(context.get(), cipher, nullptr, payload.bytes.data(), nullptr,
                                  encrypt_ ? 1 : 0) != 1 ||
                EVP_CIPHER_CTX_get_key_length(context.get()) != static_cast<int>(kDerivedKeySize) ||
                EVP_CIPHER_CTX_get_iv_length(context.get()) != static_cast<int>(kNonceSize)) {
                return false;
            }
        }
        pool_.emplace(contexts_.size() - 1, [this](std::size_t worker, std::size_t piece) {
            held_[piece] = RunChunk(contexts_[worker].get(), piece);
        });
        return true;
    }

    bool UsesOtherCores() const override { return pool_->Helpers() != 0; }

    bool Run(unsigned char* data, std::size_t size, bool last, std::size_t* out_size) override {
        if (!Lay(data, size, last)) {
            return false;
        }
        pool_->Start(chunks_.size(), chunks_.size() > 1);
        pool_->Finish();
        if (!std::all_of(held_.begin(), held_.begin() + static_cast<long>(chunks_.size()),
                         [](char held) { return held != 0; })) {
            return false;
        }
        *out_size = encrypt_ ? SpreadOut(data) : CloseUp(data);
        next_index_ += chunks_.size();
        return true;
    }

  private:
    struct Chunk {
        unsigned char* data;  // its bytes in place: plaintext, or ciphertext then tag
        std::size_t size;     // plaintext bytes
        std::uint64_t index;
        bool last;
    };

    // Where each chunk of an engine chunk of `size` bytes lies. False for a form no sealed file
    // has: a piece shorter than a tag, an empty last chunk that is not chunk 0, an empty input
    // after chunks, or an engine chunk that is not whole chunks though more follow.
    bool Lay(unsigned char* data, std::size_t size, bool last) {
        const std::size_t stride = encrypt_ ? kChunkSize : kSealedChunkSize;
        const std::size_t whole = size / stride;
        const std::size_t rest = size % stride;
        std::size_t count = whole + (rest != 0 ? 1 : 0);
        if (last && size == 0 && encrypt_ && next_index_ == 0) {
            count = 1;  // the one empty chunk of an empty plaintext
        }
        if (count == 0 || (!last && rest != 0)) {
            return false;
        }
        chunks_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t bytes = std::min(stride, size - i * stride);
            if (!encrypt_ && bytes < kTagSize) {
                return false;
            }
            const std::size_t plain = encrypt_ ? bytes : bytes - kTagSize;
            const bool is_last = last && i + 1 == count;
            if (is_last && plain == 0 && next_index_ + i != 0) {
                return false;
            }
            chunks_.push_back(Chunk{data + i * stride, plain, next_index_ + i, is_last});
        }
        tags_.resize(std::max(tags_.size(), count * kTagSize));
        held_.resize(std::max(held_.size(), count));
        return true;
    }

    // Seals or opens chunk `piece` in place; on encryption its tag goes to tags_.
    char RunChunk(EVP_CIPHER_CTX* context, std::size_t piece) {
        const Chunk& chunk = chunks_[piece];
        const std::array<unsigned char, kNonceSize> nonce = NonceOf(chunk.index, chunk.last);
        unsigned char* tag = encrypt_ ? tags_.data() + piece * kTagSize : chunk.data + chunk.size;
        int produced = 0;
        int finished = 0;
        const int size = static_cast<int>(chunk.size);
        const bool held =
            EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, nonce.data(), -1) == 1 &&
            (encrypt_ || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG,
                                             static_cast<int>(kTagSize), tag) == 1) &&
            (size == 0 ||
             EVP_CipherUpdate(context, chunk.data, &produced, chunk.data, size) == 1) &&
            produced == size && EVP_CipherFinal_ex(context, chunk.data + size, &finished) == 1 &&
            finished == 0 &&
            (!encrypt_ || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG,
                                              static_cast<int>(kTagSize), tag) == 1);
        return held ? 1 : 0;
    }

    // Encryption: each sealed chunk to its place, its tag behind it, the last one first so that
    // none is overwritten before it moves. The engine chunk's size as sealed.
    std::size_t SpreadOut(unsigned char* data) const {
        std::size_t total = 0;
        for (std::size_t i = chunks_.size(); i-- > 0;) {
            unsigned char* to = data + i * kSealedChunkSize;
            std::memmove(to, chunks_[i].data, chunks_[i].size);
            std::memcpy(to + chunks_[i].size, tags_.data() + i * kTagSize, kTagSize);
            total += chunks_[i].size + kTagSize;
        }
        return total;
    }

    // Decryption: the plaintexts side by side, the first one first. Their size.
    std::size_t CloseUp(unsigned char* data) const {
        std::size_t total = 0;
        for (const Chunk& chunk : chunks_) {
            std::memmove(data + total, chunk.data, chunk.size);
            total += chunk.size;
        }
        return total;
    }

    const bool encrypt_;
    std::vector<CipherContext> contexts_;  // [0] the caller's, one per helper
    std::vector<Chunk> chunks_;            // of the current engine chunk
    std::vector<unsigned char> tags_;      // encryption: the current chunks' tags
    std::vector<char> held_;               // whether each current chunk held
    std::uint64_t next_index_ = 0;         // the index of the next engine chunk's first chunk
    std::optional<WorkPool> pool_;         // last: its helpers are joined before the rest goes
};

}  // namespace

std::unique_ptr<ChunkCipher> StartSealedCipher(const Key& key, const PayloadKey& payload,
                                               Direction direction, std::size_t threads) {
    auto chunks = std::make_unique<SealedChunks>(direction, std::min(threads, kChunksPerRead));
    if (!chunks->SetUp(key, payload)) {
        return nullptr;
    }
    return chunks;
}

}  // namespace quillock::sealed
