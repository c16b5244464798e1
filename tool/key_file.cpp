#include "key_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "atomic_file.h"
#include "unique_fd.h"

namespace quillock {

std::optional<KeyLine> LineReader::Next() {
    KeyLine line;
    for (;;) {
        if (begin_ == end_) {
            if (at_end_) {
                return line;
            }
            const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return std::nullopt;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
            at_end_ = got == 0;
            continue;
        }
        const char byte = static_cast<char>(buffer_.data()[begin_++]);
        if (byte == '\n' || byte == '\0') {
            return line;
        }
        if (byte == '\r') {
            continue;
        }
        if (line.length < kKeptLineBytes) {
            line.text.push_back(byte);
        }
        ++line.length;
    }
}

std::optional<std::array<KeyLine, 3>> ReadKeyFile(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    LineReader reader(fd.get());
    std::array<KeyLine, 3> lines;
    for (KeyLine& line : lines) {
        std::optional<KeyLine> next = reader.Next();
        if (!next) {
            return std::nullopt;  // a folder, or a file that fails to read
        }
        line = std::move(*next);
    }
    return lines;
}

bool WriteKeyFile(const std::string& path, std::string_view key_text, std::string_view iv_text,
                  std::string_view cipher_name) {
    SecretString content;
    for (const std::string_view line : {key_text, iv_text, cipher_name}) {
        content.Append(line.data(), line.size());
        content.Append("\r\n", 2);
    }
    AtomicFile file(path, AtomicFile::Access::kPrivate);
    file.Write(content.data(), content.size());
    return file.Commit();
}

}  // namespace quillock
