#include "job.h"

#include <optional>
#include <string_view>
#include <utility>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "common/child_protocol.h"
#include "platform/process.h"
#include "platform/program_folders.h"
#include "texts.h"

namespace quillock {
namespace {

// Wipes the bytes of an array only this code holds.
void Wipe(QByteArray& bytes) {
    if (bytes.isDetached() && !bytes.isEmpty()) {
        platform::WipeMemory(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

QString Latin1(const char* text) {
    return QString::fromLatin1(text);
}

}  // namespace

QString DefaultToolPath() {
    return QCoreApplication::applicationDirPath() + u'/' +
           platform::ExecutableName(texts::kToolName);
}

void WipeOwnCopy(QString& text) {
    if (text.isDetached() && !text.isEmpty()) {
        platform::WipeMemory(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

Job::Job(QString tool_path, QStringList arguments, bool reports_key_length)
    : tool_path_(std::move(tool_path)),
      arguments_(std::move(arguments)),
      reports_key_length_(reports_key_length),
      channels_(std::make_unique<platform::ChildChannels>()) {}

Job::~Job() {
    Wipe(secrets_);
    if (process_ && running_) {
        // Not left behind, and not killed outright: it gets the chance to clean up after itself.
        process_->disconnect(this);
        platform::AskToEnd(*process_);
        process_->waitForFinished(5000);
    }
}

std::unique_ptr<Job> Job::MakeKey(const QString& key_file_path, const QString& cipher,
                                  const QString& tool_path) {
    return std::unique_ptr<Job>(
        new Job(tool_path, {QStringLiteral("makekey"), cipher, key_file_path}, false));
}

std::unique_ptr<Job> Job::MakeCustomKey(const QString& key_file_path, const QString& cipher,
                                        const QString& key_text, const QString& iv_text,
                                        const QString& tool_path) {
    const QString placeholder = QStringLiteral("-");
    std::unique_ptr<Job> job(new Job(
        tool_path,
        {QStringLiteral("makecustomkey"), cipher, placeholder, placeholder, key_file_path}, true));
    // The texts as UTF-8, as the program receives its arguments on every system. Built from
    // copies of our own, appended by value so no array shares another's bytes.
    QByteArray key = key_text.toUtf8();
    QByteArray iv = iv_text.toUtf8();
    QByteArray& lines = job->secrets_;
    lines.reserve(key.size() + iv.size() + 2);
    WriteSecretsLines(std::string_view(key.constData(), static_cast<std::size_t>(key.size())),
                      std::string_view(iv.constData(), static_cast<std::size_t>(iv.size())),
                      [&lines](const char* bytes, std::size_t count) {
                          lines.append(bytes, static_cast<qsizetype>(count));
                      });
    Wipe(key);
    Wipe(iv);
    return job;
}

std::unique_ptr<Job> Job::CipherFile(Direction direction, const QString& input_path,
                                     const QString& output_path, const QString& key_file_path,
                                     const QString& tool_path) {
    const std::string_view word = CommandWord(direction);
    std::unique_ptr<Job> job(
        new Job(tool_path,
                {QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())), input_path,
                 output_path, key_file_path},
                false));
    job->wants_progress_ = true;
    return job;
}

void Job::Start() {
    running_ = true;
    process_ = std::make_unique<QProcess>();
    process_->setProgram(tool_path_);
    process_->setArguments(arguments_);
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(QProcess::nullDevice());
    if (!OpenChannels()) {
        End(Outcome::kToolNotStarted);
        return;
    }
    connect(process_.get(), &QProcess::finished, this, [this] { End(OutcomeOfExit()); });
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            End(Outcome::kToolNotStarted);
        }
    });
    channels_->WatchProgress(this, [this] { ReadProgress(); });
    process_->start();
    // The program has its copies now (or never will): the window keeps only its own ends, so the
    // progress pipe ends when the program does.
    channels_->CloseChildEnds();
}

// The channels the program gets, named in its environment. False when the secrets cannot be
// handed over: the program must not run without them.
bool Job::OpenChannels() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {kSecretsFdVariable, kProgressFdVariable, kProgressVariable}) {
        environment.remove(Latin1(name));
    }
    if (wants_progress_ && channels_->OpenProgress()) {
        environment.insert(Latin1(kProgressFdVariable),
                           QString::fromStdString(channels_->ProgressValue()));
    }
    if (!secrets_.isNull()) {
        const bool handed =
            channels_->OpenSecrets(secrets_.constData(), static_cast<std::size_t>(secrets_.size()));
        Wipe(secrets_);
        if (!handed) {
            return false;
        }
        environment.insert(Latin1(kSecretsFdVariable),
                           QString::fromStdString(channels_->SecretsValue()));
    }
    process_->setProcessEnvironment(environment);
    channels_->Prepare(*process_);
    return true;
}

void Job::Cancel() {
    if (running_ && process_ && process_->state() != QProcess::NotRunning) {
        cancel_requested_ = true;
        platform::AskToEnd(*process_);
    }
}

void Job::ReadProgress() {
    channels_->ReadProgress(progress_text_);
    qsizetype line_end = 0;
    while ((line_end = progress_text_.indexOf('\n')) >= 0) {
        const QByteArray line = progress_text_.left(line_end);
        progress_text_.remove(0, line_end + 1);
        const std::optional<Progress> progress = ParseProgressLine(
            std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
        if (const std::optional<int> percent = progress ? PercentOf(*progress) : std::nullopt) {
            emit progressed(*percent);
        }
    }
    if (progress_text_.size() > 1024) {
        progress_text_.clear();  // not progress lines: nothing here to understand
    }
}

Outcome Job::OutcomeOfExit() const {
    const bool succeeded = process_->exitStatus() == QProcess::NormalExit &&
                           ExitStatusFromCode(process_->exitCode()) == ExitStatus::kSuccess;
    // Whatever ends a cancelled job, short of finishing it, counts as the cancel: the program may
    // die of the signal or end with a status of its own.
    if (cancel_requested_ && !succeeded) {
        return Outcome::kCancelled;
    }
    if (process_->exitStatus() == QProcess::CrashExit) {
        return Outcome::kNothingToReport;
    }
    const std::optional<ExitStatus> status = ExitStatusFromCode(process_->exitCode());
    if (!status || (*status == ExitStatus::kLengthError && !reports_key_length_)) {
        return Outcome::kNothingToReport;
    }
    return OutcomeOfStatus(*status);
}

void Job::End(Outcome outcome) {
    if (!running_) {
        return;
    }
    running_ = false;
    channels_->StopWatching();
    // Always from the event loop, so that a receiver may delete this job right away.
    QMetaObject::invokeMethod(
        this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
}

}  // namespace quillock
