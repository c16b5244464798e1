#include "tool_runner.h"

#include <unistd.h>

#include <optional>
#include <string_view>

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QStringList>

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

// Runs the program with its standard streams on the null device and waits in a local event loop
// that delivers no user input, so the window repaints but no second job can start meanwhile.
// `reports_key_length` tells whether the command can end with the length error's status.
Outcome RunTool(const QString& tool_path, const QStringList& arguments, bool reports_key_length) {
    const BusyCursor busy;
    QProcess process;
    process.setProgram(tool_path);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A session of its own: a Ctrl+C or hang-up meant for the terminal the window was started from
    // does not end a job halfway.
    process.setChildProcessModifier([] { ::setsid(); });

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
        return Outcome::kToolNotStarted;
    }
    if (process.exitStatus() == QProcess::CrashExit) {
        return Outcome::kNothingToReport;
    }
    const std::optional<ExitStatus> status = ExitStatusFromCode(process.exitCode());
    if (!status || (*status == ExitStatus::kLengthError && !reports_key_length)) {
        return Outcome::kNothingToReport;
    }
    return OutcomeOfStatus(*status);
}

}  // namespace

QString DefaultToolPath() {
    return QCoreApplication::applicationDirPath() + u'/' + texts::kToolName;
}

Outcome RunMakeKey(const QString& key_file_path, const QString& cipher, const QString& tool_path) {
    return RunTool(tool_path, {QStringLiteral("makekey"), cipher, key_file_path}, false);
}

Outcome RunMakeCustomKey(const QString& key_file_path, const QString& cipher,
                         const QString& key_text, const QString& iv_text,
                         const QString& tool_path) {
    return RunTool(tool_path,
                   {QStringLiteral("makecustomkey"), cipher, key_text, iv_text, key_file_path},
                   true);
}

Outcome RunFileJob(Direction direction, const QString& input_path, const QString& output_path,
                   const QString& key_file_path, const QString& tool_path) {
    const std::string_view word = CommandWord(direction);
    return RunTool(tool_path,
                   {QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())),
                    input_path, output_path, key_file_path},
                   false);
}

}  // namespace quillock
