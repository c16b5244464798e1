#include "cipher_inputs.h"

#include <array>
#include <optional>

#include "key_file.h"

namespace quillock {
namespace {

// The one existence rule for the files an encryption or decryption reads: a path exists when its
// status can be read, and is usable when at least one of its nine permission bits is set. A folder
// passes.
enum class Presence { kMissing, kNoPermissionBits, kPresent };

Presence PresenceOf(const std::string& path) {
    const platform::FileStatus status = platform::StatusOfPath(path);
    if (status.kind == platform::FileKind::kMissing) {
        return Presence::kMissing;
    }
    return status.permission_bits ? Presence::kPresent : Presence::kNoPermissionBits;
}

}  // namespace

std::variant<CipherInputs, Outcome> OpenCipherInputs(const std::string& input_path,
                                                     const std::string& key_file_path) {
    const Presence input_presence = PresenceOf(input_path);
    if (input_presence == Presence::kMissing) {
        return Outcome::kInputNotFound;
    }
    const Presence key_presence = PresenceOf(key_file_path);
    if (key_presence == Presence::kMissing) {
        return Outcome::kKeyFileNotFound;
    }
    if (input_presence != Presence::kPresent || key_presence != Presence::kPresent) {
        return Outcome::kNoPermissionBits;
    }

    platform::File input = platform::OpenForReading(input_path);
    const platform::FileKind input_kind =
        input ? platform::StatusOf(input.get()).kind : platform::FileKind::kMissing;
    if (input_kind == platform::FileKind::kMissing || input_kind == platform::FileKind::kFolder) {
        return Outcome::kReadFailed;
    }
    platform::AdviseSequentialReading(input.get());

    const platform::File key_file = platform::OpenForReading(key_file_path);
    if (!key_file) {
        return Outcome::kKeyFileUnusable;
    }
    const std::optional<std::array<KeyLine, 3>> lines = ReadKeyLines(key_file.get());
    if (!lines) {
        return Outcome::kKeyFileUnusable;  // a folder, or a file that fails to read
    }
    std::variant<Key, Outcome> key = KeyFromLines(*lines);
    if (const Outcome* refused = std::get_if<Outcome>(&key)) {
        return *refused;
    }
    return CipherInputs{std::move(input), std::move(std::get<Key>(key)),
                        platform::IdentityOf(key_file.get())};
}

}  // namespace quillock
