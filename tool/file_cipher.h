// File encryption and decryption: one streaming routine with a direction flag.
#pragma once

#include <cstddef>
#include <string>

namespace quillock {

// Result codes of EncryptFile and DecryptFile.
enum ResultCode : int {
    kSuccess = 1,
    kFileNotFound = -1,  // the input or the key file is missing or has no permission bit set
    kCipherFailed = -2,  // an update or the final step of the cipher failed
    kKeyFileUnusable = -3,
    // Stream failures end the run with a text on standard error instead of a result line.
    kReadFailed = -100,
    kWriteFailed = -101,
};

enum class Direction { kDecrypt = 0, kEncrypt = 1 };

// The input goes to the cipher in pieces of this many bytes.
inline constexpr std::size_t kPieceSize = 2048;

// Turns the input file into the output file with the cipher, key and IV of the key file. The
// output path changes only on success: the output is written to a temporary file beside it and
// renamed over it at the end. Memory use is bounded whatever the file size.
int CipherFile(const std::string& input_path, const std::string& output_path,
               const std::string& key_file_path, Direction direction);

inline int EncryptFile(const std::string& input_path, const std::string& output_path,
                       const std::string& key_file_path) {
    return CipherFile(input_path, output_path, key_file_path, Direction::kEncrypt);
}

inline int DecryptFile(const std::string& input_path, const std::string& output_path,
                       const std::string& key_file_path) {
    return CipherFile(input_path, output_path, key_file_path, Direction::kDecrypt);
}

// Makes the legacy ciphers (Blowfish, CAST5, DES, RC2, RC4) available next to the default ones.
void LoadCipherProviders();

}  // namespace quillock
