// Encryption and decryption through the built program: known answers from the standard
// OpenSSL command line, round trips, and the key files the engine must refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/ciphers.h"
#include "support.h"

namespace quillock::test {
namespace {

using Names = std::vector<std::string>;

struct Cipher {
    std::string identifier;         // for makecustomkey
    std::string openssl;            // name for `openssl enc`
    std::vector<std::string> keys;  // key texts at both ends of the accepted length

    const CipherFacts& row() const {
        return *FindCipherByIdentifier(identifier, CipherSet::kCustomKey);
    }
    std::size_t block() const { return row().block_size; }
};

const std::vector<Cipher>& Ciphers() {
    static const std::vector<Cipher> ciphers = {
        {"aes", "aes-256-cbc", {std::string(32, 'A'), "0123456789abcdefghijklmnopqrstuv"}},
        {"blowfish", "bf-cbc", {"bf4k", std::string(56, 'z')}},
        {"cast5", "cast5-cbc", {"five5", "sixteen-chars-16"}},
        {"des",
         "des-cbc",
         {"seven77",
          "\xfe\x01"
          "abcde"}},
        {"rc2", "rc2-cbc", {"r", "rc2-sixteen-char"}},
        {"rc4", "rc4", {"five5", std::string(256, '\x9c')}},
    };
    return ciphers;
}

TEST(Cipher, TheTestKeysSitAtBothEndsOfEachAcceptedLength) {
    for (const Cipher& cipher : Ciphers()) {
        SCOPED_TRACE(cipher.identifier);
        EXPECT_EQ(cipher.keys.front().size(), cipher.row().min_key_length);
        EXPECT_EQ(cipher.keys.back().size(), cipher.row().max_key_length);
    }
}

// What `openssl enc` makes of the input with these key and IV bytes (short ones zero-filled).
std::string OpenSslEncrypt(const Cipher& cipher, const std::string& key, const std::string& iv,
                           const std::string& input_path, const std::string& output_path) {
    std::vector<std::string> argv = {
        "openssl", "enc",       "-" + cipher.openssl, "-K",     Hex(key),    "-in",    input_path,
        "-out",    output_path, "-provider",          "legacy", "-provider", "default"};
    if (cipher.block() > 1) {
        argv.insert(argv.end(), {"-iv", Hex(iv)});
    }
    const RunResult run = Run(argv, {});
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadFile(output_path).value_or("<missing>");
}

TEST(Cipher, MatchesTheOpenSslCommandLineAndRoundTrips) {
    TempDir dir;
    for (const Cipher& cipher : Ciphers()) {
        const std::size_t b = cipher.block();
        const std::vector<std::size_t> sizes = {
            0, 1, b - 1, b, 2047, 2048, 2049, 2 * 2048 + 904, 300 * 1024 + 3};
        for (std::size_t k = 0; k < cipher.keys.size(); ++k) {
            // IV texts shorter than the block, and longer than it.
            const std::string iv = k == 0 ? "iv" : "an IV text longer than any block";
            const std::string& key = cipher.keys[k];
            ASSERT_EQ(RunTool({"makecustomkey", cipher.identifier, key, iv, "k.key"}, dir.path()),
                      Ok());
            for (const std::size_t size : sizes) {
                SCOPED_TRACE(cipher.identifier + " key " + std::to_string(key.size()) + " size " +
                             std::to_string(size));
                const std::string plain = RandomBytes(size);
                WriteFile(dir / "plain", plain);
                ASSERT_EQ(RunTool({"encrypt", "plain", "enc", "k.key"}, dir.path()), Ok());
                const std::string encrypted = *ReadFile(dir / "enc");
                EXPECT_EQ(encrypted.size(), b == 1 ? size : (size / b + 1) * b);
                EXPECT_EQ(encrypted, OpenSslEncrypt(cipher, key, iv, dir / "plain", dir / "ref"));
                ASSERT_EQ(RunTool({"decrypt", "enc", "back", "k.key"}, dir.path()), Ok());
                EXPECT_EQ(ReadFile(dir / "back"), plain);
            }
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
    const auto same = [&](const std::string& a, const std::string& b) {
        const std::string first = EncryptWith(a, plain);
        EXPECT_EQ(first.rfind("failed", 0), std::string::npos) << first;
        return first == EncryptWith(b, plain);
    };
    const std::string bf56(56, 'q');
    // Line ends and stray bytes.
    EXPECT_TRUE(same("abcdefg\r\nivivivivX\r\ndes_cbc\r\n", "abcdefg\nivivivivX\ndes_cbc\n"));
    EXPECT_TRUE(same("abc\rdefg\r\niv\r\ndes_cbc", "abcdefg\niv\ndes_cbc\n"));
    EXPECT_TRUE(same(std::string("abcdefg\0iv\0des_cbc", 18), "abcdefg\niv\ndes_cbc\n"));
    EXPECT_TRUE(same("abcdefg\niv\ndes_cbc\nanything after\n", "abcdefg\niv\ndes_cbc\n"));
    // Only the cipher's standard key length counts: 16 bytes for Blowfish and RC4.
    EXPECT_TRUE(same(bf56 + "\niv\nbf_cbc\n", bf56.substr(0, 16) + "\niv\nbf_cbc\n"));
    EXPECT_FALSE(same(bf56 + "\niv\nbf_cbc\n", bf56.substr(0, 15) + "\niv\nbf_cbc\n"));
    EXPECT_TRUE(same(std::string(256, 'r') + "\nx\nrc4\n", std::string(16, 'r') + "\nx\nrc4\n"));
    // RC4 needs an IV text but ignores it; block ciphers use the first block's worth.
    EXPECT_TRUE(same("rc4key\n1\nrc4\n", "rc4key\ncompletely different\nrc4\n"));
    EXPECT_TRUE(same("key12\n12345678abc\ncast5_cbc\n", "key12\n12345678xyz\ncast5_cbc\n"));
    EXPECT_FALSE(same("key12\n1234567\ncast5_cbc\n", "key12\n1234567x\ncast5_cbc\n"));
    EXPECT_TRUE(same(std::string(32, 'k') + "\n0123456789abcdef!\naes_256_cbc\n",
                     std::string(32, 'k') + "\n0123456789abcdef?\naes_256_cbc\n"));
}

TEST(Cipher, EmptyAndDamagedInputs) {
    TempDir dir;
    WriteFile(dir / "empty", "");
    for (const Cipher& cipher : Ciphers()) {
        SCOPED_TRACE(cipher.identifier);
        ASSERT_EQ(
            RunTool({"makecustomkey", cipher.identifier, cipher.keys[0], "iv", "k"}, dir.path()),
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

        // A length that is no multiple of the block, and a last block with broken padding.
        WriteFile(dir / "plain", RandomBytes(3000));
        ASSERT_EQ(RunTool({"encrypt", "plain", "enc", "k"}, dir.path()), Ok());
        std::string damaged = *ReadFile(dir / "enc");
        WriteFile(dir / "short", damaged.substr(0, damaged.size() - 1));
        damaged.back() ^= 0x5a;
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
    };
    const Case cases[] = {
        {"no input", {"encrypt", "nothing", "out", "k"}, Line("infile: File not found", -1)},
        {"input first", {"decrypt", "nothing", "out", "nokey"}, Line("infile: File not found", -1)},
        {"no key file", {"encrypt", "in", "out", "nokey"}, Line("keyfile: File not found", -3)},
        {"input without permission bits",
         {"encrypt", "locked", "out", "k"},
         Line("File not found error", -1)},
        {"key file without permission bits",
         {"decrypt", "in", "out", "lockedkey"},
         Line("File not found error", -1)},
        {"input is a folder",
         {"encrypt", "folder", "out", "k"},
         StreamError("Error reading from stream", -1)},
        {"key file is a folder", {"encrypt", "in", "out", "folder"}, Line("Key file error", -3)},
        {"a folder as input comes before the key file",
         {"encrypt", "folder", "out", "nokeyhere"},
         Line("keyfile: File not found", -3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(RunTool({"makekey", "aes", "k"}, dir.path()), Ok());
        WriteFile(dir / "in", "data");
        WriteFile(dir / "locked", "data");
        ::chmod((dir / "locked").c_str(), 0);
        WriteFile(dir / "lockedkey", *ReadFile(dir / "k"));
        ::chmod((dir / "lockedkey").c_str(), 0);
        ::mkdir((dir / "folder").c_str(), 0700);
        EXPECT_EQ(RunTool(c.args, dir.path()), c.expected);
        EXPECT_FALSE(Exists(dir / "out"));
        EXPECT_EQ(dir.Entries().size(), 5u);
    }
}

TEST(Cipher, OutputMayReplaceTheInputOrTheKeyFile) {
    TempDir dir;
    const std::string plain = RandomBytes(10000);
    WriteFile(dir / "file", plain);
    ASSERT_EQ(RunTool({"makekey", "blowfish", "k"}, dir.path()), Ok());
    const std::string key = *ReadFile(dir / "k");
    ASSERT_EQ(RunTool({"encrypt", "file", "file", "k"}, dir.path()), Ok());
    EXPECT_EQ(ReadFile(dir / "file")->size(), 10000u + 8);
    ASSERT_EQ(RunTool({"decrypt", "file", "file", "k"}, dir.path()), Ok());
    EXPECT_EQ(ReadFile(dir / "file"), plain);

    ASSERT_EQ(RunTool({"encrypt", "file", "k", "k"}, dir.path()), Ok());
    WriteFile(dir / "k2", key);
    ASSERT_EQ(RunTool({"decrypt", "k", "back", "k2"}, dir.path()), Ok());
    EXPECT_EQ(ReadFile(dir / "back"), plain);
    EXPECT_EQ(dir.Entries(), (Names{"back", "file", "k", "k2"}));
}

}  // namespace
}  // namespace quillock::test
