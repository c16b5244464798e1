// Runs the console program once per job and turns its exit status into a result code.
#pragma once

#include <QString>
#include <QStringList>

namespace quillock {

// Result codes of a run: 1 success; -1 file not found, -2 cipher step failed, -3 key file error,
// -4 invalid cipher, -5 key or IV length (custom keys only); 0 any other outcome.
inline constexpr int kSuccess = 1;
inline constexpr int kFileNotFound = -1;
inline constexpr int kCipherStepFailed = -2;
inline constexpr int kKeyFileError = -3;
inline constexpr int kInvalidCipher = -4;
inline constexpr int kKeyLengthError = -5;
inline constexpr int kNothingToReport = 0;

struct RunResult {
    int code = kNothingToReport;
    bool started = true;  // false: the console program could not be started (code is then 0)

    friend bool operator==(const RunResult&, const RunResult&) = default;
};

// "quillock" in the folder of the running program's executable.
QString DefaultToolPath();

// Each routine starts the console program with an argument list (every text one argument, byte
// for byte), waits for its end while the window repaints but takes no user input, and maps the
// exit status.
RunResult RunMakeKey(const QString& key_file_path, const QString& cipher,
                     const QString& tool_path = DefaultToolPath());
RunResult RunMakeCustomKey(const QString& key_file_path, const QString& cipher,
                           const QString& key_text, const QString& iv_text,
                           const QString& tool_path = DefaultToolPath());
RunResult RunEncrypt(const QString& input_path, const QString& output_path,
                     const QString& key_file_path, const QString& tool_path = DefaultToolPath());
RunResult RunDecrypt(const QString& input_path, const QString& output_path,
                     const QString& key_file_path, const QString& tool_path = DefaultToolPath());

}  // namespace quillock
