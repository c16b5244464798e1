// Output files that are durable, appear whole or not at all, and leave nothing behind.
//
// A regular file is written into a temporary file in the target's folder, unnamed where the file
// system allows (else a hidden ".<name>.<random>.tmp" that an ending of the run removes). Commit
// syncs the data, gives the file the target's name (a new target directly; an existing one is
// replaced in one rename, so the name shows the old file or the new one at every moment; a file
// that appeared at the name while the output was written is replaced like one that was there from
// the start), syncs the folder and closes the file; only then is the output final. Before the
// naming, a failure, an abandoned output or an ending of the run leaves no trace of the new file
// and the target exactly as it was; a kill at any moment leaves no file beside the target (a named
// temporary, on file systems without unnamed ones, is removed by a guard process that outlives
// the run, and one that a power cut left by the next run for the same target). After the naming a
// failure of the folder's sync or of the close is reported: a new target is removed again while its
// name still shows the new file, a replaced one cannot come back, so the new file may then already
// stand in its place.
//
// Symbolic links are followed one at a time, each judged in the folder that holds it: the file a
// link leads to is replaced and the link stays; a dangling link whose target can be created gets
// it; a loop, or a target that cannot be created, is a failure. Paths up to the system's limit
// work. The temporary file is the caller's alone (0600) until just before it takes the name.
//
// Refused, with nothing changed: a folder; an existing file the caller may not write; a file in a
// folder the caller may not write to (it could be replaced only by writing into it in place, where
// a failure would damage it); in a folder that others may write to, another account's link (the
// caller's and the folder owner's count as trusted), and in a sticky one another account's FIFO,
// socket, device or regular file (platform/durable_output.h). A file with other hard links is
// replaced through the folder like any other: its other names keep the old content. Only
// temporaries of this program's naming that are the caller's are ever taken for stale.
//
// Refused too, before anything is made: an output that is one of the other files of its job (see
// JobFiles).
//
// Written through as they are, without atomicity: a path that names one of the process's own open
// files (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), which keeps its position and mode
// (a pipe, a terminal, a file opened for appending), and devices and FIFOs (opened without
// waiting: a FIFO that nobody reads fails at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "output_sink.h"
#include "platform/durable_output.h"

namespace quillock {

// The files a job reads, by identity (links and hard links lead to one). Its output is never the
// key file, and is the input only where the input is replaced (a regular file, whose new content
// takes its name at commit, after every byte was read): a stream or a device is written while it
// is read, so it may not be the input.
struct JobFiles {
    std::optional<platform::FileIdentity> input;
    std::optional<platform::FileIdentity> key_file;
};

class OutputFile : public OutputSink {
  public:
    using Access = platform::OutputAccess;
    // The kind of temporary file an output is written into.
    enum class Temporary {
        kUnnamed,  // a file without a name where the file system offers one, else a named one
        kNamed,    // always a hidden named file, as on a file system without unnamed files
    };

    // Starts an output at `path` for a job that reads `job`. Check ok(): a start that failed has
    // changed nothing.
    OutputFile(const std::string& path, Access access, Temporary temporary = Temporary::kUnnamed,
               const JobFiles& job = {});
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    bool ok() const { return !failed_; }
    // Appends bytes. False on the first failure; nothing more is written then.
    bool Write(const unsigned char* data, std::size_t size) override;
    // Makes the output final and durable. False when anything failed (see above for what a late
    // failure leaves).
    bool Commit() override;

  private:
    // How the temporary file took the target's name.
    enum class Naming {
        kNotNamed,  // it did not: nothing changed
        kNew,       // where nothing was
        kReplaced,  // over the old file, which is gone
    };

    bool IsAnotherFileOf(const JobFiles& job) const;
    bool Start(Access access, Temporary temporary);
    bool CreateTemporary(Access access, Temporary temporary);
    Naming Name();
    bool CommitThrough();
    bool CommitReplacement();
    void StartWriteback();
    void Abandon();

    platform::OutputPlace place_;
    bool replacing_ = false;  // false: written through to a stream or device
    platform::NativeHandle handle_ = platform::kNoHandle;  // the file being written
    bool durable_ = false;  // a file or block device: synced at commit
    std::uint64_t written_ = 0;
    std::uint64_t writeback_started_ = 0;  // bytes handed to early writeback so far
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace quillock
