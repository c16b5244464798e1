// What the systems' output places share: the hidden names of temporary files.
#include <string>
#include <string_view>

#include "durable_output.h"
#include "random.h"

namespace quillock::platform {

// A name, not a secret: the draw need not be uniform, and a failed draw still gives a name (which
// a second try may find taken).
std::string HiddenNameFor(std::string_view target) {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::size_t kept = target.size() < 200 ? target.size() : 200;
    while (kept > 0 && kept < target.size() &&
           (static_cast<unsigned char>(target[kept]) & 0xC0) == 0x80) {
        --kept;  // not inside a character
    }
    unsigned char random[10] = {};
    const bool drawn = SystemRandomBytes(random, sizeof random);
    std::string hidden = ".";
    hidden.append(target.substr(0, kept)).append(".");
    for (std::size_t i = 0; i < sizeof random; ++i) {
        hidden.push_back(kAlphabet[(drawn ? random[i] : i) % kAlphabet.size()]);
    }
    return hidden.append(".tmp");
}

bool NamesAFile(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

}  // namespace quillock::platform
