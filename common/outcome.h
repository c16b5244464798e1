// Every outcome either program can report, and the console program's exit statuses.
//
// The console program ends with 0 or with -1 ... -5; a parent on Linux reads the low eight bits,
// so -1 ... -5 arrive as 255 ... 251. This file is the only place those numbers are spelled.
#pragma once

#include <optional>

namespace quillock {

enum class Outcome {
    kSuccess,
    // Failures the console program reports.
    kInputNotFound,     // encrypt/decrypt: nothing exists at the input path
    kNoPermissionBits,  // the input or key file has none of its permission bits set
    kReadFailed,        // the input cannot be read
    kWriteFailed,       // an output or key file cannot be created or written
    kCipherFailed,      // a cipher step failed
    kKeyFileNotFound,   // nothing exists at the key file path
    kKeyFileUnusable,   // the key file cannot be read or used
    kInvalidCipher,     // makekey/makecustomkey: unknown cipher identifier
    kIvLengthError,     // makecustomkey: empty IV text
    kKeyLengthError,    // makecustomkey: key text length outside the cipher's range
    // Outcomes only the window program knows.
    kKeyOrIvMissing,   // custom key mode with an empty key or IV field
    kNothingToReport,  // any other ending of the console program
    kToolNotStarted,   // the console program could not be started
    kCancelled,        // the user cancelled the job
};

// The exit statuses of the console program.
enum class ExitStatus : int {
    kSuccess = 0,
    kFileError = -1,
    kCipherError = -2,
    kKeyFileError = -3,
    kInvalidCipher = -4,
    kLengthError = -5,
};

// The status the console program ends with for an outcome. Outcomes only the window program knows
// have none.
constexpr std::optional<ExitStatus> ExitStatusOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::kSuccess:
            return ExitStatus::kSuccess;
        case Outcome::kInputNotFound:
        case Outcome::kNoPermissionBits:
        case Outcome::kReadFailed:
        case Outcome::kWriteFailed:
            return ExitStatus::kFileError;
        case Outcome::kCipherFailed:
            return ExitStatus::kCipherError;
        case Outcome::kKeyFileNotFound:
        case Outcome::kKeyFileUnusable:
            return ExitStatus::kKeyFileError;
        case Outcome::kInvalidCipher:
            return ExitStatus::kInvalidCipher;
        case Outcome::kIvLengthError:
        case Outcome::kKeyLengthError:
            return ExitStatus::kLengthError;
        case Outcome::kKeyOrIvMissing:
        case Outcome::kNothingToReport:
        case Outcome::kToolNotStarted:
        case Outcome::kCancelled:
            break;
    }
    return std::nullopt;
}

// The value `main` returns for an outcome of the console program.
constexpr int ProcessExitValue(Outcome outcome) {
    return static_cast<int>(ExitStatusOf(outcome).value_or(ExitStatus::kFileError));
}

// The exit status behind an exit code as a parent reads it (0 ... 255; the low eight bits of
// anything else). Nothing for a code that is not one of the console program's statuses.
constexpr std::optional<ExitStatus> ExitStatusFromCode(int code) {
    for (const ExitStatus status :
         {ExitStatus::kSuccess, ExitStatus::kFileError, ExitStatus::kCipherError,
          ExitStatus::kKeyFileError, ExitStatus::kInvalidCipher, ExitStatus::kLengthError}) {
        if ((static_cast<int>(status) & 0xff) == (code & 0xff)) {
            return status;
        }
    }
    return std::nullopt;
}

// The outcome a parent learns from an exit status alone: one outcome stands for each status
// (the window program tells "Key length error" for -5, and for -1 the message of
// kNoPermissionBits, "File not found error").
constexpr Outcome OutcomeOfStatus(ExitStatus status) {
    switch (status) {
        case ExitStatus::kSuccess:
            return Outcome::kSuccess;
        case ExitStatus::kFileError:
            return Outcome::kNoPermissionBits;
        case ExitStatus::kCipherError:
            return Outcome::kCipherFailed;
        case ExitStatus::kKeyFileError:
            return Outcome::kKeyFileUnusable;
        case ExitStatus::kInvalidCipher:
            return Outcome::kInvalidCipher;
        case ExitStatus::kLengthError:
            return Outcome::kKeyLengthError;
    }
    return Outcome::kNothingToReport;
}

}  // namespace quillock
