// The reference the engine is held to: the cipher over the whole input at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/direction.h"
#include "key.h"

namespace quillock::test {

// The cipher of `key` over the whole input in one update and the final step, through OpenSSL's
// EVP interface directly: the engine's output must not depend on how it splits the input.
// Nothing when a cipher step fails. Ends the process when no context can be set up, since no
// result could be trusted then, and for a sealed row, which has no one-pass form.
std::optional<std::string> OnePass(const Key& key, std::string_view input, Direction direction);

}  // namespace quillock::test
