#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <variant>
#include <vector>

#include "fd_io.h"
#include "key_file.h"
#include "support.h"

namespace quillock {
namespace {

using test::TempDir;

// The three lines that the key file reader returns for these file bytes.
std::vector<std::string> LinesOf(const std::string& bytes) {
    TempDir dir;
    test::WriteFile(dir / "k", bytes);
    const UniqueFd fd(::open((dir / "k").c_str(), O_RDONLY));
    const auto lines = ReadKeyLines(fd.get());
    if (!lines) {
        return {"<unreadable>"};
    }
    std::vector<std::string> texts;
    for (const KeyLine& line : *lines) {
        EXPECT_EQ(line.length, line.text.size());
        texts.emplace_back(line.text.view());
    }
    return texts;
}

TEST(KeyFileReading, FollowsTheLineRule) {
    using Lines = std::vector<std::string>;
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
    test::WriteFile(dir / "k", long_key.substr(0, 4095) + "\r\n" + huge_iv + "\nrc4\n");
    const UniqueFd fd(::open((dir / "k").c_str(), O_RDONLY));
    const auto lines = ReadKeyLines(fd.get());
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0].text.view(), long_key.substr(0, 4095));
    EXPECT_EQ((*lines)[1].length, huge_iv.size());
    EXPECT_EQ((*lines)[1].text.size(), kKeptLineBytes);
    EXPECT_EQ((*lines)[2].text.view(), "rc4");
}

TEST(KeyFileReading, AFolderCannotBeRead) {
    TempDir dir;
    const UniqueFd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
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
        lines[i].length = texts[i]->size();
    }
    return lines;
}

std::string Bytes(const SecretBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

TEST(KeyFromLines, CutsAndZeroFillsToWhatTheCipherReads) {
    struct Case {
        std::string key, iv, name;
        std::string key_bytes, iv_bytes;
    };
    const std::string z(1, '\0');
    const Case cases[] = {
        {std::string(32, 'a'), "iv", "aes_256_cbc", std::string(32, 'a'),
         "iv" + std::string(14, '\0')},
        {"seven77", "12345678X", "des_cbc", "seven77" + z, "12345678"},  // DES's 8th key byte
        {std::string(56, 'b'), "i", "bf_cbc", std::string(16, 'b'), "i" + std::string(7, '\0')},
        {"five5", "iv", "cast5_cbc", "five5" + std::string(11, '\0'), "iv" + std::string(6, '\0')},
        {"r", "iv", "rc2_cbc", "r" + std::string(15, '\0'), "iv" + std::string(6, '\0')},
        {std::string(256, 'r'), "unused", "rc4", std::string(16, 'r'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = KeyFromLines(Lines(c.key, c.iv, c.name));
        ASSERT_TRUE(std::holds_alternative<Key>(key));
        const Key& k = std::get<Key>(key);
        EXPECT_EQ(k.row->name, c.name);
        EXPECT_EQ(Bytes(k.key), c.key_bytes);
        EXPECT_EQ(Bytes(k.iv), c.iv_bytes);
    }
}

TEST(KeyFromLines, RefusesAnEmptyIvAnUnknownNameAndAKeyLengthOutsideTheRange) {
    const std::array<KeyLine, 3> refused[] = {
        Lines(std::string(32, 'a'), "", "aes_256_cbc"),
        Lines(std::string(32, 'a'), "iv", "aes_256_cbc "),
        Lines(std::string(31, 'a'), "iv", "aes_256_cbc"),
        Lines("abc", "iv", "bf_cbc"),
        Lines(std::string(257, 'r'), "iv", "rc4"),
        Lines("123456789", "iv", "rc5_32_12_16_cbc"),
        Lines("", "", ""),
    };
    for (const auto& lines : refused) {
        SCOPED_TRACE(std::string(lines[0].text.view()) + " / " + std::string(lines[2].text.view()));
        const auto key = KeyFromLines(lines);
        ASSERT_TRUE(std::holds_alternative<Outcome>(key));
        EXPECT_EQ(std::get<Outcome>(key), Outcome::kKeyFileUnusable);
    }
    // A name line longer than what the reader keeps is no name, even if it starts like one.
    std::array<KeyLine, 3> long_name = Lines(std::string(32, 'a'), "iv", "aes_256_cbc");
    long_name[2].length = kKeptLineBytes + 1;
    EXPECT_TRUE(std::holds_alternative<Outcome>(KeyFromLines(long_name)));
}

// What stands at a path of a cipher job.
enum class At {
    kNothing,
    kNoPermissionBits,
    kFolder,
    kGoodFile,
    kEmptyIv,
    kUnknownName,
    kBadLength
};

void Make(const std::string& path, At what) {
    const std::string aes_key(32, 'a');
    switch (what) {
        case At::kNothing:
            return;
        case At::kFolder:
            ::mkdir(path.c_str(), 0700);
            return;
        case At::kNoPermissionBits:
            test::WriteFile(path, aes_key + "\r\niv\r\naes_256_cbc\r\n");
            ::chmod(path.c_str(), 0);
            return;
        case At::kGoodFile:
            test::WriteFile(path, aes_key + "\r\niv\r\naes_256_cbc\r\n");
            return;
        case At::kEmptyIv:
            test::WriteFile(path, aes_key + "\r\n\r\nnot a cipher\r\n");
            return;
        case At::kUnknownName:
            test::WriteFile(path, "short\r\niv\r\nAES_256_CBC\r\n");
            return;
        case At::kBadLength:
            test::WriteFile(path, "short\r\niv\r\naes_256_cbc\r\n");
            return;
    }
}

TEST(OpenCipherJob, RefusesInTheOrderOfItsMessages) {
    struct Case {
        At input;
        At key_file;
        Outcome expected;  // kSuccess: a job is opened
    };
    const Case cases[] = {
        {At::kNothing, At::kNothing, Outcome::kInputNotFound},
        {At::kNothing, At::kGoodFile, Outcome::kInputNotFound},
        {At::kNoPermissionBits, At::kNothing, Outcome::kKeyFileNotFound},
        {At::kFolder, At::kNothing, Outcome::kKeyFileNotFound},
        {At::kNoPermissionBits, At::kGoodFile, Outcome::kFileNotFound},
        {At::kGoodFile, At::kNoPermissionBits, Outcome::kFileNotFound},
        {At::kFolder, At::kNoPermissionBits, Outcome::kFileNotFound},
        {At::kFolder, At::kFolder, Outcome::kReadFailed},
        {At::kFolder, At::kEmptyIv, Outcome::kReadFailed},
        {At::kGoodFile, At::kFolder, Outcome::kKeyFileUnusable},
        {At::kGoodFile, At::kEmptyIv, Outcome::kKeyFileUnusable},
        {At::kGoodFile, At::kUnknownName, Outcome::kKeyFileUnusable},
        {At::kGoodFile, At::kBadLength, Outcome::kKeyFileUnusable},
        {At::kGoodFile, At::kGoodFile, Outcome::kSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.input)) + " " +
                     std::to_string(static_cast<int>(c.key_file)));
        TempDir dir;
        Make(dir / "in", c.input);
        Make(dir / "k", c.key_file);
        const auto job = OpenCipherJob(dir / "in", dir / "k");
        if (c.expected == Outcome::kSuccess) {
            ASSERT_TRUE(std::holds_alternative<CipherJob>(job));
            EXPECT_TRUE(std::get<CipherJob>(job).input);
            EXPECT_EQ(std::get<CipherJob>(job).key.row->name, "aes_256_cbc");
        } else {
            ASSERT_TRUE(std::holds_alternative<Outcome>(job));
            EXPECT_EQ(std::get<Outcome>(job), c.expected);
        }
    }
}

TEST(KeyFileWriting, WritesThreeCrLfLinesPrivatelyAndReadsBack) {
    TempDir dir;
    const std::string path = dir / "k.key";
    const std::string key("k\x01\xe9y", 4);
    ASSERT_EQ(WriteKeyFile(path, key, "iv", "bf_cbc"), Outcome::kSuccess);
    EXPECT_EQ(test::ReadFile(path), key + "\r\niv\r\nbf_cbc\r\n");
    EXPECT_EQ(test::Mode(path), 0600u);
    EXPECT_EQ(LinesOf(*test::ReadFile(path)), (std::vector<std::string>{key, "iv", "bf_cbc"}));
}

TEST(KeyFileWriting, ReplacingMakesTheFilePrivateAndAFailureChangesNothing) {
    TempDir dir;
    const std::string path = dir / "k.key";
    test::WriteFile(path, "old");
    ::chmod(path.c_str(), 0644);
    ASSERT_EQ(WriteKeyFile(path, "key", "iv", "rc4"), Outcome::kSuccess);
    EXPECT_EQ(test::Mode(path), 0600u);

    EXPECT_EQ(WriteKeyFile(dir / "missing/k.key", "key", "iv", "rc4"), Outcome::kWriteFailed);
    EXPECT_EQ(WriteKeyFile(dir.path(), "key", "iv", "rc4"), Outcome::kWriteFailed);  // a folder
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"k.key"});
    EXPECT_EQ(test::ReadFile(path), "key\r\niv\r\nrc4\r\n");
}

}  // namespace
}  // namespace quillock
