// Arbitrary key file bytes through the key file step (path to key) and the engine, in a private
// folder. The data is the key file; the input to encrypt is made from a hash of the data, so key
// files meet inputs of many lengths: empty, shorter than a block, longer than many blocks. The
// engine writes into memory.
//
// The length dial: with QUILLOCK_FUZZ_LONG_INPUT=N in the environment (N bytes, above the
// engine's 512 KiB chunk), one key file in 32 meets a long input instead, of a length between
// just below one chunk and N bytes, so the engine's work reaches a second chunk and more. Without
// it, inputs stay below 4200 bytes, in a single chunk.
//
// Checks:
// - the key file step accepts the key file exactly when its three lines (LF or NUL ends a line,
//   CR is dropped) hold a key of a length the named cipher accepts, a non-empty IV and the name of
//   a cipher in the table (for a sealed cipher, an IV the line reader keeps whole); otherwise it
//   reports an unusable key file;
// - every run of the engine ends as the cipher does over the whole input in one pass (OpenSSL's
//   EVP interface, one update and the final step): the same bytes on success, a cipher failure
//   exactly when that pass fails; however the input is split, nothing shows;
// - an accepted key file's output has the length its cipher gives and decrypts back to the
//   input, byte for byte;
// - decrypting bytes that were never encrypted succeeds or reports a cipher failure (never for a
//   stream cipher, always for a length that is not a whole number of blocks), and a failure
//   commits nothing; for a sealed cipher (no one-pass form) such bytes are always refused, and
//   its output has the sealed format's length;
// - the folder holds only the two files written here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "cipher_inputs.h"
#include "common/ciphers.h"
#include "engine.h"
#include "key_file.h"
#include "one_pass.h"
#include "output_sink.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using quillock::fuzz::Check;
using quillock::fuzz::FirstThreeLines;

const fs::path& Folder() {
    static const fs::path folder = quillock::fuzz::MakeScratchFolder("key-file");
    return folder;
}

std::uint64_t Hash(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

// The engine reads its input this many bytes at a time.
constexpr std::size_t kChunk = 512 * 1024;

// The longest input the dial allows; 0 without it.
std::size_t LongInput() {
    static const std::size_t longest = [] {
        const char* dial = std::getenv("QUILLOCK_FUZZ_LONG_INPUT");
        const unsigned long long value = dial != nullptr ? std::strtoull(dial, nullptr, 10) : 0;
        return value > kChunk ? static_cast<std::size_t>(value) : std::size_t{0};
    }();
    return longest;
}

// Bytes drawn from the hash: up to 4199 of them, or with the dial, one time in 32, from just
// below a chunk up to the longest input.
std::string InputFor(std::uint64_t seed) {
    const std::size_t longest = LongInput();
    const std::size_t low = kChunk - 4096;
    const std::size_t length = longest != 0 && (seed >> 59) == 0
                                   ? low + static_cast<std::size_t>(seed % (longest - low + 1))
                                   : static_cast<std::size_t>(seed % 4200);
    std::string input(length, '\0');
    for (char& c : input) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>(seed >> 56);
    }
    return input;
}

// Runs the engine over a file into memory, and holds its ending to the one-pass cipher's.
quillock::Outcome Run(const fs::path& input, const fs::path& key, quillock::Direction direction,
                      quillock::MemorySink& sink) {
    auto inputs = quillock::OpenCipherInputs(input, key);
    if (const auto* refused = std::get_if<quillock::Outcome>(&inputs)) {
        return *refused;
    }
    const auto& opened = std::get<quillock::CipherInputs>(inputs);
    const quillock::Outcome outcome =
        quillock::Transform(opened.input.get(), sink, opened.key, direction, nullptr);
    Check(sink.committed == (outcome == quillock::Outcome::kSuccess),
          "the output was committed exactly when the job succeeded");
    if (opened.key.row().Sealed()) {
        return outcome;  // no one-pass form: held to the format in the caller
    }
    const std::optional<std::string> expected =
        quillock::test::OnePass(opened.key, quillock::fuzz::ReadFile(input).value(), direction);
    Check(outcome == (expected ? quillock::Outcome::kSuccess : quillock::Outcome::kCipherFailed),
          "the engine and the one-pass cipher disagree on success");
    Check(!expected || *expected == sink.bytes,
          "the engine's output differs from the one-pass cipher's");
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillock::Direction;
    using quillock::Outcome;
    const std::string_view key_bytes(reinterpret_cast<const char*>(data), size);
    const fs::path key = Folder() / "key";
    const fs::path plain = Folder() / "plain";
    const fs::path sealed_file = Folder() / "sealed";

    const std::string input = InputFor(Hash(key_bytes));
    quillock::fuzz::WriteFile(key, key_bytes);
    quillock::fuzz::WriteFile(plain, input);

    const std::array<std::string, 3> lines = FirstThreeLines(key_bytes);
    const quillock::CipherFacts* row = quillock::FindCipherByName(lines[2]);
    const bool usable = row != nullptr && !lines[1].empty() &&
                        row->AcceptsKeyLength(lines[0].size()) &&
                        !(row->Sealed() && lines[1].size() > quillock::kKeptLineBytes);

    quillock::MemorySink sealed;
    const Outcome sealed_result = Run(plain, key, Direction::kEncrypt, sealed);
    Check(sealed_result == (usable ? Outcome::kSuccess : Outcome::kKeyFileUnusable),
          "the key file step did not accept exactly the usable key files");

    const std::size_t block = usable ? row->block_size : 0;
    if (usable) {
        const std::size_t chunks = input.empty() ? 1 : (input.size() + 65535) / 65536;
        const std::size_t expected_size = row->Sealed() ? 76 + input.size() + 16 * chunks
                                          : block > 1   ? (input.size() / block + 1) * block
                                                        : input.size();
        Check(sealed.bytes.size() == expected_size, "the encrypted output has the wrong length");
        quillock::fuzz::WriteFile(sealed_file, sealed.bytes);
        quillock::MemorySink opened;
        Check(Run(sealed_file, key, Direction::kDecrypt, opened) == Outcome::kSuccess,
              "the encrypted output did not decrypt");
        Check(opened.bytes == input, "decryption did not give the input back");
        fs::remove(sealed_file);
    }

    // The input was never encrypted: to the cipher it is arbitrary bytes.
    quillock::MemorySink garbled;
    const Outcome garbled_result = Run(plain, key, Direction::kDecrypt, garbled);
    if (!usable) {
        Check(garbled_result == Outcome::kKeyFileUnusable, "decryption took an unusable key file");
    } else if (row->Sealed()) {
        Check(
            garbled_result == Outcome::kCipherFailed || garbled_result == Outcome::kKeyFileUnusable,
            "a sealed cipher took bytes that were never sealed");
    } else if (block == 1) {
        Check(garbled_result == Outcome::kSuccess, "a stream cipher failed to decrypt");
        Check(garbled.bytes.size() == input.size(), "a stream cipher changed the length");
    } else if (input.empty() || input.size() % block != 0) {
        Check(garbled_result == Outcome::kCipherFailed, "decrypted a partial block");
    } else {
        Check(garbled_result == Outcome::kSuccess || garbled_result == Outcome::kCipherFailed,
              "decrypting arbitrary blocks gave an unexpected result");
        if (garbled_result == Outcome::kSuccess) {
            const std::size_t got = garbled.bytes.size();
            Check(got < input.size() && got + block >= input.size(),
                  "padding removed a wrong number of bytes");
        }
    }

    Check(quillock::fuzz::Entries(Folder()) == std::set<std::string>{"key", "plain"},
          "the folder holds other files than the two written here");
    quillock::fuzz::Empty(Folder());
    return 0;
}
