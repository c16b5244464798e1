// What the systems' output places share: the hidden names of temporary files.
#include <string>
#include <string_view>

#include "durable_output.h"
#include "random.h"

namespace quillock::platform {

namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
// What follows the target's name: nobody names a file of their own like this by accident.
constexpr std::string_view kMark = ".quillock-";
constexpr std::size_t kRandomLength = 10;
constexpr std::size_t kKeptLength = 200;

// How much of a target's name a hidden name keeps: up to 200 bytes, never part of a character.
std::string_view KeptPart(std::string_view target) {
    std::size_t kept = target.size() < kKeptLength ? target.size() : kKeptLength;
    while (kept > 0 && kept < target.size() &&
           (static_cast<unsigned char>(target[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return target.substr(0, kept);
}

}  // namespace

// A name, not a secret: the draw need not be uniform, and a failed draw still gives a name (which
// a second try may find taken).
std::string HiddenNameFor(std::string_view target) {
    unsigned char random[kRandomLength] = {};
    const bool drawn = SystemRandomBytes(random, sizeof random);
    std::string hidden = ".";
    hidden.append(KeptPart(target)).append(kMark);
    for (std::size_t i = 0; i < sizeof random; ++i) {
        hidden.push_back(kAlphabet[(drawn ? random[i] : i) % kAlphabet.size()]);
    }
    return hidden.append(".tmp");
}

bool IsHiddenNameFor(std::string_view name, std::string_view target) {
    const std::string_view kept = KeptPart(target);
    const std::size_t length = 1 + kept.size() + kMark.size() + kRandomLength + 4;
    if (name.size() != length || !name.starts_with(".") || name.substr(1, kept.size()) != kept ||
        name.substr(1 + kept.size(), kMark.size()) != kMark || !name.ends_with(".tmp")) {
        return false;
    }
    const std::string_view random = name.substr(1 + kept.size() + kMark.size(), kRandomLength);
    return random.find_first_not_of(kAlphabet) == std::string_view::npos;
}

bool NamesAFile(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

}  // namespace quillock::platform
