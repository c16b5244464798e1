#include "cipher_job.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <optional>

#include "key_file.h"

namespace quillock {
namespace {

// The one existence rule for the files a cipher job reads: a path exists when its status can be
// read, and is usable when at least one of its nine permission bits is set. A folder passes.
enum class Presence { kMissing, kNoPermissionBits, kPresent };

Presence PresenceOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return Presence::kMissing;
    }
    return (info.st_mode & 0777) == 0 ? Presence::kNoPermissionBits : Presence::kPresent;
}

}  // namespace

std::variant<CipherJob, Outcome> OpenCipherJob(const std::string& input_path,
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

    UniqueFd input(::open(input_path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat input_info {};
    if (!input || ::fstat(input.get(), &input_info) != 0 || S_ISDIR(input_info.st_mode)) {
        return Outcome::kReadFailed;
    }
    ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    const UniqueFd key_file(::open(key_file_path.c_str(), O_RDONLY | O_CLOEXEC));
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
    return CipherJob{std::move(input), std::move(std::get<Key>(key))};
}

}  // namespace quillock
