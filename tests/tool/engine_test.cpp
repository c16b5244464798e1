// The engine on its own: input from memory or an open handle, output into memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cores.h"
#include "engine.h"
#include "handles.h"
#include "input_source.h"
#include "key.h"
#include "one_pass.h"
#include "output_sink.h"
#include "platform/file.h"
#include "support.h"

namespace quillock {
namespace {

using test::OnePass;
using test::OnlyCores;

// Transform over these bytes in memory.
Outcome TransformFrom(const std::string& bytes, OutputSink& sink, const Key& key,
                      Direction direction, const ProgressCallback& progress) {
    MemorySource input(bytes);
    return Transform(input, sink, key, direction, progress);
}

// The row's longest key text, and the key of it.
std::string KeyText(const CipherFacts& row) {
    return std::string(row.max_key_length, 'k');
}
Key KeyFor(const CipherFacts& row, const std::string& key_text) {
    return Key::From(row, key_text, "an IV text");
}
Key KeyFor(const CipherFacts& row) {
    return KeyFor(row, KeyText(row));
}

TEST(Engine, EncryptsLikeOnePassAndDecryptsBackForEveryCipher) {
    // Across the engine's 512 KiB chunks: none, less than one, exactly one, several and a bit.
    const std::size_t sizes[] = {0, 1, 4095, 512 * 1024, 3 * 512 * 1024 + 77};
    for (const CipherFacts& row : kCiphers) {
        if (!row.usable || row.Sealed()) {  // sealed files: sealed_test.cpp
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
            ASSERT_EQ(TransformFrom(plain, sealed, key, Direction::kEncrypt, progress),
                      Outcome::kSuccess);
            EXPECT_TRUE(sealed.committed);
            EXPECT_EQ(sealed.bytes, OnePass(key, plain, Direction::kEncrypt));
            // Progress grows, ends at the input's size, at most once per chunk.
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(reported.back(), size);
            EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
            EXPECT_LE(reported.size(), size / (512 * 1024) + 1);

            MemorySink opened;
            ASSERT_EQ(TransformFrom(sealed.bytes, opened, key, Direction::kDecrypt, nullptr),
                      Outcome::kSuccess);
            EXPECT_TRUE(opened.committed);
            EXPECT_EQ(opened.bytes, plain);
        }
    }
}

TEST(Engine, ADamagedInputIsACipherFailureAndNothingIsCommitted) {
    const Key key = KeyFor(*FindCipherByName("aes_256_cbc"));
    MemorySink sealed;
    ASSERT_EQ(
        TransformFrom(test::RandomBytes(600 * 1024), sealed, key, Direction::kEncrypt, nullptr),
        Outcome::kSuccess);
    std::string flipped = sealed.bytes;
    flipped.back() ^= 0x5a;
    for (const std::string& damaged :
         {sealed.bytes.substr(0, sealed.bytes.size() - 1), flipped, std::string()}) {
        SCOPED_TRACE(damaged.size());
        MemorySink opened;
        EXPECT_EQ(TransformFrom(damaged, opened, key, Direction::kDecrypt, nullptr),
                  Outcome::kCipherFailed);
        EXPECT_FALSE(opened.committed);
    }
}

TEST(Engine, AFailedWriteStopsAnEndlessInput) {
    const Key key = KeyFor(*FindCipherByName("rc4"));
    const test::EndlessZeros zeros;
    ASSERT_NE(zeros.get(), platform::kNoHandle);
    MemorySink full(3 << 20);
    EXPECT_EQ(Transform(zeros.get(), full, key, Direction::kEncrypt, nullptr),
              Outcome::kWriteFailed);
    EXPECT_FALSE(full.committed);
}

TEST(Engine, AnInputThatCannotBeReadIsAReadFailure) {
    const Key key = KeyFor(*FindCipherByName("bf_cbc"));
    test::TempDir dir;
    const platform::File folder = platform::OpenForReading(dir.path());
    ASSERT_TRUE(folder);
    MemorySink sink;
    EXPECT_EQ(Transform(folder.get(), sink, key, Direction::kEncrypt, nullptr),
              Outcome::kReadFailed);
    EXPECT_FALSE(sink.committed);
}

// The engine reads 512 KiB at a time; on two cores it decrypts such a chunk in pieces of 64 KiB.
constexpr std::size_t kChunk = 512 * 1024;
constexpr std::size_t kPiece = 64 * 1024;

// The same bytes on every run: a test that decides on a damaged input's padding decides alike.
std::string Pattern(std::size_t size, unsigned seed) {
    std::mt19937_64 engine(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(engine() & 0xff);
    }
    return bytes;
}

std::vector<const CipherFacts*> BlockCiphers() {
    std::vector<const CipherFacts*> rows;
    for (const CipherFacts& row : kCiphers) {
        if (row.usable && row.block_size > 1) {
            rows.push_back(&row);
        }
    }
    return rows;
}

// One core, and two where the process may use two: decryption takes another way on two.
const std::vector<int>& CoreCounts() {
    static const std::vector<int> counts = [] {
        if (test::UsableCores() >= 2) {
            return std::vector<int>{1, 2};
        }
        std::fprintf(stderr, "only one core: decryption on several cores goes untested\n");
        return std::vector<int>{1};
    }();
    return counts;
}

// Where two byte strings part: a short message in place of megabytes of bytes.
std::string Difference(const std::string& got, const std::string& want) {
    if (got == want) {
        return "same";
    }
    const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
           "; first difference at " + std::to_string(at.first - got.begin());
}

// Bytes read in order, with the size known at the start as given (none for a pipe, another
// than theirs for a file that grew), the read numbered `fail_at` (from 1) failing.
class ScriptedSource : public InputSource {
  public:
    ScriptedSource(std::string bytes, std::optional<std::uint64_t> known, int fail_at)
        : bytes_(std::move(bytes)), known_(known), fail_at_(fail_at) {}
    long long Read(unsigned char* data, std::size_t size) override {
        if (++reads_ == fail_at_) {
            return -1;
        }
        const std::size_t count = std::min(size, bytes_.size() - position_);
        std::copy_n(bytes_.data() + position_, count, data);
        position_ += count;
        return static_cast<long long>(count);
    }
    std::optional<std::uint64_t> KnownSize() const override { return known_; }

  private:
    std::string bytes_;
    std::optional<std::uint64_t> known_;
    int fail_at_;
    int reads_ = 0;
    std::size_t position_ = 0;
};

// Which chunk is the last, decided for every way of reading: each chunk's size, "." after the
// last, "!" after a failed read. The reader gets two buffers in turn, as on one thread, so a
// chunk it held while reading on would be overwritten were it to take a third.
TEST(ChunkReader, MarksTheLastChunkWhereverTheInputEnds) {
    constexpr std::size_t kSize = 4;
    struct Case {
        const char* what;
        std::size_t length;
        std::optional<std::uint64_t> known;
        int fail_at;
        const char* chunks;
    };
    const Case cases[] = {
        {"empty", 0, 0, 0, "0."},
        {"short of a chunk", 3, 3, 0, "3."},
        {"one whole chunk: read on to its end", 4, 4, 0, "4."},
        {"whole chunks short of the size are not held", 9, 9, 0, "4 4 1."},
        {"two whole chunks", 8, 8, 0, "4 4."},
        {"size unknown", 8, std::nullopt, 0, "4 4."},
        {"grown past its size", 9, 4, 0, "4 4 1."},
        {"first read fails", 8, 8, 1, "0!"},
        {"read on fails", 8, std::nullopt, 2, "4 0!"},
        {"fails after a chunk short of the size", 9, 9, 2, "4 0!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = Pattern(c.length, 1);
        ScriptedSource source(bytes, c.known, c.fail_at);
        unsigned char memory[2][kSize];
        std::size_t turn = 0;
        ChunkReader reader(source, kSize, [&] {
            turn ^= 1;
            return std::optional<ChunkBuffer>(ChunkBuffer{turn, memory[turn]});
        });
        std::string chunks;
        std::string read;
        while (const std::optional<InputChunk> chunk = reader.Next()) {
            chunks += (chunks.empty() ? "" : " ") + std::to_string(chunk->size);
            chunks += chunk->failed ? "!" : chunk->last ? "." : "";
            read.append(reinterpret_cast<const char*>(chunk->buffer.data), chunk->size);
        }
        EXPECT_EQ(chunks, c.chunks);
        if (c.fail_at == 0) {
            EXPECT_EQ(read, bytes);
        }
    }
}

// Once the buffers run out (the job is stopping), the reader ends, also while it reads on.
TEST(ChunkReader, EndsWhenNoBufferIsLeft) {
    const std::string bytes = Pattern(4, 2);  // whole: the reader reads on
    for (const int buffers : {0, 1}) {
        SCOPED_TRACE(buffers);
        MemorySource source(bytes);
        unsigned char memory[4];
        int left = buffers;
        ChunkReader reader(source, 4, [&]() -> std::optional<ChunkBuffer> {
            if (left == 0) {
                return std::nullopt;
            }
            --left;
            return ChunkBuffer{0, memory};
        });
        EXPECT_FALSE(reader.Next());
        EXPECT_FALSE(reader.Next());
    }
}

// How the engine is handed its input: bytes whose size is known before they are read (as a
// regular file's is) or a pipe (read to its end, with no size known).
enum class Feed { kFile, kPipe };

struct Result {
    Outcome outcome;
    MemorySink sink;
};
Result TransformBytes(const Key& key, const std::string& input, Direction direction,
                      Feed feed = Feed::kFile) {
    Result result{Outcome::kSuccess, MemorySink()};
    if (feed == Feed::kFile) {
        result.outcome = TransformFrom(input, result.sink, key, direction, nullptr);
        return result;
    }
    test::PipeEnds ends = test::MakePipe();
    EXPECT_TRUE(ends.read);
    platform::File read_end = std::move(ends.read);
    std::thread feeder([&input, write_end = std::move(ends.write)] {
        EXPECT_TRUE(platform::WriteAll(write_end.get(), input.data(), input.size()));
    });
    result.outcome = Transform(read_end.get(), result.sink, key, direction, nullptr);
    feeder.join();
    return result;
}

// What `openssl enc` makes of these bytes with the key's key and IV bytes.
std::string OpenSslEncrypt(const Key& key, const std::string& plain, const test::TempDir& dir) {
    std::string name(key.row().name);
    std::replace(name.begin(), name.end(), '_', '-');
    const auto hex = [](const SecretBuffer& bytes) {
        return test::Hex(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    test::WriteFile(dir / "plain", plain);
    const test::RunResult run =
        test::Run({"openssl", "enc", "-" + name, "-K", hex(key.key_bytes()), "-iv",
                   hex(key.iv_bytes()), "-in", dir / "plain", "-out", dir / "sealed", "-provider",
                   "legacy", "-provider", "default"},
                  {});
    EXPECT_EQ(run.status, 0) << run.err;
    return test::ReadFile(dir / "sealed").value_or("<missing>");
}

TEST(Engine, MatchesTheOpenSslCommandLineOnOneCoreAndOnTwo) {
    test::TempDir dir;
    for (const CipherFacts* row : BlockCiphers()) {
        const Key key = KeyFor(*row);
        const std::size_t b = row->block_size;
        // Plaintexts whose encryptions end just before, on and after the boundaries of pieces and
        // chunks; kChunk - b encrypts to exactly one chunk, kChunk + 1 to one chunk and a block.
        const std::size_t sizes[] = {1,      b - 1,      b,          kPiece - 1,
                                     kPiece, kChunk - b, kChunk + 1, 2 * kChunk + kPiece + 5};
        for (const std::size_t size : sizes) {
            const std::string plain = Pattern(size, static_cast<unsigned>(size));
            // Where the command line cannot be run (Windows under Wine), the OpenSSL library in
            // one pass stands in for it.
            const std::string sealed = test::CanRunLinuxPrograms()
                                           ? OpenSslEncrypt(key, plain, dir)
                                           : OnePass(key, plain, Direction::kEncrypt).value_or("");
            ASSERT_EQ(sealed.size(), (size / b + 1) * b);
            for (const int cores : CoreCounts()) {
                for (const Feed feed : {Feed::kFile, Feed::kPipe}) {
                    SCOPED_TRACE(std::string(row->name) + " size " + std::to_string(size) + ", " +
                                 std::to_string(cores) + " core(s), " +
                                 (feed == Feed::kFile ? "file" : "pipe"));
                    const OnlyCores only(cores);
                    ASSERT_TRUE(only.ok());
                    Result encrypted = TransformBytes(key, plain, Direction::kEncrypt, feed);
                    EXPECT_EQ(encrypted.outcome, Outcome::kSuccess);
                    EXPECT_TRUE(encrypted.sink.committed);
                    EXPECT_EQ(Difference(encrypted.sink.bytes, sealed), "same");
                    Result decrypted = TransformBytes(key, sealed, Direction::kDecrypt, feed);
                    EXPECT_EQ(decrypted.outcome, Outcome::kSuccess);
                    EXPECT_TRUE(decrypted.sink.committed);
                    EXPECT_EQ(Difference(decrypted.sink.bytes, plain), "same");
                }
            }
        }
    }
}

TEST(Engine, DamagedInputsAndWrongKeysFailAcrossChunksAsInOnePass) {
    for (const CipherFacts* row : BlockCiphers()) {
        const Key key = KeyFor(*row);
        // The key text with the top bit of its first byte flipped (not the lowest bit: DES takes
        // that for parity).
        std::string wrong_text = KeyText(*row);
        wrong_text[0] = static_cast<char>(wrong_text[0] ^ 0x80);
        const Key wrong = KeyFor(*row, wrong_text);
        const std::size_t b = row->block_size;
        const std::string sealed =
            *OnePass(key, Pattern(2 * kChunk + kPiece + 5, 7), Direction::kEncrypt);
        std::string flipped = sealed;
        flipped.back() ^= 0x5a;
        struct Case {
            std::string what;
            const Key& key;
            std::string input;
        };
        const Case cases[] = {
            {"wrong key", wrong, sealed},
            {"last byte flipped", key, flipped},
            {"one byte short", key, sealed.substr(0, sealed.size() - 1)},
            {"three bytes into the second chunk", key, sealed.substr(0, kChunk + 3)},
            {"one byte short of the second chunk", key, sealed.substr(0, 2 * kChunk - 1)},
            {"cut at a chunk", key, sealed.substr(0, 2 * kChunk)},
            {"cut at a piece", key, sealed.substr(0, kChunk + kPiece)},
            {"less than a block", key, sealed.substr(0, b - 1)},
        };
        for (const Case& c : cases) {
            // Each of these inputs fails in one pass too: the fixed plaintext makes sure.
            ASSERT_FALSE(OnePass(c.key, c.input, Direction::kDecrypt)) << c.what;
            for (const int cores : CoreCounts()) {
                SCOPED_TRACE(std::string(row->name) + ": " + c.what + ", " + std::to_string(cores) +
                             " core(s)");
                const OnlyCores only(cores);
                ASSERT_TRUE(only.ok());
                const Result run = TransformBytes(c.key, c.input, Direction::kDecrypt);
                EXPECT_EQ(run.outcome, Outcome::kCipherFailed);
                EXPECT_FALSE(run.sink.committed);
            }
        }
    }
}

// Bytes that may be cut short while they are read, as a file can be (from another thread): the
// size known at the start stays the full one.
class ShrinkingSource : public InputSource {
  public:
    explicit ShrinkingSource(const std::string& bytes) : bytes_(bytes), end_(bytes.size()) {}
    long long Read(unsigned char* data, std::size_t size) override {
        const std::size_t end = end_;
        const std::size_t count = std::min(size, end - std::min(end, position_));
        std::copy_n(bytes_.data() + position_, count, data);
        position_ += count;
        return static_cast<long long>(count);
    }
    std::optional<std::uint64_t> KnownSize() const override { return bytes_.size(); }
    void CutTo(std::size_t size) { end_ = std::min(end_.load(), size); }

  private:
    const std::string& bytes_;
    std::atomic<std::size_t> end_;
    std::size_t position_ = 0;
};

// Cuts the input short the first time it is written to: by then the engine has read at most its
// five chunks in flight of it.
class ShrinkingSink : public MemorySink {
  public:
    ShrinkingSink(ShrinkingSource& input, std::size_t new_size)
        : input_(input), new_size_(new_size) {}
    bool Write(const unsigned char* data, std::size_t size) override {
        if (!shrunk_) {
            shrunk_ = true;
            input_.CutTo(new_size_);
        }
        return MemorySink::Write(data, size);
    }

  private:
    ShrinkingSource& input_;
    std::size_t new_size_;
    bool shrunk_ = false;
};

// A file that shrinks while it is being decrypted ends as a cipher failure ("Encryption error"),
// with nothing committed, whether the cipher reads its own chunks (AES) or a reader thread
// does (Blowfish), on one core or two.
TEST(Engine, AFileThatShrinksWhileItIsDecryptedIsACipherFailure) {
    const std::size_t chunks = 12;
    for (const char* name : {"aes_256_cbc", "bf_cbc"}) {
        const Key key = KeyFor(*FindCipherByName(name));
        const std::string sealed =
            *OnePass(key, Pattern(chunks * kChunk + 100, 9), Direction::kEncrypt);
        const std::size_t new_sizes[] = {0, 6 * kChunk, 6 * kChunk + 5, (chunks - 1) * kChunk};
        for (const std::size_t new_size : new_sizes) {
            for (const int cores : CoreCounts()) {
                SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(new_size) + ", " +
                             std::to_string(cores) + " core(s)");
                const OnlyCores only(cores);
                ASSERT_TRUE(only.ok());
                ShrinkingSource input(sealed);
                ShrinkingSink sink(input, new_size);
                EXPECT_EQ(Transform(input, sink, key, Direction::kDecrypt, nullptr),
                          Outcome::kCipherFailed);
                EXPECT_FALSE(sink.committed);
            }
        }
    }
}

using test::ThreadCount;

// Counts the process's threads when it is committed.
class ThreadCountingSink : public MemorySink {
  public:
    bool Commit() override {
        threads_at_commit = ThreadCount();
        return MemorySink::Commit();
    }
    std::size_t threads_at_commit = 0;
};

// An output file blocks the ending signals on the calling thread once it starts to become final,
// so that a finished job ends with its own status: no other thread of the engine may be left then
// to take such a signal and end the run with it.
TEST(Engine, OnlyTheCallingThreadIsLeftWhenTheOutputIsCommitted) {
    // A sanitizer's runtime starts a thread of its own with the first thread a program starts:
    // start one first, so that it is among the threads counted before each run.
    std::thread([] {}).join();
    for (const char* name : {"aes_256_cbc", "bf_cbc", "rc4"}) {
        const Key key = KeyFor(*FindCipherByName(name));
        const std::string plain = Pattern(2 * kChunk + kPiece + 5, 3);
        const std::string sealed = *OnePass(key, plain, Direction::kEncrypt);
        for (const int cores : CoreCounts()) {
            for (const Direction direction : {Direction::kEncrypt, Direction::kDecrypt}) {
                SCOPED_TRACE(std::string(name) + ", " + std::to_string(cores) + " core(s), " +
                             (direction == Direction::kEncrypt ? "encrypt" : "decrypt"));
                const OnlyCores only(cores);
                ASSERT_TRUE(only.ok());
                const std::size_t before = ThreadCount();
                ThreadCountingSink sink;
                MemorySource input(direction == Direction::kEncrypt ? plain : sealed);
                ASSERT_EQ(Transform(input, sink, key, direction, nullptr), Outcome::kSuccess);
                EXPECT_EQ(sink.threads_at_commit, before);
            }
        }
    }
}

// Counts the process's threads while the output is written.
class ThreadCountingWriteSink : public MemorySink {
  public:
    bool Write(const unsigned char* data, std::size_t size) override {
        threads_at_write = std::max(threads_at_write, ThreadCount());
        return MemorySink::Write(data, size);
    }
    std::size_t threads_at_write = 0;
};

// Starting threads costs a small file's run more than its cipher does: a regular file that one
// read takes whole is read, ciphered and written on the calling thread. Larger ones, and pipes,
// are read and written on threads of their own.
TEST(Engine, ASmallFileStartsNoThreadAndALargeOneStartsThem) {
    std::thread([] {}).join();  // the sanitizer's thread, if any, before counting
    struct Case {
        const char* cipher;
        Direction direction;
        std::size_t size;
        bool threads;
    };
    const Case cases[] = {
        {"aes_256_cbc", Direction::kDecrypt, 32, false},
        {"aes_256_cbc", Direction::kEncrypt, 0, false},
        {"bf_cbc", Direction::kEncrypt, kChunk - 9, false},
        {"rc4", Direction::kDecrypt, kChunk - 1, false},
        {"aes_256_cbc", Direction::kEncrypt, kChunk, true},
        {"rc4", Direction::kDecrypt, 2 * kChunk + 1, true},
        // CBC decryption once started its helpers whatever the input's size.
        {"aes_256_cbc", Direction::kDecrypt, 100000, false},
        {"bf_cbc", Direction::kDecrypt, 400000, false},
        {"aes_256_gcm", Direction::kEncrypt, 100000, false},
        {"chacha20_poly1305", Direction::kDecrypt, 400000, false},
        {"aes_256_gcm", Direction::kDecrypt, 3 * kChunk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cipher) + " " + std::to_string(c.size));
        const Key key = KeyFor(*FindCipherByName(c.cipher));
        std::string input = Pattern(c.size, 5);
        if (c.direction == Direction::kDecrypt && key.row().Sealed()) {
            MemorySink sealed;
            ASSERT_EQ(TransformFrom(input, sealed, key, Direction::kEncrypt, nullptr),
                      Outcome::kSuccess);
            input = sealed.bytes;
        } else if (c.direction == Direction::kDecrypt && c.size > 0 && key.row().block_size > 1) {
            input = *OnePass(key, Pattern(c.size - key.row().block_size, 5), Direction::kEncrypt);
        }
        const std::size_t before = ThreadCount();
        ThreadCountingWriteSink sink;
        ASSERT_EQ(TransformFrom(input, sink, key, c.direction, nullptr), Outcome::kSuccess);
        if (c.threads) {
            EXPECT_GT(sink.threads_at_write, before);
        } else {
            EXPECT_LE(sink.threads_at_write, before);
        }
    }
}

}  // namespace
}  // namespace quillock
