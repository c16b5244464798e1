// Open handles for the tests of the code that takes them: pipes, files opened one way, standard
// input put in place, and what a process holds (its threads).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace quillock::test {

// A pipe whose ends no child inherits; both empty when it cannot be made.
struct PipeEnds {
    platform::File read;
    platform::File write;
};
PipeEnds MakePipe();
// The reading end of a pipe that holds `bytes`, its writing end closed; kNoHandle when it cannot be
// made. The caller owns it (the code under test may close it).
platform::NativeHandle PipeHolding(const std::string& bytes);

// A file opened for writing only, created when missing; `append`: every write goes to its end,
// else it is emptied. Empty when it cannot be opened.
platform::File OpenForWriting(const std::string& path, bool append);

// Whether the handle is open in this process.
bool IsOpen(platform::NativeHandle handle);
// The handle's file position; -1 when it has none.
long long Position(platform::NativeHandle handle);
// Cuts the handle's file to `size` bytes, its position left as it is.
bool Truncate(platform::NativeHandle handle, std::uint64_t size);

// A handle this process holds open for the children it starts, which find it under Number(): on
// POSIX a descriptor numbered 100 or more without close-on-exec, on Windows an inheritable handle.
// Takes `file` over; holds nothing when `file` is empty.
class InheritedHandle {
  public:
    explicit InheritedHandle(platform::File file);
    InheritedHandle(const InheritedHandle&) = delete;
    InheritedHandle& operator=(const InheritedHandle&) = delete;
    platform::NativeHandle get() const { return file_.get(); }
    std::string Number() const { return std::to_string(file_.get()); }

  private:
    platform::File file_;
};

// POSIX: the writing end of a pipe nobody reads, full to the brim and non-blocking (a write would
// have to wait); its reading end in `reader`. On Windows it fails the test that asks.
platform::File FullPipe(platform::File* reader);

// The number of threads this process has now.
std::size_t ThreadCount();

// A handle that reads zero bytes without end (on Windows a pipe that a thread of its own fills
// until the reading end is closed).
class EndlessZeros {
  public:
    EndlessZeros();
    ~EndlessZeros();
    EndlessZeros(const EndlessZeros&) = delete;
    EndlessZeros& operator=(const EndlessZeros&) = delete;
    platform::NativeHandle get() const;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Standard input is `handle` while this lives, then what it was before. Handle() is standard
// input's own handle meanwhile, and Number() names it as a channel variable does.
class StandardInputFrom {
  public:
    explicit StandardInputFrom(platform::NativeHandle handle);
    ~StandardInputFrom();
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;
    bool ok() const { return ok_; }
    platform::NativeHandle Handle() const;
    std::string Number() const { return std::to_string(Handle()); }

  private:
    platform::NativeHandle saved_ = platform::kNoHandle;
    bool ok_ = false;
};

}  // namespace quillock::test
