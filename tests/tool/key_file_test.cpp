#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/ciphers.h"
#include "key_file.h"
#include "platform/file.h"
#include "support.h"

namespace quillock {
namespace {

using test::TempDir;

// The three lines that the key file reader returns for these file bytes.
std::vector<std::string> LinesOf(const std::string& bytes) {
    TempDir dir;
    test::WriteFile(dir / "k", bytes);
    const platform::File fd = platform::OpenForReading(dir / "k");
    const auto lines = ReadKeyLines(fd.get());
    if (!lines) {
        // One element can never equal an expected set of three lines, so a failed read shows up as
        // a plain mismatch instead of a dereferenced empty result.
        return {"<unreadable>"};
    }
    std::vector<std::string> texts;
    for (const KeyLine& line : *lines) {
        // The length counts the whole line while the text may be capped, so this holds only for
        // lines of at most kKeptLineBytes. Longer ones need their own test.
        EXPECT_EQ(line.length, line.text.size());
        texts.emplace_back(line.text.view());
    }
    return texts;
}

TEST(KeyFileReading, FollowsTheLineRule) {
    using Lines = std::vector<std::string>;
    // The result has three entries even when the bytes hold fewer lines: missing ones come back
    // empty. The row with a NUL passes its size, 13, because a string built from the bare literal
    // would stop at that NUL. There "ke" ends at the NUL, so "y" moves into the IV's place and
    // "iv" into the name's.
    const std::pair<std::string, Lines> cases[] = {
        {"", {"", "", ""}},
        {"key", {"key", "", ""}},
        {"key\r\niv\r\naes_256_cbc\r\n", {"key", "iv", "aes_256_cbc"}},
        {"key\niv\naes_256_cbc\n", {"key", "iv", "aes_256_cbc"}},
        {"k\re\ry\r\n\riv\r\r\n", {"key", "iv", ""}},                        // CR dropped anywhere
        {std::string("ke\0y\niv\nname\n", 13), {"ke", "y", "iv"}},           // NUL ends a line
        {"a\nb\nc\nd\ne\n", {"a", "b", "c"}},                                // later lines ignored
        {" key \n\tiv\naes_256_cbc \n", {" key ", "\tiv", "aes_256_cbc "}},  // nothing trimmed
        {"\n\nrc4", {"", "", "rc4"}},
        {"\xff\x80\n\x01\n", {"\xff\x80", "\x01", ""}},  // bytes kept as they are
    };
    for (const auto& [bytes, lines] : cases) {
        SCOPED_TRACE(test::Hex(bytes));
        EXPECT_EQ(LinesOf(bytes), lines);
    }
}

TEST(KeyFileReading, LinesLongerThanTheReadBufferAreWholeAndHugeOnesAreCountedInFull) {
    const std::string long_key(5000, 'k');
    const std::string huge_iv(3 * kKeptLineBytes + 7, 'v');
    TempDir dir;
    // With 4095 key bytes the CR sits at offset 4095 and the LF at 4096, so a read of 4096 bytes
    // would end between the two. The CR must still be dropped.
    test::WriteFile(dir / "k", long_key.substr(0, 4095) + "\r\n" + huge_iv + "\nrc4\n");
    const platform::File fd = platform::OpenForReading(dir / "k");
    const auto lines = ReadKeyLines(fd.get());
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0].text.view(), long_key.substr(0, 4095));
    EXPECT_EQ((*lines)[1].length, huge_iv.size());
    // The text is capped but the length above is not, which lets a later step tell a cut line from
    // a whole one. The reader must also skip the rest of the line, or its tail would be taken for
    // the cipher name.
    EXPECT_EQ((*lines)[1].text.size(), kKeptLineBytes);
    EXPECT_EQ((*lines)[2].text.view(), "rc4");
}

TEST(KeyFileReading, AFolderCannotBeRead) {
    TempDir dir;
    const platform::File fd = platform::OpenForReading(dir.path());
    // Opening has to succeed here, so that the refusal below comes from reading the folder and not
    // from a missing descriptor.
    ASSERT_TRUE(fd);
    EXPECT_FALSE(ReadKeyLines(fd.get()));
}

// The three lines of a key file, as the reader would give them.
std::array<KeyLine, 3> Lines(const std::string& key, const std::string& iv,
                             const std::string& name) {
    std::array<KeyLine, 3> lines;
    const std::string* texts[] = {&key, &iv, &name};
    for (std::size_t i = 0; i < 3; ++i) {
        lines[i].text = SecretString(*texts[i]);
        // The length is a field of its own and does not follow the text, so it must be set here.
        // One test below changes it alone to imitate a cut line.
        lines[i].length = texts[i]->size();
    }
    return lines;
}

std::string Bytes(const SecretBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// The first `size` bytes of a text, zero-filled past its end.
std::string Padded(const std::string& text, std::size_t size) {
    // substr stops at the end of a short text, and resize then adds the zeros. Padded("i", 8) is
    // "i" and seven zeros, while Padded("12345678X", 8) is "12345678".
    std::string bytes = text.substr(0, size);
    bytes.resize(size, '\0');
    return bytes;
}

TEST(KeyFromLines, CutsAndZeroFillsToWhatTheCipherReads) {
    for (const CipherFacts& row : kCiphers) {
        if (!row.usable) {
            continue;
        }
        // Key texts at both ends of the accepted range; IV texts shorter and longer than the IV.
        const std::pair<std::string, std::string> texts[] = {
            {std::string(row.min_key_length, 'k'), "i"},
            {"K" + std::string(row.max_key_length - 1, 'k'), "an IV text longer than any IV"},
        };
        for (const auto& [key_text, iv_text] : texts) {
            SCOPED_TRACE(std::string(row.name) + " key " + std::to_string(key_text.size()));
            const auto key = KeyFromLines(Lines(key_text, iv_text, std::string(row.name)));
            ASSERT_TRUE(std::holds_alternative<Key>(key));
            const Key& k = std::get<Key>(key);
            EXPECT_EQ(&k.row(), &row);
            EXPECT_EQ(Bytes(k.key_bytes()), Padded(key_text, row.standard_key_length));
            // A sealed row takes every byte of the IV text.
            EXPECT_EQ(Bytes(k.iv_bytes()), row.Sealed() ? iv_text : Padded(iv_text, row.iv_length));
        }
    }
    // DES takes eight key bytes from its seven characters: the eighth is a zero.
    const auto des = KeyFromLines(Lines("seven77", "12345678X", "des_cbc"));
    ASSERT_TRUE(std::holds_alternative<Key>(des));
    EXPECT_EQ(Bytes(std::get<Key>(des).key_bytes()), std::string("seven77\0", 8));
    EXPECT_EQ(Bytes(std::get<Key>(des).iv_bytes()), "12345678");
}

TEST(KeyFromLines, RefusesAnEmptyIvAnUnknownNameAndAKeyLengthOutsideTheRange) {
    std::vector<std::array<KeyLine, 3>> refused = {
        Lines(std::string(32, 'a'), "", "aes_256_cbc"),
        Lines(std::string(32, 'a'), "iv", "aes_256_cbc "),
        Lines("", "", ""),
    };
    // A sealed row's keys need the whole IV text: one longer than what is kept is refused.
    refused.push_back(Lines(std::string(32, 'a'), std::string(kKeptLineBytes, 'i'), "aes_256_gcm"));
    refused.back()[1].length = kKeptLineBytes + 1;
    for (const CipherFacts& row : kCiphers) {
        const std::string name(row.name);
        if (!row.usable) {
            refused.push_back(Lines(std::string(row.generated_key_length, 'a'), "iv", name));
            continue;
        }
        if (row.min_key_length > 0) {
            refused.push_back(Lines(std::string(row.min_key_length - 1, 'a'), "iv", name));
        }
        refused.push_back(Lines(std::string(row.max_key_length + 1, 'a'), "iv", name));
    }
    for (const auto& lines : refused) {
        SCOPED_TRACE(std::to_string(lines[0].length) + " / " + std::string(lines[2].text.view()));
        const auto key = KeyFromLines(lines);
        ASSERT_TRUE(std::holds_alternative<Outcome>(key));
        EXPECT_EQ(std::get<Outcome>(key), Outcome::kKeyFileUnusable);
    }
    // A name line longer than what the reader keeps is no name, even if it starts like one.
    std::array<KeyLine, 3> long_name = Lines(std::string(32, 'a'), "iv", "aes_256_cbc");
    long_name[2].length = kKeptLineBytes + 1;
    EXPECT_TRUE(std::holds_alternative<Outcome>(KeyFromLines(long_name)));
}

TEST(KeyFileWriting, WritesThreeCrLfLinesPrivatelyAndReadsBack) {
    TempDir dir;
    const std::string path = dir / "k.key";
    // Bytes outside printable ASCII must reach the file unchanged. The last hex escape ends before
    // the y, which is no hex digit, so the key has four bytes.
    const std::string key("k\x01\xe9y", 4);
    ASSERT_EQ(WriteKeyFile(path, key, "iv", "bf_cbc"), Outcome::kSuccess);
    EXPECT_EQ(test::ReadFile(path), key + "\r\niv\r\nbf_cbc\r\n");
    if (test::HasPermissionBits()) {  // Linux only: Windows files have no permission bits
        EXPECT_EQ(test::Mode(path), 0600u);
    }
    EXPECT_EQ(LinesOf(*test::ReadFile(path)), (std::vector<std::string>{key, "iv", "bf_cbc"}));
}

TEST(KeyFileWriting, ReplacingMakesTheFilePrivateAndAFailureChangesNothing) {
    TempDir dir;
    const std::string path = dir / "k.key";
    test::WriteFile(path, "old");
    // Sets the loose mode explicitly, so that the starting point does not depend on the umask.
    std::filesystem::permissions(test::FsPath(path), std::filesystem::perms(0644));
    ASSERT_EQ(WriteKeyFile(path, "key", "iv", "rc4"), Outcome::kSuccess);
    if (test::HasPermissionBits()) {  // Linux only: Windows files have no permission bits
        EXPECT_EQ(test::Mode(path), 0600u);
    }

    EXPECT_EQ(WriteKeyFile(dir / "missing/k.key", "key", "iv", "rc4"), Outcome::kWriteFailed);
    EXPECT_EQ(WriteKeyFile(dir.path(), "key", "iv", "rc4"), Outcome::kWriteFailed);  // a folder
    // Neither failure may leave a temporary file behind or touch the key file written before.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"k.key"});
    EXPECT_EQ(test::ReadFile(path), "key\r\niv\r\nrc4\r\n");
}

}  // namespace
}  // namespace quillock
