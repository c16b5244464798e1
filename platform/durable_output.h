// The system's part of an output file that is durable and appears whole or not at all: finding
// where a path leads, a temporary file beside the target, syncing it, giving it the target's name,
// syncing the folder. What is refused and what is replaced is decided above this, in
// tool/output_file.h; this holds only the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file.h"

namespace quillock::platform {

// The permissions an output file gets.
enum class OutputAccess {
    kShared,   // a new file gets 0666 minus the umask; a replaced one keeps its mode and owner
    kPrivate,  // a new file gets 0600; a replaced one keeps its owner and at most 0600
};

// The kind of temporary file an output is written into.
enum class TemporaryKind {
    kUnnamed,  // a file without a name where the file system offers one, else a named one
    kNamed,    // always a hidden named file, as on a file system without unnamed files
};

// What an output path leads to, symbolic links followed.
enum class TargetKind {
    kNothing,   // nothing yet: a new file can be made there
    kRegular,   // a regular file
    kFolder,    // a folder
    kDevice,    // a device, a FIFO or a socket: it cannot be replaced, only written as it is
    kStream,    // one of the process's own open files, named by the path (/dev/stdout, /dev/fd/N)
    kUnusable,  // a loop, a link the system will not follow or cannot create the target of, a path
                // of a folder's form, a folder that cannot be opened
};

// How a temporary file took the target's name.
enum class Naming {
    kNotNamed,  // it did not: nothing changed
    kNew,       // where nothing was
    kReplaced,  // over the old file, which is gone
};

// The place of one output: where its path leads, and the temporary file written there.
class OutputPlace {
  public:
    // Finds where `path` leads; everything after happens relative to the target's folder, so paths
    // up to the system's limit work.
    explicit OutputPlace(const std::string& path);
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;
    // Drops a temporary file that was not named.
    ~OutputPlace();

    TargetKind kind() const;
    // kRegular: whether the caller may write to the file.
    bool MayWriteTarget() const;

    // kDevice, kStream: the target, open for writing as it is (a stream keeps its position and
    // mode); kNoHandle when it cannot be opened. The place owns what it opened.
    NativeHandle OpenAsItIs();
    // Whether syncing what OpenAsItIs gave means anything: a regular file or a block device.
    bool AsItIsDurable() const;

    // kNothing, kRegular: a temporary file in the target's folder, under no name the target shows:
    // unnamed where the file system offers it, else a hidden name that DropPendingTemporary
    // removes. A new file gets the permissions of `access`; a replacement takes over the old file's
    // owner (where allowed) and mode. kNoHandle when it cannot be made (a folder the caller may not
    // write to, say).
    NativeHandle CreateTemporary(OutputAccess access, TemporaryKind kind);
    // Asks the system to start writing `length` bytes from `offset` of the temporary file to the
    // disk without waiting: a hint, whose errors show up in the sync.
    void StartWriteback(std::uint64_t offset, std::uint64_t length);
    // Gives the temporary file the target's name: a new one where nothing is, or in place of the
    // old file in one step. The name shows the old file or the new one at every moment, and when
    // the process is killed at any moment, no other name is left in the folder (with a named
    // temporary, the hidden name can be left by a kill before this).
    Naming NameTemporary();
    // Closes the file written (the temporary file, or what OpenAsItIs opened); false when the close
    // reported an error.
    bool CloseOutput();
    // Makes the folder's names durable. Before CloseOutput: a folder the caller may not read is
    // synced through the file system of the file written.
    bool SyncFolder();
    // After a late failure: removes the name a kNew naming gave, if it still names the new file.
    void UnnameNew();
    // Closes the file written and removes a temporary file's hidden name, if it has one.
    void DropTemporary();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Syncs a file's data and the facts needed to read it back; false on an error.
bool SyncFile(NativeHandle handle);

// Removes the hidden temporary file being written, if there is one: for the ending handler
// (async-signal-safe).
void DropPendingTemporary();

}  // namespace quillock::platform
