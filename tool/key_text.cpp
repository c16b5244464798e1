#include "key_text.h"

#include <unistd.h>

#include <cerrno>

#include "fd_io.h"

namespace quillock {

std::optional<SecretString> GenerateKeyText(std::size_t length, RandomSource& source) {
    static_assert(kKeyTextSymbols.size() == 62);
    SecretString text;
    for (std::size_t i = 0; i < length; ++i) {
        const std::optional<int> index =
            source.Between(0, static_cast<int>(kKeyTextSymbols.size()) - 1);
        if (!index) {
            return std::nullopt;
        }
        text.push_back(kKeyTextSymbols[static_cast<std::size_t>(*index)]);
    }
    return text;
}

std::optional<SecretString> GenerateKeyText(std::size_t length) {
    RandomSource source;
    return GenerateKeyText(length, source);
}

std::optional<KeyAndIvTexts> ReadKeyAndIvTexts(int fd) {
    if (fd < 0) {
        return std::nullopt;
    }
    KeyAndIvTexts texts;
    SecretString* line = &texts.key;
    // One byte at a time, so that nothing after the second line is taken from the descriptor:
    // what follows stays for whoever reads it next. The texts are short; so is the cost.
    SecretBuffer byte(1);
    for (;;) {
        const ssize_t got = ::read(fd, byte.data(), 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;  // unreadable, or ended before the second LF
        }
        const char c = static_cast<char>(byte.data()[0]);
        if (c != '\n') {
            if (line->size() == kLongestSecretLine) {
                return std::nullopt;
            }
            line->push_back(c);
        } else if (line == &texts.key) {
            line = &texts.iv;
        } else {
            return texts;
        }
    }
}

std::optional<KeyAndIvTexts> KeyAndIvTextsFromVariable(const char* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::optional<int> fd = ParseDescriptorNumber(value);
    if (!fd) {
        return KeyAndIvTexts{};
    }
    std::optional<KeyAndIvTexts> texts = ReadKeyAndIvTexts(*fd);
    if (*fd > STDERR_FILENO) {
        ::close(*fd);
    }
    if (!texts) {
        return KeyAndIvTexts{};
    }
    return texts;
}

}  // namespace quillock
