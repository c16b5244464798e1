// Sealed files through the built program: read by an independent reader and back, damaged files
// of every kind refused with the output left as it was, wrong key files, in place.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support.h"

namespace quillock::test {
namespace {

using Names = std::vector<std::string>;

// The sum of the header's fields, as the tampering offsets and the forging script show: 8 bytes of
// magic, then version, algorithm, exponent and reserved at 8 to 11, a 32-byte salt at 12 and a
// 32-byte HMAC-SHA256 tag at 44, so 44 + 32 = 76.
constexpr std::size_t kHeader = 76;
// Plaintext bytes in a whole chunk: 2 to the power 16, the exponent the forging script puts into
// its header.
constexpr std::size_t kChunk = 65536;
// Each chunk carries its own 16-byte tag, so sealed chunk i starts at 76 + i * 65,552.
constexpr std::size_t kSealedChunk = kChunk + 16;
const char* const kAlgorithms[] = {"aesgcm", "chacha20"};

// The size a sealed file of `size` plaintext bytes has.
std::size_t SealedSize(std::size_t size) {
    // Rounds up, except that an empty plaintext still has one chunk. 65,536 bytes make one chunk
    // and 65,537 make two; no empty chunk follows a whole one.
    const std::size_t chunks = size == 0 ? 1 : (size + kChunk - 1) / kChunk;
    // Examples: 0 bytes give 76 + 0 + 16 = 92, and 65,537 bytes give 76 + 65,537 + 32 = 65,645.
    return kHeader + size + 16 * chunks;
}

// The reader in docs/, a second implementation written from the format's table.
RunResult Reader(const std::string& verb, const std::string& key, const std::string& from,
                 const std::string& to, const TempDir& dir) {
    RunOptions options;
    // The key and file names are relative, so the reader must start in the same folder as the
    // program's own runs.
    options.folder = dir.path();
    return test::Run({"python3", QUILLOCK_SEALED_READER, verb, key, from, to}, options);
}

TEST(Sealed, TheIndependentReaderAndTheProgramReadEachOthersFiles) {
    LINUX_ONLY(
        "the reader is a Linux python3 program, which a Windows program under Wine cannot "
        "wait for");
    TempDir dir;
    for (const char* algorithm : kAlgorithms) {
        ASSERT_EQ(RunTool({"makekey", algorithm, "k"}, dir.path()), Ok());
        // The sizes sit on and beside the points where the chunk count changes: empty, one byte,
        // either side of one whole chunk, and three whole chunks with no rest. The last is 48
        // whole chunks and 11 bytes, so 49 chunks.
        for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk,
                                       kChunk + 1, 3 * kChunk, std::size_t{3 * 1024 * 1024 + 11}}) {
            SCOPED_TRACE(std::string(algorithm) + " " + std::to_string(size));
            const std::string plain = RandomBytes(size);
            WriteFile(dir / "plain", plain);
            ASSERT_EQ(RunTool({"encrypt", "plain", "ours", "k"}, dir.path()), Ok());
            EXPECT_EQ(ReadFile(dir / "ours")->size(), SealedSize(size));
            ASSERT_EQ(Reader("open", "k", "ours", "read", dir).status, 0);
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents on a
            // mismatch, here up to 3 MiB of random bytes each.
            EXPECT_TRUE(ReadFile(dir / "read") == plain);

            // The other direction: a file the reader sealed must open in the program, so an error
            // that the program's own encrypt and decrypt share cannot hide.
            ASSERT_EQ(Reader("seal", "k", "plain", "theirs", dir).status, 0);
            ASSERT_EQ(RunTool({"decrypt", "theirs", "back", "k"}, dir.path()), Ok());
            EXPECT_TRUE(ReadFile(dir / "back") == plain);
        }
    }
}

struct Tamper {
    const char* what;
    // Gets an intact sealed file and a second sealing of the same plaintext under the same key
    // file, and returns the damaged bytes. Most changes ignore the second one.
    std::function<std::string(const std::string& file, const std::string& other)> change;
    int status;  // -2: not a sealed file or a damaged one; -3: another key file's
};

// Takes its bytes by value, so the caller's intact file can be used again for the next change.
// `at` must lie inside the file.
std::string Flip(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

std::string Cut(const std::string& bytes, std::size_t size) {
    return bytes.substr(0, size);
}

// Sealed chunk i of a file.
std::string ChunkOf(const std::string& bytes, std::size_t i) {
    // substr stops at the end of the file, so a short last chunk comes back at its real length; an
    // index past the end would throw.
    return bytes.substr(kHeader + i * kSealedChunk, kSealedChunk);
}

// The offsets assume the four-chunk file of the damage test: chunk 3 starts at 76 + 3 * 65,552 =
// 196,732 and holds 100 bytes and a tag, 116 in all. Changes to the algorithm, salt or header tag
// are expected to look like a wrong key file (-3), the others like a damaged file (-2).
std::vector<Tamper> Tampers() {
    // The end of the first sealed chunk, 65,628. Its tag fills the 16 bytes before, so boundary -
    // 3 hits the tag. The lambdas copy this value because they outlive the function.
    const std::size_t boundary = kHeader + kSealedChunk;
    using F = const std::string&;
    return {
        {"magic", [](F f, F) { return Flip(f, 0); }, -2},
        {"version", [](F f, F) { return Flip(f, 8); }, -2},
        {"algorithm", [](F f, F) { return Flip(f, 9); }, -3},
        {"unknown algorithm", [](F f, F) { return f.substr(0, 9) + '\x07' + f.substr(10); }, -3},
        {"exponent", [](F f, F) { return Flip(f, 10); }, -2},
        {"reserved", [](F f, F) { return Flip(f, 11); }, -2},
        {"salt", [](F f, F) { return Flip(f, 12 + 17); }, -3},
        {"header tag", [](F f, F) { return Flip(f, 44 + 31); }, -3},
        {"first chunk", [](F f, F) { return Flip(f, kHeader + 5); }, -2},
        {"a tag", [](F f, F) { return Flip(f, boundary - 3); }, -2},
        {"last byte", [](F f, F) { return Flip(f, f.size() - 1); }, -2},
        {"cut at 0", [](F f, F) { return Cut(f, 0); }, -2},
        {"cut at 75", [](F f, F) { return Cut(f, 75); }, -2},
        {"cut at 76", [](F f, F) { return Cut(f, 76); }, -2},
        {"cut at 91", [](F f, F) { return Cut(f, 91); }, -2},
        {"cut at a chunk boundary", [=](F f, F) { return Cut(f, boundary); }, -2},
        {"cut one before a boundary", [=](F f, F) { return Cut(f, boundary - 1); }, -2},
        {"cut one after a boundary", [=](F f, F) { return Cut(f, boundary + 1); }, -2},
        {"cut after three whole chunks",
         [=](F f, F) { return Cut(f, boundary + 2 * kSealedChunk); }, -2},
        {"one byte added", [](F f, F) { return f + 'x'; }, -2},
        {"sixteen bytes added", [](F f, F) { return f + std::string(16, '\0'); }, -2},
        {"the last chunk again", [](F f, F) { return f + f.substr(kHeader + 3 * kSealedChunk); },
         -2},
        {"two chunks swapped",
         [](F f, F) {
             // Both chunks stay intact with matching tags, and the size is unchanged: just their
             // positions are wrong, which shows up because a chunk's index goes into its nonce.
             return f.substr(0, kHeader) + ChunkOf(f, 1) + ChunkOf(f, 0) +
                    f.substr(kHeader + 2 * kSealedChunk);
         },
         -2},
        {"a chunk repeated",
         [](F f, F) {
             // The copy is inserted, not put in place of chunk 1: the file becomes chunks 0, 0, 1,
             // 2, 3.
             return f.substr(0, kHeader) + ChunkOf(f, 0) + ChunkOf(f, 0) +
                    f.substr(kHeader + kSealedChunk);
         },
         -2},
        {"a chunk of another file",
         [](F f, F other) {
             // The foreign chunk has the same key file, plaintext and position as the one it
             // replaces. What gives it away is the payload key, which is derived from each file's
             // own salt.
             return f.substr(0, kHeader) + ChunkOf(f, 0) + ChunkOf(other, 1) +
                    f.substr(kHeader + 2 * kSealedChunk);
         },
         -2},
    };
}

// Every kind of damage is refused before anything reaches the output: the output keeps its bytes
// and nothing else is left.
TEST(Sealed, DamagedFilesAreRefusedAndTheOutputIsLeftAsItWas) {
    TempDir dir;
    const std::string plain = RandomBytes(3 * kChunk + 100);  // four chunks, the last one short
    WriteFile(dir / "plain", plain);
    for (const char* algorithm : kAlgorithms) {
        ASSERT_EQ(RunTool({"makekey", algorithm, "k"}, dir.path()), Ok());
        ASSERT_EQ(RunTool({"encrypt", "plain", "sealed", "k"}, dir.path()), Ok());
        // A second sealing of the same input, the source of the foreign chunk.
        ASSERT_EQ(RunTool({"encrypt", "plain", "other", "k"}, dir.path()), Ok());
        const std::string sealed = *ReadFile(dir / "sealed");
        const std::string other = *ReadFile(dir / "other");
        // The undamaged file must decrypt first, so that the refusals below can be put down to the
        // damage.
        ASSERT_EQ(RunTool({"decrypt", "sealed", "out", "k"}, dir.path()), Ok());
        ASSERT_TRUE(ReadFile(dir / "out") == plain);
        for (const Tamper& tamper : Tampers()) {
            SCOPED_TRACE(std::string(algorithm) + ": " + tamper.what);
            WriteFile(dir / "damaged", tamper.change(sealed, other));
            // Written afresh for each change, so one run that wrongly writes the output does not
            // spoil the checks after it.
            WriteFile(dir / "out", "existing");
            EXPECT_EQ(
                RunTool({"decrypt", "damaged", "out", "k"}, dir.path()),
                tamper.status == -3 ? Line("Key file error", -3) : Line("Encryption error", -2));
            EXPECT_EQ(ReadFile(dir / "out"), "existing");
            EXPECT_EQ(dir.Entries(), (Names{"damaged", "k", "other", "out", "plain", "sealed"}));
        }
    }
}

// Files that only a holder of the key file can write, with tags that hold, whose form the format
// forbids: an empty last chunk after a whole one, and a 65,536-byte plaintext sealed whole whose
// one chunk is not marked last but followed by nothing.
TEST(Sealed, FormsOnlyAKeyHolderCanForgeAreRefused) {
    LINUX_ONLY("the files are forged with the python3 reader, a Linux program");
    TempDir dir;
    ASSERT_EQ(RunTool({"makekey", "aesgcm", "k"}, dir.path()), Ok());
    // Both files have a genuine header tag and genuine chunk tags. `empty-last` is a whole chunk 0
    // not marked last, then chunk 1, a bare 16-byte tag marked last. `never-last` has 65,628
    // bytes, exactly the size of a proper file for 65,536 bytes, so its size cannot betray it; the
    // missing last mark must.
    const std::string forge = R"(
import sys
sys.path.insert(0, sys.argv[1])
import os, hmac, hashlib
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
import sealed_reader as r
key, iv, name = r.read_key_file("k")
salt = os.urandom(32)
header_key, payload_key = r.keys(key, iv, salt)
header = r.MAGIC + bytes([1, 1, 16, 0]) + salt
header += hmac.new(header_key, header, hashlib.sha256).digest()
chunk0 = AESGCM(payload_key).encrypt(r.nonce(0, False), bytes(65536), None)
empty1 = AESGCM(payload_key).encrypt(r.nonce(1, True), b"", None)
open("empty-last", "wb").write(header + chunk0 + empty1)
open("never-last", "wb").write(header + chunk0)
)";
    RunOptions options;
    options.folder = dir.path();
    // The reader's folder, cut off at the last slash. It reaches the script as sys.argv[1], from
    // where `sealed_reader` is imported.
    const std::string docs = std::string(QUILLOCK_SEALED_READER)
                                 .substr(0, std::string(QUILLOCK_SEALED_READER).rfind('/'));
    ASSERT_EQ(test::Run({"python3", "-c", forge, docs}, options).status, 0);
    for (const char* forged : {"empty-last", "never-last"}) {
        SCOPED_TRACE(forged);
        WriteFile(dir / "out", "existing");
        EXPECT_EQ(RunTool({"decrypt", forged, "out", "k"}, dir.path()),
                  Line("Encryption error", -2));
        EXPECT_EQ(ReadFile(dir / "out"), "existing");
    }
}

TEST(Sealed, AnotherKeyFileIsAKeyFileErrorAndABareFileIsNoSealedOne) {
    TempDir dir;
    // Two chunks make the sealed file 76 + 100,000 + 32 = 100,108 bytes, which is 6,256 blocks of
    // 16 and 12 bytes over, so decryption with the `aes` key file must fail.
    WriteFile(dir / "plain", RandomBytes(100000));  // sealed: no whole number of CBC blocks
    // The same key text with another IV text is another key file; so is the other algorithm.
    const std::string key(32, 'q');
    // The order matters: each case overwrites `wrong`, and the bare file made after the loop needs
    // the `aes` key file that the last case leaves there.
    const struct {
        std::vector<std::string> make;
        RunResult want;
    } cases[] = {
        {{"makekey", "aesgcm", "wrong"}, Line("Key file error", -3)},
        {{"makekey", "chacha20", "wrong"}, Line("Key file error", -3)},
        {{"makecustomkey", "aesgcm", key, "one IV", "wrong"}, Line("Key file error", -3)},
        {{"makecustomkey", "aes", key, "iv", "wrong"}, Line("Encryption error", -2)},
    };
    // Shares its key text with the custom key files among the cases; the `aesgcm` one differs from
    // it in the IV text alone.
    ASSERT_EQ(RunTool({"makecustomkey", "aesgcm", key, "another IV", "right"}, dir.path()), Ok());
    ASSERT_EQ(RunTool({"encrypt", "plain", "sealed", "right"}, dir.path()), Ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.make[1] + " " + c.make.back());
        ASSERT_EQ(RunTool(c.make, dir.path()), Ok());
        WriteFile(dir / "out", "existing");
        EXPECT_EQ(RunTool({"decrypt", "sealed", "out", "wrong"}, dir.path()), c.want);
        EXPECT_EQ(ReadFile(dir / "out"), "existing");
    }
    // A bare file given to a sealed key file is no sealed file.
    ASSERT_EQ(RunTool({"encrypt", "plain", "bare", "wrong"}, dir.path()), Ok());
    EXPECT_EQ(RunTool({"decrypt", "bare", "out", "right"}, dir.path()),
              Line("Encryption error", -2));
    // `out` still holds what the last round of the loop wrote.
    EXPECT_EQ(ReadFile(dir / "out"), "existing");
}

TEST(Sealed, KeyFilesTakeExactly32KeyBytesAndAnyIv) {
    TempDir dir;
    const std::string key(32, 'k');
    for (const char* algorithm : kAlgorithms) {
        SCOPED_TRACE(algorithm);
        // One byte short, 31, and then one byte over, 33: a key text is neither padded nor cut to
        // fit.
        EXPECT_EQ(RunTool({"makecustomkey", algorithm, key.substr(1), "iv", "k"}, dir.path()),
                  Line("Key length error", -5));
        EXPECT_EQ(RunTool({"makecustomkey", algorithm, key + "k", "iv", "k"}, dir.path()),
                  Line("Key length error", -5));
        ASSERT_EQ(RunTool({"makecustomkey", algorithm, key, "i", "k"}, dir.path()), Ok());
        // Three lines, each ended by CR LF. The algorithm's line starts at 32 + 2 + 1 + 2 = 37,
        // the offset from which the short key file below copies it.
        EXPECT_EQ(ReadFile(dir / "k"),
                  key + "\r\ni\r\n" +
                      (std::string(algorithm) == "aesgcm" ? "aes_256_gcm" : "chacha20_poly1305") +
                      "\r\n");
        // A key file whose key text is one byte short is refused as a whole.
        WriteFile(dir / "short", key.substr(1) + "\r\ni\r\n" + ReadFile(dir / "k")->substr(37));
        WriteFile(dir / "plain", "text");
        EXPECT_EQ(RunTool({"encrypt", "plain", "out", "short"}, dir.path()),
                  Line("Key file error", -3));
        // No earlier step makes `out`, so a refused run must not have created it either.
        EXPECT_FALSE(ReadFile(dir / "out"));
    }
}

TEST(Sealed, InPlaceBothWays) {
    TempDir dir;
    // 32 whole chunks and 7 bytes, so the input is far longer than one chunk while input and
    // output share a name.
    const std::string plain = RandomBytes(2 * 1024 * 1024 + 7);
    for (const char* algorithm : kAlgorithms) {
        SCOPED_TRACE(algorithm);
        ASSERT_EQ(RunTool({"makekey", algorithm, "k"}, dir.path()), Ok());
        WriteFile(dir / "file", plain);
        ASSERT_EQ(RunTool({"encrypt", "file", "file", "k"}, dir.path()), Ok());
        // Shows that the file really was sealed; a program that left it alone both ways would pass
        // the comparison below.
        EXPECT_EQ(ReadFile(dir / "file")->size(), SealedSize(plain.size()));
        ASSERT_EQ(RunTool({"decrypt", "file", "file", "k"}, dir.path()), Ok());
        EXPECT_TRUE(ReadFile(dir / "file") == plain);
        // Nothing besides the file and its key may remain, such as a temporary from either run.
        EXPECT_EQ(dir.Entries(), (Names{"file", "k"}));
    }
}

}  // namespace
}  // namespace quillock::test
