#include "commands.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <optional>

#include "cipher_catalogue.h"
#include "file_cipher.h"
#include "key_file.h"
#include "random.h"

namespace quillock {
namespace {

constexpr std::string_view kBanner = "quillock v1.3";
constexpr std::string_view kRule = "--------------------------------";
constexpr std::array<std::string_view, 5> kUsage = {
    "usage: quillock encrypt [infile] [outfile] [keyfile]",
    "       quillock decrypt [infile] [outfile] [keyfile]",
    "       quillock makekey [cipher] [keyfile]",
    "       quillock makecustomkey [cipher] [key] [iv] [keyfile]",
    "       quillock help (for more information)",
};
constexpr std::string_view kAvailableCiphers = "Available ciphers:";

constexpr std::string_view kInvalidCipher = "Invalid cipher error";
constexpr std::string_view kIvLengthError = "IV length error";
constexpr std::string_view kKeyLengthError = "Key length error";
constexpr std::string_view kInputNotFound = "infile: File not found";
constexpr std::string_view kKeyFileNotFound = "keyfile: File not found";
constexpr std::string_view kFileNotFoundError = "File not found error";
constexpr std::string_view kEncryptionError = "Encryption error";
constexpr std::string_view kKeyFileError = "Key file error";
constexpr std::string_view kReadError = "Error reading from stream";
constexpr std::string_view kWriteError = "Error writing to stream";

// Every line goes to standard output, ended by CR LF and flushed at once.
void PrintLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fwrite("\r\n", 1, 2, stdout);
    std::fflush(stdout);
}

// Stream errors go to standard error, without a line end.
void PrintStreamError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

int PrintUsage() {
    PrintLine(kBanner);
    PrintLine(kRule);
    for (const std::string_view line : kUsage) {
        PrintLine(line);
    }
    return kExitSuccess;
}

int PrintHelp() {
    PrintLine(kBanner);
    PrintLine(kRule);
    PrintLine(kAvailableCiphers);
    for (const CipherRow& row : CipherCatalogue()) {
        if (!row.help_line.empty()) {
            PrintLine(row.help_line);
        }
    }
    return kExitSuccess;
}

int Fail(std::string_view line, int status) {
    PrintLine(line);
    return status;
}

int WriteOrFail(const std::string& path, std::string_view key, std::string_view iv,
                std::string_view name) {
    if (!WriteKeyFile(path, key, iv, name)) {
        PrintStreamError(kWriteError);
        return kExitFileError;
    }
    return kExitSuccess;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string_view TrimView(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

int MakeKey(const std::string& cipher_identifier, const std::string& key_file_path) {
    const CipherRow* row = FindCipherByIdentifier(cipher_identifier, CipherSet::kMakeKey);
    if (row == nullptr) {
        return Fail(kInvalidCipher, kExitInvalidCipher);
    }
    const std::optional<SecretString> key = RandomKeyText(row->generated_key_length, 1);
    const std::optional<SecretString> iv = RandomKeyText(row->generated_iv_length, 1);
    if (!key || !iv) {
        // No random source: writing a key file would mean writing a weak one.
        PrintStreamError(kWriteError);
        return kExitFileError;
    }
    return WriteOrFail(key_file_path, key->view(), iv->view(), row->name);
}

int MakeCustomKey(const std::string& cipher_identifier, std::string_view key_text,
                  std::string_view iv_text, const std::string& key_file_path) {
    if (iv_text.empty()) {
        return Fail(kIvLengthError, kExitLengthError);
    }
    const CipherRow* row = FindCipherByIdentifier(cipher_identifier, CipherSet::kCustomKey);
    if (row == nullptr) {
        return Fail(kInvalidCipher, kExitInvalidCipher);
    }
    if (!row->AcceptsKeyLength(key_text.size())) {
        return Fail(kKeyLengthError, kExitLengthError);
    }
    return WriteOrFail(key_file_path, key_text, iv_text, row->name);
}

int EncryptCommand(const std::string& input_path, const std::string& output_path,
                   const std::string& key_file_path, bool encrypt) {
    if (!Exists(input_path)) {
        return Fail(kInputNotFound, kExitFileError);
    }
    if (!Exists(key_file_path)) {
        return Fail(kKeyFileNotFound, kExitKeyFileError);
    }
    const int result = encrypt ? EncryptFile(input_path, output_path, key_file_path)
                               : DecryptFile(input_path, output_path, key_file_path);
    switch (result) {
        case kFileNotFound:
            return Fail(kFileNotFoundError, kExitFileError);
        case kCipherFailed:
            return Fail(kEncryptionError, kExitCipherError);
        case kKeyFileUnusable:
            return Fail(kKeyFileError, kExitKeyFileError);
        case kReadFailed:
            PrintStreamError(kReadError);
            return kExitFileError;
        case kWriteFailed:
            PrintStreamError(kWriteError);
            return kExitFileError;
        default:
            return kExitSuccess;
    }
}

int RunCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        return PrintUsage();
    }
    const std::string command = Trim(arguments[1]);
    const std::size_t given = arguments.size() - 2;
    const auto argument = [&arguments](std::size_t index) { return Trim(arguments[index]); };

    if (command == "help") {
        return PrintHelp();
    }
    if (command == "encrypt" || command == "decrypt") {
        if (given < 3) {
            return PrintUsage();
        }
        return EncryptCommand(argument(2), argument(3), argument(4), command == "encrypt");
    }
    if (command == "makekey") {
        if (given < 2) {
            return PrintUsage();
        }
        return MakeKey(argument(2), argument(3));
    }
    if (command == "makecustomkey") {
        if (given < 4) {
            return PrintUsage();
        }
        // The key and IV texts are only viewed, never copied into unwiped strings.
        return MakeCustomKey(argument(2), TrimView(arguments[3]), TrimView(arguments[4]),
                             argument(5));
    }
    return PrintUsage();
}

}  // namespace quillock
