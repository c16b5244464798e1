#include "key_text.h"

namespace quillock {

std::optional<unsigned char> UniformDraws::NextByte() {
    if (used_ == batch_.size()) {
        if (!fill_(batch_.data(), batch_.size())) {
            return std::nullopt;
        }
        used_ = 0;
    }
    const unsigned char byte = batch_.data()[used_];
    batch_.data()[used_++] = 0;
    return byte;
}

std::optional<int> UniformDraws::Between(int lo, int hi) {
    const unsigned range = static_cast<unsigned>(hi - lo) + 1;  // 1 to 256
    // Bytes at or above the largest multiple of `range` would favour the low values: redraw.
    const unsigned limit = 256 - (256 % range);
    for (;;) {
        const std::optional<unsigned char> byte = NextByte();
        if (!byte) {
            return std::nullopt;
        }
        if (*byte < limit) {
            return lo + static_cast<int>(*byte % range);
        }
    }
}

std::optional<SecretString> GenerateKeyText(std::size_t length, UniformDraws& source) {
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
    UniformDraws source;
    return GenerateKeyText(length, source);
}

std::optional<KeyAndIvTexts> ReadKeyAndIvTexts(platform::NativeHandle channel) {
    if (channel == platform::kNoHandle) {
        return std::nullopt;
    }
    KeyAndIvTexts texts;
    // One byte at a time, so that nothing after the second line is taken from the channel: what
    // follows stays for whoever reads it next. The texts are short; so is the cost.
    SecretBuffer byte(1);
    const auto next_byte = [&]() -> std::optional<char> {
        if (platform::ReadSome(channel, byte.data(), 1) != 1) {
            return std::nullopt;  // unreadable, or ended
        }
        return static_cast<char>(byte.data()[0]);
    };
    if (!ReadSecretsLines(
            next_byte, [&](char c) { texts.key.push_back(c); },
            [&](char c) { texts.iv.push_back(c); })) {
        return std::nullopt;
    }
    return texts;
}

std::optional<KeyAndIvTexts> KeyAndIvTextsFromVariable(const char* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    const std::optional<int> channel = ParseChannelNumber(value);
    if (!channel) {
        return KeyAndIvTexts{};
    }
    std::optional<KeyAndIvTexts> texts = ReadKeyAndIvTexts(*channel);
    if (!platform::IsStandardStream(*channel)) {
        platform::CloseHandle(*channel);
    }
    if (!texts) {
        return KeyAndIvTexts{};
    }
    return texts;
}

}  // namespace quillock
