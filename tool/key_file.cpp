#include "key_file.h"

#include <algorithm>
#include <cstring>

#include "common/text_rules.h"
#include "output_file.h"

namespace quillock {
namespace {

// The one existence rule for the files a cipher job reads: a path exists when its status can be
// read, and is usable when at least one of its nine permission bits is set. A folder passes.
enum class Presence { kMissing, kNoPermissionBits, kPresent };

Presence PresenceOf(const std::string& path) {
    const platform::FileStatus status = platform::StatusOfPath(path);
    if (status.kind == platform::FileKind::kMissing) {
        return Presence::kMissing;
    }
    return status.permission_bits ? Presence::kPresent : Presence::kNoPermissionBits;
}

// Reads lines from an open descriptor by the line rule, a buffer at a time.
class LineReader {
  public:
    explicit LineReader(platform::NativeHandle file) : file_(file) {}
    // The next line; empty at the end of the file. Nothing on a read error.
    std::optional<KeyLine> Next();

  private:
    platform::NativeHandle file_;
    SecretBuffer buffer_{4096};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

std::optional<KeyLine> LineReader::Next() {
    KeyLine line;
    for (;;) {
        if (begin_ == end_) {
            if (at_end_) {
                return line;
            }
            const long long got = platform::ReadSome(file_, buffer_.data(), buffer_.size());
            if (got < 0) {
                return std::nullopt;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            at_end_ = got == 0;
            continue;
        }
        const unsigned char byte = buffer_.data()[begin_++];
        const LineByte kind = ClassifyLineByte(byte);
        if (kind == LineByte::kEndsLine) {
            return line;
        }
        if (kind == LineByte::kDropped) {
            continue;
        }
        if (line.length < kKeptLineBytes) {
            line.text.push_back(static_cast<char>(byte));
        }
        ++line.length;
    }
}

// The first `size` bytes of a line's text, zero-filled past its end.
SecretBuffer Material(const KeyLine& line, std::size_t size) {
    SecretBuffer buffer(size);
    std::memcpy(buffer.data(), line.text.data(), std::min(size, line.text.size()));
    return buffer;
}

}  // namespace

std::optional<std::array<KeyLine, 3>> ReadKeyLines(platform::NativeHandle file) {
    LineReader reader(file);
    std::array<KeyLine, 3> lines;
    for (KeyLine& line : lines) {
        std::optional<KeyLine> next = reader.Next();
        if (!next) {
            return std::nullopt;
        }
        line = std::move(*next);
    }
    return lines;
}

std::variant<Key, Outcome> KeyFromLines(const std::array<KeyLine, 3>& lines) {
    const auto& [key_line, iv_line, name_line] = lines;
    if (iv_line.length == 0) {
        return Outcome::kKeyFileUnusable;
    }
    // A name longer than what is kept cannot be any cipher's name.
    const CipherFacts* row = name_line.length == name_line.text.size()
                                 ? FindCipherByName(name_line.text.view())
                                 : nullptr;
    if (row == nullptr || !row->AcceptsKeyLength(key_line.length)) {
        return Outcome::kKeyFileUnusable;
    }
    return Key{row, Material(key_line, row->standard_key_length),
               Material(iv_line, row->iv_length)};
}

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
        return Outcome::kFileNotFound;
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
    return CipherJob{std::move(input), std::move(std::get<Key>(key))};
}

Outcome WriteKeyFile(const std::string& path, std::string_view key_text, std::string_view iv_text,
                     std::string_view cipher_name) {
    SecretString content;
    for (const std::string_view line : {key_text, iv_text, cipher_name}) {
        content.Append(line.data(), line.size());
        content.Append("\r\n", 2);
    }
    OutputFile file(path, OutputFile::Access::kPrivate);
    const bool written =
        file.Write(reinterpret_cast<const unsigned char*>(content.data()), content.size()) &&
        file.Commit();
    return written ? Outcome::kSuccess : Outcome::kWriteFailed;
}

}  // namespace quillock
