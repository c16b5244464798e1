// What the window program hands a run of the console program besides its arguments: channels the
// child inherits (a progress pipe it writes into, a secrets pipe it reads from) and a session of
// its own, so that signals meant for the window's group (a terminal's Ctrl-C) do not reach it.
//
// The child learns where its ends are from environment variables (common/child_protocol.h) whose
// values come from here: descriptor numbers on POSIX systems, inherited handle values on Windows.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "file.h"

class QByteArray;
class QObject;
class QProcess;

namespace quillock::platform {

class ChildChannels {
  public:
    ChildChannels();
    ChildChannels(const ChildChannels&) = delete;
    ChildChannels& operator=(const ChildChannels&) = delete;
    ~ChildChannels();

    // A pipe the child writes progress lines into. Neither side ever waits on it: this program
    // reads what is there, and a line that does not fit is the child's to skip. False when it
    // cannot be made.
    bool OpenProgress();
    // A pipe that already holds `size` bytes for the child, its write end closed, so that the child
    // reads the end right after them. False when it cannot be made or cannot hold them.
    bool OpenSecrets(const char* bytes, std::size_t size);

    // The environment values that name the child's ends; empty for a channel that is not open.
    std::string ProgressValue() const;
    std::string SecretsValue() const;

    // Makes `process` start the child with its ends, in a session of its own.
    void Prepare(QProcess& process);
    // Once the start was tried: this program's copies of the child's ends are closed, so the
    // progress pipe ends when the child does and the secrets pipe is the child's alone.
    void CloseChildEnds();

    // Calls `ready` from the event loop of `context`'s thread when progress may have arrived.
    void WatchProgress(QObject* context, std::function<void()> ready);
    // No more calls of the `ready` given to WatchProgress.
    void StopWatching();
    // Appends what has arrived on the progress pipe to `text`. False once the child's end is closed
    // (or reading failed): nothing more will come, and the watch stops.
    bool ReadProgress(QByteArray& text);

  private:
    // What each system adds to the ends: what watches the progress pipe, what the start needs.
    struct System;

    File progress_read_;   // this program reads progress lines here
    File progress_write_;  // the child's end
    File secrets_read_;    // the child's end
    // Declared after the ends, so that what watches one is gone before it is closed.
    std::unique_ptr<System> system_;
};

// Asks a running child to end in a way that lets it clean up after itself: SIGTERM on POSIX;
// Ctrl+Break to its process group on Windows, and the child ended outright where that cannot be
// sent or is not answered within seconds (its temporary output is deleted by the system then).
void AskToEnd(QProcess& process);

}  // namespace quillock::platform
