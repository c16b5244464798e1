// The descriptors a parent program can hand the console program, each named by an environment
// variable that holds its number as a plain decimal number.
#pragma once

namespace quillock {

// makecustomkey reads the key text and the IV text as the first two lines of this descriptor,
// in place of its arguments.
inline constexpr const char* kSecretsFdVariable = "QUILLOCK_SECRETS_FD";

// encrypt and decrypt write `<bytes done> <bytes total>` lines to this descriptor.
inline constexpr const char* kProgressFdVariable = "QUILLOCK_PROGRESS_FD";

// "0" switches off the progress line the console program draws on a terminal.
inline constexpr const char* kProgressVariable = "QUILLOCK_PROGRESS";

}  // namespace quillock
