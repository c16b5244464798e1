// Encryption and decryption through the built program: known answers from the standard
// OpenSSL command line, round trips, and the key files the engine must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/ciphers.h"
#include "common/direction.h"
#include "support.h"

namespace quillock::test {
namespace {

using Names = std::vector<std::string>;

// The engine reads its input 512 KiB at a time.
constexpr std::size_t kChunk = 512 * 1024;

// A key text of `length` bytes that makecustomkey keeps as it is: no byte below 33 (those are
// trimmed at the ends, and end lines inside), high bytes included where arguments may be any
// bytes (Windows arguments are text: printable ASCII there).
std::string KeyText(std::size_t length, unsigned seed) {
    const std::size_t kinds = ArgumentsAreBytes() ? 223 : 94;
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>(33 + (i * 37 + seed) % kinds);
    }
    return text;
}

// A cipher a key file can name, as the shared table describes it.
struct Cipher {
    const CipherFacts* row;

    std::string identifier() const { return std::string(row->identifier); }
    // `openssl enc` spells the key file's cipher names with hyphens.
    std::string openssl() const {
        std::string name(row->name);
        std::replace(name.begin(), name.end(), '_', '-');
        return name;
    }
    // Key texts at both ends of the accepted length.
    std::vector<std::string> keys() const {
        return {KeyText(row->min_key_length, 1), KeyText(row->max_key_length, 2)};
    }
    std::size_t block() const { return row->block_size; }
};

std::vector<Cipher> Ciphers() {
    std::vector<Cipher> ciphers;
    for (const CipherFacts& row : kCiphers) {
        if (row.usable && !row.Sealed()) {
            ciphers.push_back({&row});
        }
    }
    return ciphers;
}

// Where two byte strings part: a short message in place of megabytes of bytes.
std::string Difference(const std::optional<std::string>& got, const std::string& want) {
    if (!got) {
        return "no file";
    }
    if (*got == want) {
        return "same";
    }
    const auto at = std::mismatch(got->begin(), got->end(), want.begin(), want.end());
    return std::to_string(got->size()) + " bytes, want " + std::to_string(want.size()) +
           "; first difference at " + std::to_string(at.first - got->begin());
}

// What `openssl enc` makes of a file with these key and IV bytes (short ones zero-filled), in
// either direction; nothing when it fails.
std::optional<std::string> OpenSsl(const Cipher& cipher, const std::string& key,
                                   const std::string& iv, Direction direction,
                                   const std::string& input_path, const std::string& output_path) {
    std::vector<std::string> argv = {"openssl",   "enc",    "-" + cipher.openssl(),
                                     "-K",        Hex(key), "-in",
                                     input_path,  "-out",   output_path,
                                     "-provider", "legacy", "-provider",
                                     "default"};
    if (cipher.block() > 1) {
        argv.insert(argv.end(), {"-iv", Hex(iv)});
    }
    if (direction == Direction::kDecrypt) {
        argv.push_back("-d");
    }
    const RunResult run = Run(argv, {});
    const std::optional<std::string> output = ReadFile(output_path);
    std::filesystem::remove(FsPath(output_path));
    if (run.status != 0) {
        return std::nullopt;
    }
    return output;
}

TEST(Cipher, MatchesTheOpenSslCommandLineAndRoundTrips) {
    LINUX_ONLY(
        "the openssl command line is a Linux program, which a Windows program under Wine cannot "
        "wait for (cross_system_test.sh holds the Windows outputs to the Linux program's)");
    TempDir dir;
    // Around the pieces and blocks, with the shortest and the longest key text; at and across the
    // engine's chunks, and a size of a few MiB that is a prime, with the longest.
    const std::vector<std::size_t> chunk_sizes = {kChunk - 1, kChunk, kChunk + 1, 2 * kChunk + 3,
                                                  3 * 1024 * 1024 + 11};
    for (const std::size_t size : chunk_sizes) {
        WriteFile(dir / ("plain" + std::to_string(size)), RandomBytes(size));
    }
    for (const Cipher& cipher : Ciphers()) {
        const std::size_t b = cipher.block();
        const std::vector<std::string> keys = cipher.keys();
        for (std::size_t k = 0; k < keys.size(); ++k) {
            // IV texts shorter than the block, and longer than it.
            const std::string iv = k == 0 ? "iv" : "an IV text longer than any block";
            const std::string& key = keys[k];
            ASSERT_EQ(RunTool({"makecustomkey", cipher.identifier(), key, iv, "k.key"}, dir.path()),
                      Ok());
            std::vector<std::size_t> sizes = {
                0, 1, b - 1, b, 2047, 2048, 2049, 2 * 2048 + 904, 300 * 1024 + 3};
            if (k + 1 == keys.size()) {
                sizes.insert(sizes.end(), chunk_sizes.begin(), chunk_sizes.end());
            }
            for (const std::size_t size : sizes) {
                SCOPED_TRACE(cipher.identifier() + " key " + std::to_string(key.size()) + " size " +
                             std::to_string(size));
                const std::string plain_name = "plain" + std::to_string(size);
                if (!Exists(dir / plain_name)) {
                    WriteFile(dir / plain_name, RandomBytes(size));
                }
                const std::string plain = *ReadFile(dir / plain_name);
                const std::optional<std::string> expected =
                    OpenSsl(cipher, key, iv, Direction::kEncrypt, dir / plain_name, dir / "ref");
                ASSERT_TRUE(expected);
                ASSERT_EQ(expected->size(), b == 1 ? size : (size / b + 1) * b);
                WriteFile(dir / "sealed", *expected);

                // Both directions against the reference: the program's encryption of the
                // plain text, and its decryption of the reference's.
                ASSERT_EQ(RunTool({"encrypt", plain_name, "enc", "k.key"}, dir.path()), Ok());
                EXPECT_EQ(Difference(ReadFile(dir / "enc"), *expected), "same");
                ASSERT_EQ(RunTool({"decrypt", "sealed", "back", "k.key"}, dir.path()), Ok());
                EXPECT_EQ(Difference(ReadFile(dir / "back"), plain), "same");
            }
        }
    }
}

// Decrypting with a wrong key file, and decrypting damaged files, across chunks: the program
// fails exactly when the standard command line fails, and otherwise writes exactly its bytes.
TEST(Cipher, WrongKeysAndDamagedFilesAcrossChunksEndAsWithTheOpenSslCommandLine) {
    LINUX_ONLY(
        "the openssl command line is a Linux program, which a Windows program under Wine cannot "
        "wait for (cross_system_test.sh holds the Windows outputs to the Linux program's)");
    TempDir dir;
    const std::string plain = RandomBytes(2 * kChunk + 3);
    WriteFile(dir / "plain", plain);
    const std::string iv = "an IV text longer than any block";
    for (const Cipher& cipher : Ciphers()) {
        const std::string key = cipher.keys().back();
        std::string wrong_key = key;
        wrong_key[0] = static_cast<char>(wrong_key[0] ^ 0x02);  // DES ignores the lowest bits
        ASSERT_EQ(RunTool({"makecustomkey", cipher.identifier(), key, iv, "k"}, dir.path()), Ok());
        ASSERT_EQ(
            RunTool({"makecustomkey", cipher.identifier(), wrong_key, iv, "wrong"}, dir.path()),
            Ok());
        const std::string sealed =
            *OpenSsl(cipher, key, iv, Direction::kEncrypt, dir / "plain", dir / "ref");
        const auto flipped = [&sealed](std::size_t at) {
            std::string bytes = sealed;
            bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
            return bytes;
        };
        struct Case {
            std::string what;
            std::string input;
            bool wrong_key = false;
        };
        const Case cases[] = {
            {"wrong key", sealed, true},
            {"last byte of the first chunk flipped", flipped(kChunk - 1)},
            {"last byte flipped", flipped(sealed.size() - 1)},
            {"cut at the end of the first chunk", sealed.substr(0, kChunk)},
            {"cut three bytes into the second chunk", sealed.substr(0, kChunk + 3)},
        };
        int failures = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(cipher.identifier() + ": " + c.what);
            WriteFile(dir / "input", c.input);
            WriteFile(dir / "out", "old bytes");
            const std::optional<std::string> expected =
                OpenSsl(cipher, c.wrong_key ? wrong_key : key, iv, Direction::kDecrypt,
                        dir / "input", dir / "ref");
            const RunResult run =
                RunTool({"decrypt", "input", "out", c.wrong_key ? "wrong" : "k"}, dir.path());
            if (expected) {
                EXPECT_EQ(run, Ok());
                EXPECT_EQ(Difference(ReadFile(dir / "out"), *expected), "same");
            } else {
                ++failures;
                EXPECT_EQ(run, Line("Encryption error", -2));
                EXPECT_EQ(ReadFile(dir / "out"), "old bytes");
            }
            EXPECT_EQ(dir.Entries(), (Names{"input", "k", "out", "plain", "wrong"}));
        }
        // Cut three bytes into a block, a block cipher's file always fails; a stream cipher
        // never checks anything.
        if (cipher.block() > 1) {
            EXPECT_GE(failures, 1) << cipher.identifier();
        } else {
            EXPECT_EQ(failures, 0);
        }
    }
}

// Encrypts `plain` with a key file of these bytes; the encrypted bytes, or the failed run.
std::string EncryptWith(const std::string& key_file_bytes, const std::string& plain = "data") {
    TempDir dir;
    WriteFile(dir / "k", key_file_bytes);
    WriteFile(dir / "in", plain);
    const RunResult run = RunTool({"encrypt", "in", "out", "k"}, dir.path());
    if (run != Ok()) {
        EXPECT_EQ(dir.Entries(), (Names{"in", "k"}));
        return "failed: " + run.out;
    }
    return *ReadFile(dir / "out");
}

TEST(Cipher, RefusesUnusableKeyFilesAndCreatesNoOutput) {
    const std::string refused = "failed: Key file error\r\n";
    const std::string aes_key(32, 'a');
    const std::string cases[] = {
        "",                                      // empty
        aes_key + "\r\n",                        // one line: empty IV
        aes_key + "\r\niv\r\n",                  // two lines: empty cipher name
        aes_key + "\r\n\r\naes_256_cbc\r\n",     // empty IV line
        aes_key + "\r\niv\r\naes_256_cbc \r\n",  // trailing blank
        aes_key + "\r\niv\r\nAES_256_CBC\r\n",   // capitals
        aes_key + "\r\niv\r\naes\r\n",           // an identifier, not a name
        "123456789\r\niv\r\nrc5_32_12_16_cbc\r\n",
        std::string(31, 'a') + "\r\niv\r\naes_256_cbc\r\n",
        "abc\r\niv\r\nbf_cbc\r\n",
        std::string(57, 'b') + "\r\niv\r\nbf_cbc\r\n",
        "abcd\r\niv\r\nrc4\r\n",
        std::string(257, 'r') + "\r\niv\r\nrc4\r\n",
        "sixsix\r\niv\r\ndes_cbc\r\n",
        "\r\niv\r\nrc2_cbc\r\n",
        "abcd\r\niv\r\ncast5_cbc\r\n",
    };
    for (const std::string& key_file : cases) {
        SCOPED_TRACE(key_file);
        EXPECT_EQ(EncryptWith(key_file), refused);
    }
}

TEST(Cipher, KeyFileReadingRulesDecideWhatCounts) {
    const std::string plain = RandomBytes(5000);
    // What the ciphers take of a key file: the standard key length, the first IV bytes.
    const std::size_t bf_key = FindCipherByName("bf_cbc")->standard_key_length;
    const std::size_t rc4_key = FindCipherByName("rc4")->standard_key_length;
    const std::size_t cast5_iv = FindCipherByName("cast5_cbc")->iv_length;
    const std::size_t aes_iv = FindCipherByName("aes_256_cbc")->iv_length;
    const std::string bf56(56, 'q');
    struct Case {
        std::string what;
        std::string a;  // two usable key files
        std::string b;
        bool same;  // whether they encrypt alike
    };
    const Case cases[] = {
        // Line ends and stray bytes.
        {"CR LF or LF", "abcdefg\r\nivivivivX\r\ndes_cbc\r\n", "abcdefg\nivivivivX\ndes_cbc\n",
         true},
        {"CR dropped anywhere", "abc\rdefg\r\niv\r\ndes_cbc", "abcdefg\niv\ndes_cbc\n", true},
        {"NUL ends a line", std::string("abcdefg\0iv\0des_cbc", 18), "abcdefg\niv\ndes_cbc\n",
         true},
        {"lines after the third", "abcdefg\niv\ndes_cbc\nanything after\n",
         "abcdefg\niv\ndes_cbc\n", true},
        // Only the cipher's standard key length counts.
        {"Blowfish key past its standard length", bf56 + "\niv\nbf_cbc\n",
         bf56.substr(0, bf_key) + "\niv\nbf_cbc\n", true},
        {"Blowfish key short of it", bf56 + "\niv\nbf_cbc\n",
         bf56.substr(0, bf_key - 1) + "\niv\nbf_cbc\n", false},
        {"RC4 key past its standard length", std::string(256, 'r') + "\nx\nrc4\n",
         std::string(rc4_key, 'r') + "\nx\nrc4\n", true},
        // RC4 needs an IV text but ignores it; block ciphers use the first block's worth.
        {"RC4 IV", "rc4key\n1\nrc4\n", "rc4key\ncompletely different\nrc4\n", true},
        {"CAST5 IV past its length", "key12\n" + std::string(cast5_iv, '1') + "abc\ncast5_cbc\n",
         "key12\n" + std::string(cast5_iv, '1') + "xyz\ncast5_cbc\n", true},
        {"CAST5 IV within its length", "key12\n1234567\ncast5_cbc\n",
         "key12\n1234567x\ncast5_cbc\n", false},
        {"AES IV past its length",
         std::string(32, 'k') + "\n" + std::string(aes_iv, 'v') + "!\naes_256_cbc\n",
         std::string(32, 'k') + "\n" + std::string(aes_iv, 'v') + "?\naes_256_cbc\n", true},
        {"AES key", std::string(32, 'k') + "\niv\naes_256_cbc\n",
         std::string(31, 'k') + "K\niv\naes_256_cbc\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = EncryptWith(c.a, plain);
        const std::string b = EncryptWith(c.b, plain);
        // Both key files are usable: a refused one differs from anything, and proves nothing.
        EXPECT_FALSE(a.starts_with("failed")) << a;
        EXPECT_FALSE(b.starts_with("failed")) << b;
        EXPECT_EQ(a == b, c.same);
    }
}

TEST(Cipher, EmptyAndDamagedInputs) {
    TempDir dir;
    WriteFile(dir / "empty", "");
    for (const Cipher& cipher : Ciphers()) {
        SCOPED_TRACE(cipher.identifier());
        ASSERT_EQ(RunTool({"makecustomkey", cipher.identifier(), cipher.keys().front(), "iv", "k"},
                          dir.path()),
                  Ok());
        ASSERT_EQ(RunTool({"encrypt", "empty", "enc", "k"}, dir.path()), Ok());
        EXPECT_EQ(ReadFile(dir / "enc")->size(), cipher.block() == 1 ? 0u : cipher.block());

        WriteFile(dir / "out", "existing");
        const RunResult empty = RunTool({"decrypt", "empty", "out", "k"}, dir.path());
        if (cipher.block() == 1) {
            EXPECT_EQ(empty, Ok());
            EXPECT_EQ(ReadFile(dir / "out"), "");
            continue;
        }
        EXPECT_EQ(empty, Line("Encryption error", -2));
        EXPECT_EQ(ReadFile(dir / "out"), "existing");

        // A length that is no multiple of the block, and a last block with broken padding: the
        // flip in the block before turns the last padding byte (8 after 3000 bytes, for blocks of
        // 8 and 16) into 9, which no padding check accepts. (Garbling the last block itself would
        // leave valid padding once in 256 keys.)
        WriteFile(dir / "plain", RandomBytes(3000));
        ASSERT_EQ(RunTool({"encrypt", "plain", "enc", "k"}, dir.path()), Ok());
        std::string damaged = *ReadFile(dir / "enc");
        WriteFile(dir / "short", damaged.substr(0, damaged.size() - 1));
        damaged[damaged.size() - cipher.block() - 1] ^= 0x01;
        WriteFile(dir / "flipped", damaged);
        for (const char* input : {"short", "flipped"}) {
            EXPECT_EQ(RunTool({"decrypt", input, "out", "k"}, dir.path()),
                      Line("Encryption error", -2));
            EXPECT_EQ(ReadFile(dir / "out"), "existing");
        }
        EXPECT_EQ(dir.Entries(), (Names{"empty", "enc", "flipped", "k", "out", "plain", "short"}));
    }
}

TEST(Cipher, MissingAndUnreadablePaths) {
    struct Case {
        std::string what;
        std::vector<std::string> args;
        RunResult expected;
        bool needs_permission_bits = false;
    };
    const Case cases[] = {
        {"no input", {"encrypt", "nothing", "out", "k"}, Line("infile: File not found", -1)},
        {"input first", {"decrypt", "nothing", "out", "nokey"}, Line("infile: File not found", -1)},
        {"no key file", {"encrypt", "in", "out", "nokey"}, Line("keyfile: File not found", -3)},
        {"input without permission bits",
         {"encrypt", "locked", "out", "k"},
         Line("File not found error", -1),
         true},
        {"key file without permission bits",
         {"decrypt", "in", "out", "lockedkey"},
         Line("File not found error", -1),
         true},
        {"input is a folder",
         {"encrypt", "folder", "out", "k"},
         StreamError("Error reading from stream", -1)},
        {"key file is a folder", {"encrypt", "in", "out", "folder"}, Line("Key file error", -3)},
        {"a folder as input comes before the key file",
         {"encrypt", "folder", "out", "nokeyhere"},
         Line("keyfile: File not found", -3)},
    };
    for (const Case& c : cases) {
        if (c.needs_permission_bits && !HasPermissionBits()) {
            continue;  // Linux only: Windows files have no permission bits
        }
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(RunTool({"makekey", "aes", "k"}, dir.path()), Ok());
        WriteFile(dir / "in", "data");
        WriteFile(dir / "locked", "data");
        std::filesystem::permissions(FsPath(dir / "locked"), std::filesystem::perms::none);
        WriteFile(dir / "lockedkey", *ReadFile(dir / "k"));
        std::filesystem::permissions(FsPath(dir / "lockedkey"), std::filesystem::perms::none);
        std::filesystem::create_directory(FsPath(dir / "folder"));
        EXPECT_EQ(RunTool(c.args, dir.path()), c.expected);
        EXPECT_FALSE(Exists(dir / "out"));
        EXPECT_EQ(dir.Entries().size(), 5u);
    }
}

// The input is read whole before the output takes its name, so the output may replace it. The key
// file it may not (see CommandLine.OneFileIsNeverTwoOfAJobsThree).
TEST(Cipher, OutputMayReplaceTheInput) {
    TempDir dir;
    const std::string plain = RandomBytes(10000);
    WriteFile(dir / "file", plain);
    ASSERT_EQ(RunTool({"makekey", "blowfish", "k"}, dir.path()), Ok());
    ASSERT_EQ(RunTool({"encrypt", "file", "file", "k"}, dir.path()), Ok());
    EXPECT_EQ(ReadFile(dir / "file")->size(), 10000u + 8);
    ASSERT_EQ(RunTool({"decrypt", "file", "file", "k"}, dir.path()), Ok());
    EXPECT_EQ(ReadFile(dir / "file"), plain);
    EXPECT_EQ(dir.Entries(), (Names{"file", "k"}));
}

}  // namespace
}  // namespace quillock::test
