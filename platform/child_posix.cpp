#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <QByteArray>
#include <QProcess>
#include <QSocketNotifier>

#include "child.h"
#include "file.h"

namespace quillock::platform {
namespace {

// The descriptor numbers the child finds its ends at.
constexpr int kChildProgressFd = 3;
constexpr int kChildSecretsFd = 4;

// A pipe end the child gets, and the number it gets it under.
struct HandedDescriptor {
    int fd = -1;
    int number = -1;
};
using HandedDescriptors = std::array<HandedDescriptor, 2>;

// Runs in the child between fork and exec, so only async-signal-safe calls. A session and process
// group of its own; then each handed descriptor goes to its number without close-on-exec; the
// others, made with close-on-exec, vanish at exec.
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

// Writes the whole of `bytes` into a pipe no one reads yet, growing it where it is too small.
bool FillPipe(int fd, const char* bytes, std::size_t size) {
    const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
    if (capacity >= 0 && static_cast<std::size_t>(capacity) < size) {
        ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;  // the pipe cannot hold it (non-blocking: nobody would ever read it)
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

struct ChildChannels::System {
    std::unique_ptr<QSocketNotifier> notifier;
};

ChildChannels::ChildChannels() : system_(std::make_unique<System>()) {}

ChildChannels::~ChildChannels() = default;

bool ChildChannels::OpenProgress() {
    int ends[2];
    // Non-blocking at both ends: this program never waits for a line, and the child never waits
    // for this program.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    progress_read_ = File(ends[0]);
    progress_write_ = File(ends[1]);
    return true;
}

bool ChildChannels::OpenSecrets(const char* bytes, std::size_t size) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    const File write_end(ends[1]);
    secrets_read_ = File(ends[0]);
    return ::fcntl(ends[1], F_SETFL, O_NONBLOCK) == 0 && FillPipe(ends[1], bytes, size);
}  // the write end is closed here: after the bytes the child reads the end

std::string ChildChannels::ProgressValue() const {
    return progress_write_ ? std::to_string(kChildProgressFd) : std::string();
}

std::string ChildChannels::SecretsValue() const {
    return secrets_read_ ? std::to_string(kChildSecretsFd) : std::string();
}

void ChildChannels::Prepare(QProcess& process) {
    HandedDescriptors handed;
    if (progress_write_) {
        handed[0] = {static_cast<int>(progress_write_.get()), kChildProgressFd};
    }
    if (secrets_read_) {
        handed[1] = {static_cast<int>(secrets_read_.get()), kChildSecretsFd};
    }
    process.setChildProcessModifier([handed] { PrepareChild(handed); });
}

void ChildChannels::WatchProgress(QObject* context, std::function<void()> ready) {
    if (!progress_read_) {
        return;
    }
    system_->notifier = std::make_unique<QSocketNotifier>(
        static_cast<qintptr>(progress_read_.get()), QSocketNotifier::Read);
    QObject::connect(system_->notifier.get(), &QSocketNotifier::activated, context,
                     [ready = std::move(ready)] { ready(); });
}

void ChildChannels::StopWatching() {
    if (system_->notifier) {
        system_->notifier->setEnabled(false);
    }
}

bool ChildChannels::ReadProgress(QByteArray& text) {
    char buffer[4096];
    for (;;) {
        const long long got = ReadSome(progress_read_.get(), buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<qsizetype>(got));
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;  // all there is for now
        }
        StopWatching();  // the child has ended
        return false;
    }
}

void AskToEnd(QProcess& process) {
    process.terminate();
}

}  // namespace quillock::platform
