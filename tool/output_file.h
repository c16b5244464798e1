// Output files that are durable, appear whole or not at all, and leave nothing behind.
//
// A regular file is written into an unnamed temporary file in the target's folder (O_TMPFILE;
// where the file system refuses it, a hidden ".<name>.<random>.tmp" instead). Commit syncs the
// data, gives the file its name (over the old file, if any, in one rename) and syncs the folder;
// only then is the output final. Until then the target is exactly as before, and a failure, an
// abandoned output or a signal leaves no trace of the new one.
//
// Paths are resolved by the kernel: a symbolic link is followed (with the kernel's own
// protections), the file it leads to is replaced and the link stays; a dangling link whose
// target can be created gets it; a loop, or a target that cannot be created, is a failure. All
// work happens relative to the target's folder, so paths up to the system's limit work.
//
// Refused, with nothing changed: a folder; an existing file the caller may not write; a file in a
// folder the caller may not write to (it could be replaced only by writing into it in place,
// where a failure would damage it). A file with other hard links is replaced through the folder
// like any other: its other names keep the old content.
//
// Written through as they are, without atomicity: a path that names one of the process's own
// descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), which keeps its position and
// mode (a pipe, a terminal, a file opened for appending), and devices and FIFOs.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "fd_io.h"
#include "output_sink.h"

namespace quillock {

// Process-wide, once at start-up: SIGXFSZ is ignored, so a file size limit fails a write instead
// of ending the run; SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM and SIGXCPU
// remove a named temporary file before the process ends as the signal says. From the moment a
// commit starts naming its output these signals are blocked for the rest of the run, so a job that
// was made final ends with its own status.
void InstallOutputSignalHandlers();

class OutputFile : public OutputSink {
  public:
    enum class Access {
        kShared,   // a new file gets 0666 minus the umask; a replaced one keeps its mode and owner
        kPrivate,  // a new file gets 0600; a replaced one keeps its owner and at most 0600
    };
    enum class Temporary {
        kUnnamed,  // O_TMPFILE where the file system offers it
        kNamed,    // always a hidden named file (what file systems without O_TMPFILE get)
    };

    // Starts an output at `path`. Check ok(): a start that failed has changed nothing.
    OutputFile(const std::string& path, Access access, Temporary temporary = Temporary::kUnnamed);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    bool ok() const { return !failed_; }
    // Appends bytes. False on the first failure; nothing more is written then.
    bool Write(const unsigned char* data, std::size_t size) override;
    // Makes the output final and durable. False when anything failed; the target is unchanged.
    bool Commit() override;

  private:
    bool Resolve(const std::string& path, Access access, Temporary temporary);
    bool StartReplacement(Access access, Temporary temporary, const struct stat* existing);
    bool OpenNamedTemporary(mode_t mode);
    bool NameOutput();
    bool SyncFolder();
    void StartWriteback();
    void Abandon();

    bool replacing_ = false;        // false: written through to a descriptor or device
    UniqueFd folder_;               // the target's folder, when replacing
    bool folder_readable_ = false;  // opened for reading, so it can be synced itself
    std::string name_;              // the target's name in the folder
    std::string temporary_name_;    // a named temporary file in the folder; empty for O_TMPFILE
    bool target_exists_ = false;
    UniqueFd owned_fd_;     // the file being written, unless it is a descriptor named by the path
    int fd_ = -1;           // the file being written
    bool durable_ = false;  // a file or block device: synced at commit
    off_t written_ = 0;
    off_t writeback_started_ = 0;  // bytes handed to early writeback so far
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace quillock
