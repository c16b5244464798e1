// Key texts that do not come from the command line: the ones makekey generates, and the custom
// key text and IV text that makecustomkey can take from a descriptor instead of its arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/child_descriptors.h"
#include "random.h"
#include "secret.h"

namespace quillock {

// The symbols of a generated key text: the digits and the upper- and lower-case letters.
inline constexpr std::string_view kKeyTextSymbols =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A key text of `length` characters, each drawn uniformly and independently from
// kKeyTextSymbols: log2(62) = 5.95 bits per character. Empty when the source fails.
std::optional<SecretString> GenerateKeyText(std::size_t length, RandomSource& source);
// ... drawn from the system's random source.
std::optional<SecretString> GenerateKeyText(std::size_t length);

// The longest line taken from the descriptor: 128 KiB, Linux's bound on one argument with its
// NUL (MAX_ARG_STRLEN), so the descriptor carries every text an argument can.
inline constexpr std::size_t kLongestSecretLine = 32 * 4096;

struct KeyAndIvTexts {
    SecretString key;
    SecretString iv;
};

// The first two lines read from `fd`, each ended by LF and given without it (a CR before the LF
// stays: trimming, as for arguments, removes it). Reads no further than the second LF. Nothing
// when the descriptor cannot be read, ends before the second LF, or a line is longer than
// kLongestSecretLine. Every byte read is kept in wiped memory only.
std::optional<KeyAndIvTexts> ReadKeyAndIvTexts(int fd);

// makecustomkey's key text and IV text when kSecretsFdVariable is set to `value`; nothing when it
// is not set (`value` null), and the arguments carry the texts. Once the variable is set the
// arguments are never used: a value that names no descriptor, a descriptor that cannot be read
// and one that yields fewer than two lines all give empty texts, refused as empty arguments are
// (falling back to the arguments would turn their placeholders into a key).
// The descriptor is closed after reading, so the writer learns at once that the texts were taken
// and nothing later in the run can read from it; a standard stream (0, 1, 2) stays open, since
// the next file opened would take its number and could receive the run's messages.
std::optional<KeyAndIvTexts> KeyAndIvTextsFromVariable(const char* value);

}  // namespace quillock
