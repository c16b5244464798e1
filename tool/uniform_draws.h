// Uniform draws of small integers, the symbols of generated key texts: unbiased, over the bytes of
// the operating system's cryptographic random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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

}  // namespace quillock
