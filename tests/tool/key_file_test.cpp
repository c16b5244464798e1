#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_file.h"
#include "support.h"
#include "unique_fd.h"

namespace quillock {
namespace {

using test::TempDir;

// The three lines that the key file reader returns for these file bytes.
std::vector<std::string> LinesOf(const std::string& bytes) {
    TempDir dir;
    test::WriteFile(dir / "k", bytes);
    const auto lines = ReadKeyFile(dir / "k");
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
    const auto lines = ReadKeyFile(dir / "k");
    ASSERT_TRUE(lines);
    EXPECT_EQ((*lines)[0].text.view(), long_key.substr(0, 4095));
    EXPECT_EQ((*lines)[1].length, huge_iv.size());
    EXPECT_EQ((*lines)[1].text.size(), kKeptLineBytes);
    EXPECT_EQ((*lines)[2].text.view(), "rc4");
}

TEST(KeyFileReading, AFolderOrAMissingFileCannotBeRead) {
    TempDir dir;
    EXPECT_FALSE(ReadKeyFile(dir.path()));
    EXPECT_FALSE(ReadKeyFile(dir / "missing"));
}

TEST(KeyFileWriting, WritesThreeCrLfLinesPrivatelyAndReadsBack) {
    TempDir dir;
    const std::string path = dir / "k.key";
    const std::string key("k\x01\xe9y", 4);
    ASSERT_TRUE(WriteKeyFile(path, key, "iv", "bf_cbc"));
    EXPECT_EQ(test::ReadFile(path), key + "\r\niv\r\nbf_cbc\r\n");
    EXPECT_EQ(test::Mode(path), 0600u);
    EXPECT_EQ(LinesOf(*test::ReadFile(path)), (std::vector<std::string>{key, "iv", "bf_cbc"}));
}

TEST(KeyFileWriting, ReplacingMakesTheFilePrivateAndAFailureChangesNothing) {
    TempDir dir;
    const std::string path = dir / "k.key";
    test::WriteFile(path, "old");
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(WriteKeyFile(path, "key", "iv", "rc4"));
    EXPECT_EQ(test::Mode(path), 0600u);

    EXPECT_FALSE(WriteKeyFile(dir / "missing/k.key", "key", "iv", "rc4"));
    EXPECT_FALSE(WriteKeyFile(dir.path(), "key", "iv", "rc4"));  // a folder at the path
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"k.key"});
    EXPECT_EQ(test::ReadFile(path), "key\r\niv\r\nrc4\r\n");
}

}  // namespace
}  // namespace quillock
