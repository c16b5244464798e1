#include "job.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>

#include "common/child_descriptors.h"
#include "common/unique_fd.h"
#include "texts.h"

namespace quillock {
namespace {

// A pipe end the program gets, and the number it gets it under.
struct HandedDescriptor {
    int fd = -1;
    int number = -1;
};
using HandedDescriptors = std::array<HandedDescriptor, 2>;

// Runs in the child between fork and exec, so only async-signal-safe calls. A session and process
// group of its own: signals meant for the window's group (a terminal's Ctrl-C) do not reach the
// job. Then each handed descriptor goes to its number without close-on-exec; the others, made
// with close-on-exec, vanish at exec.
void PrepareChild(const HandedDescriptors& handed) {
    ::setsid();
    // First out of the way to fresh numbers, so that placing one cannot overwrite another.
    HandedDescriptors moved = handed;
    for (HandedDescriptor& d : moved) {
        if (d.fd >= 0 && (d.fd = ::fcntl(d.fd, F_DUPFD_CLOEXEC, 10)) < 0) {
            ::_exit(127);
        }
    }
    for (const HandedDescriptor& d : moved) {
        if (d.fd >= 0 && ::dup2(d.fd, d.number) < 0) {
            ::_exit(127);
        }
    }
}

// Wipes the bytes of an array only this code holds.
void Wipe(QByteArray& bytes) {
    if (bytes.isDetached() && !bytes.isEmpty()) {
        ::explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

// Writes the whole of `bytes` into a pipe no one reads yet, growing it where it is too small.
bool FillPipe(int fd, const QByteArray& bytes) {
    const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
    if (capacity >= 0 && capacity < bytes.size()) {
        ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes.size()));
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;  // the pipe cannot hold it (non-blocking: nobody would ever read it)
        }
        done += put;
    }
    return true;
}

// The percentage a progress line `<done> <total>` stands for; nothing for a line that is not
// one, or for an unknown total (0) before the end.
std::optional<int> PercentOf(std::string_view line) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    unsigned long long done = 0;
    unsigned long long total = 0;
    const std::string_view first = line.substr(0, blank);
    const std::string_view second = line.substr(blank + 1);
    const auto done_end = std::from_chars(first.data(), first.data() + first.size(), done);
    const auto total_end = std::from_chars(second.data(), second.data() + second.size(), total);
    if (first.empty() || second.empty() || done_end.ec != std::errc() ||
        done_end.ptr != first.data() + first.size() || total_end.ec != std::errc() ||
        total_end.ptr != second.data() + second.size()) {
        return std::nullopt;
    }
    if (total == 0) {
        return std::nullopt;
    }
    if (done >= total) {
        return 100;
    }
    return static_cast<int>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
}

}  // namespace

// The window's ends of the pipes, and what the program's ends are until it has started.
struct Job::Pipes {
    UniqueFd progress_read;   // the window reads progress lines here
    UniqueFd progress_write;  // the program's end
    UniqueFd secrets_read;    // the program's end
    QByteArray secrets;       // the two lines, until they are in the pipe
    ~Pipes() { Wipe(secrets); }
};

QString DefaultToolPath() {
    return QCoreApplication::applicationDirPath() + u'/' + texts::kToolName;
}

void WipeOwnCopy(QString& text) {
    if (text.isDetached() && !text.isEmpty()) {
        ::explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}

Job::Job(QString tool_path, QStringList arguments, bool reports_key_length)
    : tool_path_(std::move(tool_path)),
      arguments_(std::move(arguments)),
      reports_key_length_(reports_key_length),
      pipes_(std::make_unique<Pipes>()) {}

Job::~Job() {
    if (process_ && running_) {
        // Not left behind, and not killed outright: SIGTERM lets it clean up after itself.
        process_->disconnect(this);
        process_->terminate();
        process_->waitForFinished(5000);
    }
    progress_notifier_.reset();  // before the descriptor it watches is closed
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
    // The texts as the program would have received them as arguments, each ended by LF. Built
    // from copies of our own, appended by value so no array shares another's bytes.
    QByteArray key = key_text.toLocal8Bit();
    QByteArray iv = iv_text.toLocal8Bit();
    QByteArray& lines = job->pipes_->secrets;
    lines.reserve(key.size() + iv.size() + 2);
    lines.append(key.constData(), key.size()).append('\n');
    lines.append(iv.constData(), iv.size()).append('\n');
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
    int ends[2];
    // Non-blocking at both ends: the window never waits for a line, and the program never waits
    // for the window (a line that does not fit is skipped).
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        job->pipes_->progress_read = UniqueFd(ends[0]);
        job->pipes_->progress_write = UniqueFd(ends[1]);
    }
    return job;
}

void Job::Start() {
    running_ = true;
    Pipes& pipes = *pipes_;
    process_ = std::make_unique<QProcess>();
    process_->setProgram(tool_path_);
    process_->setArguments(arguments_);
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(QProcess::nullDevice());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {kSecretsFdVariable, kProgressFdVariable, kProgressVariable}) {
        environment.remove(QString::fromLatin1(name));
    }
    HandedDescriptors handed;
    if (pipes.progress_write) {
        handed[0] = {pipes.progress_write.get(), kChildProgressFd};
        environment.insert(QString::fromLatin1(kProgressFdVariable),
                           QString::number(kChildProgressFd));
    }
    if (!pipes.secrets.isNull()) {
        int ends[2];
        bool filled = ::pipe2(ends, O_CLOEXEC) == 0;
        if (filled) {
            const UniqueFd write_end(ends[1]);
            pipes.secrets_read = UniqueFd(ends[0]);
            filled = ::fcntl(write_end.get(), F_SETFL, O_NONBLOCK) == 0 &&
                     FillPipe(write_end.get(), pipes.secrets);
        }  // the write end is closed here: after the two lines the program reads the end
        Wipe(pipes.secrets);
        if (!filled) {
            End(Outcome::kToolNotStarted);
            return;
        }
        handed[1] = {pipes.secrets_read.get(), kChildSecretsFd};
        environment.insert(QString::fromLatin1(kSecretsFdVariable),
                           QString::number(kChildSecretsFd));
    }
    process_->setProcessEnvironment(environment);
    process_->setChildProcessModifier([handed] { PrepareChild(handed); });

    connect(process_.get(), &QProcess::finished, this, [this] { End(OutcomeOfExit()); });
    connect(process_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            End(Outcome::kToolNotStarted);
        }
    });
    if (pipes.progress_read) {
        progress_notifier_ =
            std::make_unique<QSocketNotifier>(pipes.progress_read.get(), QSocketNotifier::Read);
        connect(progress_notifier_.get(), &QSocketNotifier::activated, this, &Job::ReadProgress);
    }
    process_->start();
    // The program has its copies now (or never will): the window keeps only its own ends, so
    // the progress pipe ends when the program does.
    pipes.progress_write.Close();
    pipes.secrets_read.Close();
}

void Job::Cancel() {
    if (running_ && process_ && process_->state() != QProcess::NotRunning) {
        cancel_requested_ = true;
        process_->terminate();
    }
}

void Job::ReadProgress() {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipes_->progress_read.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0 || errno != EAGAIN) {
                progress_notifier_->setEnabled(false);  // the program has ended
            }
            break;
        }
        progress_text_.append(buffer, got);
    }
    qsizetype line_end = 0;
    while ((line_end = progress_text_.indexOf('\n')) >= 0) {
        const QByteArray line = progress_text_.left(line_end);
        progress_text_.remove(0, line_end + 1);
        if (const std::optional<int> percent = PercentOf(
                std::string_view(line.constData(), static_cast<std::size_t>(line.size())))) {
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
    if (progress_notifier_) {
        progress_notifier_->setEnabled(false);
    }
    // Always from the event loop, so that a receiver may delete this job right away.
    QMetaObject::invokeMethod(
        this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
}

}  // namespace quillock
