// A file past 4 GiB goes through encryption and decryption whole, bare and sealed: sizes and
// content survive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support.h"

namespace quillock::test {
namespace {

// The LL suffix makes the shift happen in 64 bits. A count cut to 32 bits would come out as 12345,
// and the size is deliberately no multiple of 16.
constexpr off_t kSize = (4LL << 30) + 12345;  // past every 32-bit count

std::string Sha256(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return "<unreadable>";
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return Hex(std::string(reinterpret_cast<char*>(digest), length));
}

off_t SizeOf(const std::string& path) {
    struct stat info {};
    // A missing file gives -1, which matches no expected size.
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// A sparse file past 4 GiB, with distinct bytes at the start, across the 4 GiB mark and at the
// end.
void WriteLargeInput(const std::string& input) {
    const int fd = ::open(input.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kSize), 0);
    const std::string marks[] = {RandomBytes(5000), RandomBytes(5000), RandomBytes(77)};
    const off_t offsets[] = {0, (4LL << 30) - 2500, kSize - 77};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::pwrite(fd, marks[i].data(), marks[i].size(), offsets[i]),
                  static_cast<ssize_t>(marks[i].size()));
    }
    ::close(fd);
}

// A bare cipher and a sealed one: the sealed file holds a header and a tag for every 64 KiB.
TEST(LargeFile, EncryptsAndDecryptsPastFourGibibytes) {
    const struct {
        const char* cipher;
        off_t encrypted_size;
    } cases[] = {
        {"aes", (kSize / 16 + 1) * 16},
        {"aesgcm", 76 + kSize + 16 * ((kSize + 65535) / 65536)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cipher);
        TempDir dir;
        const std::string input = dir / "large";
        ASSERT_NO_FATAL_FAILURE(WriteLargeInput(input));
        const std::string expected_hash = Sha256(input);
        ASSERT_EQ(RunTool({"makekey", c.cipher, "k"}, dir.path()), Ok());

        ASSERT_EQ(RunTool({"encrypt", "large", "enc", "k"}, dir.path()), Ok());
        EXPECT_EQ(SizeOf(dir / "enc"), c.encrypted_size);
        ::unlink(input.c_str());
        ASSERT_EQ(RunTool({"decrypt", "enc", "back", "k"}, dir.path()), Ok());
        ::unlink((dir / "enc").c_str());
        EXPECT_EQ(SizeOf(dir / "back"), kSize);
        EXPECT_EQ(Sha256(dir / "back"), expected_hash);
    }
}

}  // namespace
}  // namespace quillock::test
