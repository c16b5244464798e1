// Key texts that do not come from the command line: the ones makekey generates, with the uniform
// draws they are made of, and the custom key text and IV text that makecustomkey can take from a
// descriptor instead of its arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/child_protocol.h"
#include "platform/file.h"
#include "platform/random.h"
#include "secret.h"

namespace quillock {

// Draws uniformly distributed integers in inclusive ranges, by rejection sampling over bytes
// taken from the system source in batches. The batch is wiped when the draws go away.
class UniformDraws {
  public:
    using Fill = bool (*)(unsigned char* out, std::size_t count);
    explicit UniformDraws(Fill fill = &platform::SystemRandomBytes) : fill_(fill) {}
    UniformDraws(const UniformDraws&) = delete;
    UniformDraws& operator=(const UniformDraws&) = delete;

    // A value in [lo, hi], with hi - lo < 256. Empty when the system source fails.
    std::optional<int> Between(int lo, int hi);

  private:
    std::optional<unsigned char> NextByte();

    Fill fill_;
    SecretBuffer batch_{256};
    std::size_t used_ = 256;
};

// The symbols of a generated key text: the digits and the upper- and lower-case letters.
inline constexpr std::string_view kKeyTextSymbols =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A key text of `length` characters, each drawn uniformly and independently from
// kKeyTextSymbols: log2(62) = 5.95 bits per character. Empty when the source fails.
std::optional<SecretString> GenerateKeyText(std::size_t length, UniformDraws& source);
// ... drawn from the system's random source.
std::optional<SecretString> GenerateKeyText(std::size_t length);

struct KeyAndIvTexts {
    SecretString key;
    SecretString iv;
};

// The two secrets lines (common/child_protocol.h) read from `channel`, each given without its LF (a
// CR before the LF stays: trimming, as for arguments, removes it). Reads no further than the second
// LF. Nothing when the channel cannot be read, ends before the second LF, or a line is longer than
// kLongestSecretLine. Every byte read is kept in wiped memory only.
std::optional<KeyAndIvTexts> ReadKeyAndIvTexts(platform::NativeHandle channel);

// makecustomkey's key text and IV text when kSecretsFdVariable is set to `value`; nothing when it
// is not set (`value` null), and the arguments carry the texts. Once the variable is set the
// arguments are never used: a value that names no channel, a channel that cannot be read
// and one that yields fewer than two lines all give empty texts, refused as empty arguments are
// (falling back to the arguments would turn their placeholders into a key).
// The channel is closed after reading, so the writer learns at once that the texts were taken and
// nothing later in the run can read from it; a standard stream stays open, since the next file
// opened would take its number and could receive the run's messages.
std::optional<KeyAndIvTexts> KeyAndIvTextsFromVariable(const char* value);

}  // namespace quillock
