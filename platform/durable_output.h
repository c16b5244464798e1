// The system's part of an output file that is durable and appears whole or not at all: what an
// output path leads to, and the steps on a temporary file in the target's folder (make it, sync
// it, give it the target's name, sync the folder, tell which file a name shows). Each step does one
// thing and reports what happened; which temporary is made, how often a taken name is tried again,
// whether a file that appeared at the target meanwhile is replaced, and whether a name still shows
// the file written are decided above this, in tool/output_file.cpp. What a folder that other
// accounts may write to may hand the caller (their links, FIFOs, devices and files) is judged here,
// on the handles the steps use. The hidden names' pattern is the same on every system
// (durable_output.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "file.h"

namespace quillock::platform {

// The permissions an output file gets.
// Either way the temporary file is the caller's alone (0600) until it takes the target's name.
enum class OutputAccess {
    kShared,   // a new file gets 0666 minus the umask; a replaced one keeps its mode, and its owner
               // where nobody but the folder's owner may write the folder (and the caller may give
               // it: root); otherwise it is the caller's, without set-id bits
    kPrivate,  // the caller's, 0600 (a replaced file's bits, at most 0600); never another's
};

// What an output path leads to, symbolic links followed. In a folder that others may write to, a
// link is followed only when it belongs to the caller or to the folder's owner; in a sticky one,
// the same holds for a FIFO, socket, device or regular file at the name. Anything else is
// kUnusable.
enum class TargetKind {
    kNothing,   // nothing yet: a new file can be made there
    kRegular,   // a regular file
    kFolder,    // a folder
    kDevice,    // a device, a FIFO or a socket: it cannot be replaced, only written as it is
    kStream,    // one of the process's own open files, named by the path (/dev/stdout, /dev/fd/N)
    kUnusable,  // a loop, a link that may not be followed or whose target's folder is not there,
                // a stranger's file in a shared folder (above), a path of a folder's form, a folder
                // that cannot be opened
};

// What a step that makes a name did.
enum class Step {
    kDone,
    kTaken,        // the name was taken: nothing changed
    kUnsupported,  // the file system cannot do it this way: nothing changed
    kFailed,       // another failure: nothing changed
};

// A hidden name for a temporary file beside `target`: ".<target>.quillock-<random>.tmp", the
// target's name cut to 200 bytes (at a character's start) so that the whole fits every system's
// limit. Nobody names a file of their own so by accident.
std::string HiddenNameFor(std::string_view target);

// Whether `name` is one that HiddenNameFor(target) can give.
bool IsHiddenNameFor(std::string_view name, std::string_view target);

// Whether `name` is the last component of a file's path, not of a folder's ("", ".", "..").
bool NamesAFile(std::string_view name);

// The place of one output: where its path leads, and the temporary file written there.
class OutputPlace {
  public:
    // Finds where `path` leads, each link read through the folder that holds it and judged there
    // (never a name looked up twice); everything after happens relative to the target's folder,
    // so paths up to the system's limit work.
    explicit OutputPlace(const std::string& path);
    OutputPlace(const OutputPlace&) = delete;
    OutputPlace& operator=(const OutputPlace&) = delete;
    // Closes what the place opened and removes a hidden temporary that did not get the target's
    // name.
    ~OutputPlace();

    TargetKind kind() const { return kind_; }
    // kNothing, kRegular: the target's name in its folder.
    const std::string& name() const { return name_; }
    // kRegular: whether the caller may write to the file.
    bool MayWriteTarget() const;
    // kRegular, kDevice, kStream: which file the path leads to, as it was found (a stream: what
    // the descriptor stands for); nothing for the other kinds.
    std::optional<FileIdentity> TargetIdentity() const;

    // kDevice, kStream: the target, open for writing as it is (a stream keeps its position and
    // mode); kNoHandle when it cannot be opened (a FIFO that nobody reads, without waiting), or
    // when the name no longer shows the file judged. The place owns what it opened.
    NativeHandle OpenAsItIs();
    // Whether syncing what OpenAsItIs gave means anything: a regular file or a block device.
    bool AsItIsDurable() const { return as_it_is_durable_; }

    // kNothing, kRegular: removes the hidden temporary files of this target (IsHiddenNameFor) in
    // its folder that are the caller's, regular and held by no live run: what a power cut or a
    // kill left. A live run holds its temporary from the moment it is made until it ends; no other
    // file is touched.
    void RemoveStaleTemporaries();

    // kNothing, kRegular: a temporary file in the target's folder that the target's name does not
    // show, held (see RemoveStaleTemporaries) for the place's life, the caller's alone until
    // NameNew or Replace gives it the permissions of `access` just before the naming.
    // CreateUnnamed makes one without any name (kUnsupported where the file system has no such
    // files); CreateHidden makes one anew (O_EXCL) under `hidden` (kTaken when that name is
    // there), which an ending of the run removes (DropPendingTemporary).
    Step CreateUnnamed(OutputAccess access);
    Step CreateHidden(const std::string& hidden, OutputAccess access);
    // The temporary file made, or kNoHandle.
    NativeHandle temporary() const;
    // Asks the system to start writing `length` bytes from `offset` of the temporary file to the
    // disk without waiting: a hint, whose errors show up in the sync.
    void StartWriteback(std::uint64_t offset, std::uint64_t length);
    // Which file the temporary is.
    std::optional<FileIdentity> TemporaryIdentity() const;

    // Gives the temporary file the target's name where nothing has it: kTaken when a file has it,
    // kUnsupported where the file system cannot refuse a taken name (nothing changed either way).
    Step NameNew();
    // Gives the temporary file the target's name in one step, in place of the file there: the name
    // shows the old file or the new one at every moment. An unnamed temporary first gets the
    // hidden name `hidden` (kTaken when that is there); a kill between the two steps leaves no
    // other name in the folder. kFailed when a file that appeared at the name meanwhile may not
    // be replaced there (a stranger's, in a sticky shared folder).
    Step Replace(const std::string& hidden);
    // Closes the file written (the temporary file, or what OpenAsItIs opened); false when the close
    // reported an error.
    bool CloseOutput();
    // Makes the folder's names durable. Before CloseOutput: a folder the caller may not read is
    // synced through the file system of the file written.
    bool SyncFolder();
    // Removes the target's name while it shows the file `own` (looked at and removed through one
    // handle where the system allows); a link, or any other file, at the name stays.
    void RemoveTargetIfItIs(const FileIdentity& own);
    // Closes the file written and removes a temporary file's hidden name, if it has one.
    void DropTemporary();

  private:
    struct State;
    std::unique_ptr<State> state_;
    TargetKind kind_ = TargetKind::kUnusable;
    std::string name_;
    bool as_it_is_durable_ = false;
};

// Syncs a file's data and the facts needed to read it back; false on an error.
bool SyncFile(NativeHandle handle);

// Removes the hidden temporary file being written, if there is one: for the ending handler
// (async-signal-safe).
void DropPendingTemporary();

}  // namespace quillock::platform
