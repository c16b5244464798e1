#include "tool_runner.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>

#include "texts.h"

namespace quillock {
namespace {

// The busy cursor for as long as a run lasts.
class BusyCursor {
  public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

enum class Ending { kNotStarted, kCrashed, kExited };

struct ToolEnd {
    Ending ending = Ending::kNotStarted;
    int exit_status = 0;
};

// Runs the program with its standard streams on the null device and waits in a local event loop
// that delivers no user input, so the window repaints but no second job can start meanwhile.
ToolEnd RunTool(const QString& tool_path, const QStringList& arguments) {
    const BusyCursor busy;
    QProcess process;
    process.setProgram(tool_path);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    QEventLoop loop;
    bool ended = false;
    bool failed_to_start = false;
    QObject::connect(&process, &QProcess::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failed_to_start = true;
            ended = true;
            loop.quit();
        }
    });
    process.start();
    if (!ended) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (failed_to_start) {
        return {Ending::kNotStarted, 0};
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        return {Ending::kCrashed, 0};
    }
    return {Ending::kExited, process.exitCode()};
}

// Linux keeps the low eight bits of an exit status: the program's -1 to -5 arrive as 255 to 251.
RunResult ResultOf(const ToolEnd& end, bool key_length_counts) {
    if (end.ending == Ending::kNotStarted) {
        return {kNothingToReport, false};
    }
    if (end.ending == Ending::kCrashed) {
        return {kNothingToReport, true};
    }
    switch (end.exit_status) {
        case 0:
            return {kSuccess, true};
        case 255:
            return {kFileNotFound, true};
        case 254:
            return {kCipherStepFailed, true};
        case 253:
            return {kKeyFileError, true};
        case 252:
            return {kInvalidCipher, true};
        case 251:
            return {key_length_counts ? kKeyLengthError : kNothingToReport, true};
        default:
            return {kNothingToReport, true};
    }
}

}  // namespace

QString DefaultToolPath() {
    return QCoreApplication::applicationDirPath() + u'/' + texts::kToolName;
}

RunResult RunMakeKey(const QString& key_file_path, const QString& cipher,
                     const QString& tool_path) {
    return ResultOf(RunTool(tool_path, {QStringLiteral("makekey"), cipher, key_file_path}), false);
}

RunResult RunMakeCustomKey(const QString& key_file_path, const QString& cipher,
                           const QString& key_text, const QString& iv_text,
                           const QString& tool_path) {
    return ResultOf(RunTool(tool_path, {QStringLiteral("makecustomkey"), cipher, key_text, iv_text,
                                        key_file_path}),
                    true);
}

RunResult RunEncrypt(const QString& input_path, const QString& output_path,
                     const QString& key_file_path, const QString& tool_path) {
    return ResultOf(
        RunTool(tool_path, {QStringLiteral("encrypt"), input_path, output_path, key_file_path}),
        false);
}

RunResult RunDecrypt(const QString& input_path, const QString& output_path,
                     const QString& key_file_path, const QString& tool_path) {
    return ResultOf(
        RunTool(tool_path, {QStringLiteral("decrypt"), input_path, output_path, key_file_path}),
        false);
}

}  // namespace quillock
