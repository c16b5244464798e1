// The engine on its own: input from a descriptor, output into memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cipher_evp.h"
#include "engine.h"
#include "fd_io.h"
#include "key_file.h"
#include "output_sink.h"
#include "support.h"

namespace quillock {
namespace {

// A descriptor that reads these bytes.
UniqueFd InputOf(const std::string& bytes) {
    UniqueFd fd(::memfd_create("input", MFD_CLOEXEC));
    EXPECT_TRUE(fd);
    EXPECT_TRUE(WriteAll(fd.get(), bytes.data(), bytes.size()));
    ::lseek(fd.get(), 0, SEEK_SET);
    return fd;
}

Key KeyFor(const CipherFacts& row) {
    const std::string key_text(row.max_key_length, 'k');
    std::array<KeyLine, 3> lines;
    lines[0].text = SecretString(key_text);
    lines[0].length = key_text.size();
    lines[1].text = SecretString("an IV text");
    lines[1].length = 10;
    lines[2].text = SecretString(row.name);
    lines[2].length = row.name.size();
    auto key = KeyFromLines(lines);
    EXPECT_TRUE(std::holds_alternative<Key>(key));
    return std::move(std::get<Key>(key));
}

// The cipher over the whole input in one update and the final step: the engine's output must not
// depend on how it splits the input.
std::string OnePass(const Key& key, const std::string& input, Direction direction) {
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    EXPECT_EQ(EVP_CipherInit_ex(context.get(), EvpCipherOf(*key.row), nullptr, key.key.data(),
                                key.iv.data(), direction == Direction::kEncrypt ? 1 : 0),
              1);
    std::string out(input.size() + 2 * EVP_MAX_BLOCK_LENGTH, '\0');
    int produced = 0;
    int final_produced = 0;
    auto* data = reinterpret_cast<unsigned char*>(out.data());
    EVP_CipherUpdate(context.get(), data, &produced,
                     reinterpret_cast<const unsigned char*>(input.data()),
                     static_cast<int>(input.size()));
    EVP_CipherFinal_ex(context.get(), data + produced, &final_produced);
    out.resize(static_cast<std::size_t>(produced + final_produced));
    return out;
}

TEST(Engine, EncryptsLikeOnePassAndDecryptsBackForEveryCipher) {
    // Across the engine's 512 KiB chunks: none, less than one, exactly one, several and a bit.
    const std::size_t sizes[] = {0, 1, 4095, 512 * 1024, 3 * 512 * 1024 + 77};
    for (const CipherFacts& row : kCiphers) {
        if (!row.usable) {
            continue;
        }
        const Key key = KeyFor(row);
        for (const std::size_t size : sizes) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(size));
            const std::string plain = test::RandomBytes(size);
            MemorySink sealed;
            std::vector<std::uint64_t> reported;
            const ProgressCallback progress = [&](std::uint64_t consumed) {
                reported.push_back(consumed);
            };
            ASSERT_EQ(Transform(InputOf(plain).get(), sealed, key, Direction::kEncrypt, progress),
                      Outcome::kSuccess);
            EXPECT_TRUE(sealed.committed);
            EXPECT_EQ(sealed.bytes, OnePass(key, plain, Direction::kEncrypt));
            // Progress grows, ends at the input's size, at most once per chunk.
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(reported.back(), size);
            EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
            EXPECT_LE(reported.size(), size / (512 * 1024) + 1);

            MemorySink opened;
            ASSERT_EQ(
                Transform(InputOf(sealed.bytes).get(), opened, key, Direction::kDecrypt, nullptr),
                Outcome::kSuccess);
            EXPECT_TRUE(opened.committed);
            EXPECT_EQ(opened.bytes, plain);
        }
    }
}

TEST(Engine, ADamagedInputIsACipherFailureAndNothingIsCommitted) {
    const Key key = KeyFor(*FindCipherByName("aes_256_cbc"));
    MemorySink sealed;
    ASSERT_EQ(Transform(InputOf(test::RandomBytes(600 * 1024)).get(), sealed, key,
                        Direction::kEncrypt, nullptr),
              Outcome::kSuccess);
    std::string flipped = sealed.bytes;
    flipped.back() ^= 0x5a;
    for (const std::string& damaged :
         {sealed.bytes.substr(0, sealed.bytes.size() - 1), flipped, std::string()}) {
        SCOPED_TRACE(damaged.size());
        MemorySink opened;
        EXPECT_EQ(Transform(InputOf(damaged).get(), opened, key, Direction::kDecrypt, nullptr),
                  Outcome::kCipherFailed);
        EXPECT_FALSE(opened.committed);
    }
}

TEST(Engine, AFailedWriteStopsAnEndlessInput) {
    const Key key = KeyFor(*FindCipherByName("rc4"));
    const UniqueFd zeros(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(zeros);
    MemorySink full(3 << 20);
    EXPECT_EQ(Transform(zeros.get(), full, key, Direction::kEncrypt, nullptr),
              Outcome::kWriteFailed);
    EXPECT_FALSE(full.committed);
}

TEST(Engine, AnInputThatCannotBeReadIsAReadFailure) {
    const Key key = KeyFor(*FindCipherByName("bf_cbc"));
    test::TempDir dir;
    const UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    MemorySink sink;
    EXPECT_EQ(Transform(folder.get(), sink, key, Direction::kEncrypt, nullptr),
              Outcome::kReadFailed);
    EXPECT_FALSE(sink.committed);
}

}  // namespace
}  // namespace quillock
