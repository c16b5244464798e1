// Output files that appear whole or not at all.
//
// The bytes go to a new temporary file beside the target (".<name>.<random>.tmp"), which is
// renamed over the target only when everything was written. Until then the target is exactly as
// before; a failed or abandoned output removes its temporary file. A symbolic link at the target
// is followed, so the file it points to is replaced and the link stays. A target that exists and
// cannot be renamed over (a character device, a FIFO) is written directly.
#pragma once

#include <cstddef>
#include <string>

#include "fd_io.h"
#include "output_sink.h"

namespace quillock {

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of the output being written before
// the process ends as the signal says. Called once at start-up.
void RemoveTemporaryFileOnInterrupt();

class AtomicFile : public OutputSink {
  public:
    enum class Access {
        kShared,   // a new file gets 0666 minus the umask; a replaced file keeps its mode and owner
        kPrivate,  // always 0600
    };

    // Starts an output at `path`. A failure to start is remembered and reported by Commit, so
    // the caller can finish its own work first and report its own errors ahead of it.
    AtomicFile(const std::string& path, Access access);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile() override;

    // Appends bytes. After the first failure nothing more is written, but the failure is told
    // only by Commit: the caller's own errors come first.
    bool Write(const unsigned char* data, std::size_t size) override;
    bool Failed() const { return failed_; }
    // Makes the output final. False when anything failed; the target is then unchanged.
    bool Commit() override;

  private:
    void Abandon();

    std::string target_;
    std::string temporary_;  // empty when writing directly
    UniqueFd fd_;
    bool replaces_existing_ = false;
    bool failed_ = false;
    bool committed_ = false;
};

}  // namespace quillock
