#include "key_file.h"

#include "common/text_rules.h"
#include "output_file.h"

namespace quillock {
namespace {

// Reads lines from an open descriptor by the line rule, a buffer at a time.
class LineReader {
  public:
    explicit LineReader(platform::NativeHandle file) : file_(file) {}
    // The next line; empty at the end of the file. Nothing on a read error.
    std::optional<KeyLine> Next();

  private:
    platform::NativeHandle file_;
    SecretBuffer buffer_{4096};
    // Bytes from begin_ up to end_ are read but not yet consumed; equal values mean a refill is
    // due.
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
};

std::optional<KeyLine> LineReader::Next() {
    KeyLine line;
    for (;;) {
        if (begin_ == end_) {
            // A last line without an ending is still returned, and later calls give empty lines,
            // so a file of two lines yields an empty cipher name.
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
        // Of a 5000-byte line, text keeps 4096 bytes while length reaches 5000; KeyFromLines
        // compares the two to spot a cut name. Dropped bytes count in neither.
        if (line.length < kKeptLineBytes) {
            line.text.push_back(static_cast<char>(byte));
        }
        ++line.length;
    }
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
    // A sealed row's keys come from every byte of the IV text: one longer than what is kept
    // cannot be used whole.
    if (row->Sealed() && iv_line.length != iv_line.text.size()) {
        return Outcome::kKeyFileUnusable;
    }
    return Key::From(*row, key_line.text.view(), iv_line.text.view());
}

Outcome WriteKeyFile(const std::string& path, std::string_view key_text, std::string_view iv_text,
                     std::string_view cipher_name) {
    SecretString content;
    for (const std::string_view line : {key_text, iv_text, cipher_name}) {
        content.Append(line.data(), line.size());
        content.Append("\r\n", 2);
    }
    OutputFile file(path, OutputFile::Access::kPrivate);
    // Commit runs only after a successful write; otherwise the output is abandoned.
    const bool written =
        file.Write(reinterpret_cast<const unsigned char*>(content.data()), content.size()) &&
        file.Commit();
    return written ? Outcome::kSuccess : Outcome::kWriteFailed;
}

}  // namespace quillock
