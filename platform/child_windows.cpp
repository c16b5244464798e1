// The window program's side of a child's channels on Windows. The child's ends are anonymous pipe
// handles it inherits, named by their handle values; it is created in a process group of its own
// and inherits those handles, its standard ones and no other (a handle list).
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QProcess>
#include <QTimer>

#include "child.h"
#include "file.h"
#include "text_windows.h"

namespace quillock::platform {
namespace {

// Anonymous pipes cannot be watched for readiness by Qt's event loop: the window looks this often.
constexpr int kProgressPollMs = 50;
// What the progress pipe holds before a writer would wait: many lines, at most ten come a second.
constexpr DWORD kProgressPipeSize = 64 * 1024;
// How long a child asked to end may take to clean up before it is ended outright.
constexpr int kGraceMs = 5000;

// The value a variable names a handle by: plain decimal (handle values fit 32 bits).
std::string ValueOf(const File& handle) {
    return handle ? std::to_string(handle.get()) : std::string();
}

// A pipe whose ends this program does not hand to children until told to.
bool MakePipe(File& read_end, File& write_end, DWORD size) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (::CreatePipe(&read, &write, nullptr, size) == 0) {
        return false;
    }
    read_end = File(FromHandle(read));
    write_end = File(FromHandle(write));
    return true;
}

// Writes the whole of `bytes` into a pipe no one reads yet. The pipe is switched to not waiting
// where the system allows it, so that bytes the pipe cannot hold fail the write instead of hanging
// the window.
bool FillPipe(HANDLE pipe, const char* bytes, std::size_t size) {
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    ::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
    std::size_t done = 0;
    while (done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 20));
        DWORD put = 0;
        if (::WriteFile(pipe, bytes + done, chunk, &put, nullptr) == 0 || put == 0) {
            return false;
        }
        done += put;
    }
    return true;
}

// Start-up facts for the child: Qt's, with a list of the handles it inherits, so that it gets the
// handed ends and its standard handles and none of this program's other inheritable handles.
class InheritedHandles {
  public:
    InheritedHandles() = default;
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() { Reset(); }

    // Points `arguments` at the extended start-up facts. False when the system refuses the list;
    // the child then inherits every inheritable handle, the handed ends among them.
    bool Apply(QProcess::CreateProcessArguments& arguments, std::initializer_list<HANDLE> ends) {
        Reset();
        STARTUPINFOW& start = *arguments.startupInfo;
        std::vector<HANDLE> handles(ends);
        if ((start.dwFlags & STARTF_USESTDHANDLES) != 0) {
            handles.insert(handles.end(), {start.hStdInput, start.hStdOutput, start.hStdError});
        }
        Keep(handles);
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size / sizeof(std::max_align_t) + 1);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (::InitializeProcThreadAttributeList(list, 1, 0, &size) == 0) {
            return false;
        }
        list_ = list;
        if (::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                        handles_.data(), handles_.size() * sizeof(HANDLE), nullptr,
                                        nullptr) == 0) {
            return false;
        }
        info_ = {};
        info_.StartupInfo = start;
        info_.StartupInfo.cb = sizeof(info_);
        info_.lpAttributeList = list_;
        arguments.startupInfo = &info_.StartupInfo;
        arguments.flags |= EXTENDED_STARTUPINFO_PRESENT;
        return true;
    }

  private:
    // The valid handles of `handles`, each once (the system refuses a list with a repeat).
    void Keep(const std::vector<HANDLE>& handles) {
        handles_.clear();
        for (HANDLE handle : handles) {
            if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                std::find(handles_.begin(), handles_.end(), handle) == handles_.end()) {
                handles_.push_back(handle);
            }
        }
    }

    void Reset() {
        if (list_ != nullptr) {
            ::DeleteProcThreadAttributeList(list_);
            list_ = nullptr;
        }
    }

    STARTUPINFOEXW info_{};
    std::vector<HANDLE> handles_;
    std::vector<std::max_align_t> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// True when the process `id` is attached to this program's console.
bool SharesConsole(DWORD id) {
    std::vector<DWORD> ids(64);
    const DWORD count = ::GetConsoleProcessList(ids.data(), static_cast<DWORD>(ids.size()));
    ids.resize(std::min<std::size_t>(count, ids.size()));
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Sends Ctrl+Break to the process group `group` (a child made the leader of its own group, so its
// process id). A child on this program's console gets it directly; a child with a console of its
// own gets it through this program attaching to that console for the moment of sending, which
// only a program without a console can do. Not in that group, this program gets nothing itself.
// False when it could not be sent.
bool SendBreak(DWORD group) {
    if (SharesConsole(group)) {
        return ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group) != 0;
    }
    if (::AttachConsole(group) == 0) {
        return false;
    }
    const bool sent = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group) != 0;
    ::FreeConsole();
    return sent;
}

}  // namespace

struct ChildChannels::System {
    InheritedHandles inherited;
    std::unique_ptr<QTimer> poll;
};

ChildChannels::ChildChannels() : system_(std::make_unique<System>()) {}

ChildChannels::~ChildChannels() = default;

bool ChildChannels::OpenProgress() {
    return MakePipe(progress_read_, progress_write_, kProgressPipeSize);
}

bool ChildChannels::OpenSecrets(const char* bytes, std::size_t size) {
    File write_end;
    if (!MakePipe(secrets_read_, write_end, static_cast<DWORD>(size + 1))) {
        return false;
    }
    return FillPipe(ToHandle(write_end.get()), bytes, size);
}  // the write end is closed here: after the bytes the child reads the end

std::string ChildChannels::ProgressValue() const {
    return ValueOf(progress_write_);
}

std::string ChildChannels::SecretsValue() const {
    return ValueOf(secrets_read_);
}

void ChildChannels::Prepare(QProcess& process) {
    for (const File* end : {&progress_write_, &secrets_read_}) {
        if (*end) {
            ::SetHandleInformation(ToHandle(end->get()), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        }
    }
    process.setCreateProcessArgumentsModifier([this](QProcess::CreateProcessArguments* arguments) {
        // A group of its own: a console's Ctrl+C meant for this program does not reach it, and
        // Ctrl+Break can be sent to it alone. Qt already keeps a console window from appearing.
        arguments->flags |= CREATE_NEW_PROCESS_GROUP;
        system_->inherited.Apply(*arguments,
                                 {ToHandle(progress_write_.get()), ToHandle(secrets_read_.get())});
    });
}

void ChildChannels::WatchProgress(QObject* context, std::function<void()> ready) {
    if (!progress_read_) {
        return;
    }
    system_->poll = std::make_unique<QTimer>();
    system_->poll->setInterval(kProgressPollMs);
    QObject::connect(system_->poll.get(), &QTimer::timeout, context,
                     [ready = std::move(ready)] { ready(); });
    system_->poll->start();
}

void ChildChannels::StopWatching() {
    if (system_->poll) {
        system_->poll->stop();
    }
}

bool ChildChannels::ReadProgress(QByteArray& text) {
    char buffer[4096];
    for (;;) {
        DWORD available = 0;
        if (::PeekNamedPipe(ToHandle(progress_read_.get()), nullptr, 0, nullptr, &available,
                            nullptr) == 0) {
            StopWatching();  // the child's end is closed and everything read
            return false;
        }
        if (available == 0) {
            return true;  // all there is for now
        }
        DWORD got = 0;
        const DWORD wanted = std::min<DWORD>(available, sizeof buffer);
        if (::ReadFile(ToHandle(progress_read_.get()), buffer, wanted, &got, nullptr) == 0 ||
            got == 0) {
            StopWatching();
            return false;
        }
        text.append(buffer, static_cast<qsizetype>(got));
    }
}

void AskToEnd(QProcess& process) {
    const qint64 id = process.processId();
    if (id <= 0) {
        return;
    }
    // Where Ctrl+Break cannot be sent (Wine has no console events), the child is ended outright:
    // its temporary, marked for deletion until the moment it is named, vanishes with it.
    if (!SendBreak(static_cast<DWORD>(id))) {
        process.kill();
        return;
    }
    // One that has not ended by then is ended outright, with the same effect on its temporary.
    QTimer::singleShot(kGraceMs, &process, [&process] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
        }
    });
}

}  // namespace quillock::platform
