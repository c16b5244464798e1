// Arbitrary key file bytes through the key file reader, the cipher selection and the file
// cipher, in a private folder. The data is the key file; the input to encrypt is made from a
// hash of the data, so key files meet inputs of many lengths: empty, shorter than a block,
// longer than one 2048-byte piece.
//
// Checks:
// - encryption accepts the key file exactly when its three lines (LF or NUL ends a line, CR is
//   dropped) hold a key of a length the named cipher accepts, a non-empty IV and the name of a
//   cipher in the catalogue; otherwise it reports an unusable key file and writes no output;
// - an accepted key file's output has the length its cipher gives and decrypts back to the
//   input, byte for byte;
// - decrypting bytes that were never encrypted succeeds or reports a cipher failure (never
//   for a stream cipher, always for a length that is not a whole number of blocks), and a
//   failure leaves no output;
// - nothing but the files named here is left in the folder.
#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "cipher_catalogue.h"
#include "file_cipher.h"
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

// Up to 4199 bytes drawn from the hash.
std::string InputFor(std::uint64_t seed) {
    std::string input(seed % 4200, '\0');
    for (char& c : input) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        c = static_cast<char>(seed >> 56);
    }
    return input;
}

std::uintmax_t SizeOf(const fs::path& path) {
    return fs::file_size(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view key_bytes(reinterpret_cast<const char*>(data), size);
    const fs::path key = Folder() / "key";
    const fs::path plain = Folder() / "plain";
    const fs::path sealed = Folder() / "sealed";
    const fs::path opened = Folder() / "opened";
    const fs::path garbled = Folder() / "garbled";

    const std::string input = InputFor(Hash(key_bytes));
    quillock::fuzz::WriteFile(key, key_bytes);
    quillock::fuzz::WriteFile(plain, input);

    const std::array<std::string, 3> lines = FirstThreeLines(key_bytes);
    const quillock::CipherRow* row = quillock::FindCipherByName(lines[2]);
    const bool usable =
        row != nullptr && !lines[1].empty() && row->AcceptsKeyLength(lines[0].size());
    std::set<std::string> expected_names = {"key", "plain"};

    const int sealed_result = quillock::EncryptFile(plain, sealed, key);
    Check(sealed_result == (usable ? quillock::kSuccess : quillock::kKeyFileUnusable),
          "encryption did not accept exactly the usable key files");

    const std::size_t block =
        usable ? static_cast<std::size_t>(EVP_CIPHER_get_block_size(row->evp())) : 0;
    if (usable) {
        const std::size_t expected_size =
            block > 1 ? (input.size() / block + 1) * block : input.size();
        Check(SizeOf(sealed) == expected_size, "the encrypted file has the wrong length");
        Check(quillock::DecryptFile(sealed, opened, key) == quillock::kSuccess,
              "the encrypted file did not decrypt");
        Check(quillock::fuzz::ReadFile(opened) == input, "decryption did not give the input back");
        expected_names.insert({"sealed", "opened"});
    }

    // The input was never encrypted: to the cipher it is arbitrary bytes.
    const int garbled_result = quillock::DecryptFile(plain, garbled, key);
    if (!usable) {
        Check(garbled_result == quillock::kKeyFileUnusable, "decryption took an unusable key file");
    } else if (block == 1) {
        Check(garbled_result == quillock::kSuccess, "a stream cipher failed to decrypt");
        Check(SizeOf(garbled) == input.size(), "a stream cipher changed the length");
    } else if (input.empty() || input.size() % block != 0) {
        Check(garbled_result == quillock::kCipherFailed, "decrypted a partial block");
    } else {
        Check(garbled_result == quillock::kSuccess || garbled_result == quillock::kCipherFailed,
              "decrypting arbitrary blocks gave an unexpected result");
        if (garbled_result == quillock::kSuccess) {
            const std::uintmax_t got = SizeOf(garbled);
            Check(got < input.size() && got + block >= input.size(),
                  "padding removed a wrong number of bytes");
        }
    }
    if (garbled_result == quillock::kSuccess) {
        expected_names.insert("garbled");
    }

    Check(quillock::fuzz::Entries(Folder()) == expected_names,
          "the folder holds other files than the outputs of successful runs");
    quillock::fuzz::Empty(Folder());
    return 0;
}
