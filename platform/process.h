// Facts of the running process and settings for it: no core or crash dumps, memory kept out of
// dumps, the cores it may use, and whether a stream is a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "file.h"

namespace quillock::platform {

// Keeps the process's memory, and the key texts in it, out of core files and crash dumps. Both
// programs call it first thing. On Linux the process is made non-dumpable: it gets no core file
// whatever the core pattern (a file, or a pipe to a crash handler), other processes of the same
// user cannot attach to it, and its /proc entries belong to root; the soft core limit goes to zero
// as a second lock (only the soft one: children, which may raise it again, dump their own memory,
// not ours). True when every lock took effect.
bool DisableCoreDumps();

// Makes standard output and standard error carry bytes exactly as written (no line-end translation
// on Windows). Console programs call it at start.
void UseBinaryStandardStreams();

// The program's arguments as byte strings, the program's own path first: on POSIX systems argv as
// it is; on Windows the C runtime's split of the command line, wildcards expanded, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Zero-filled memory of whole pages, brought in at once and kept out of core dumps (and zero-filled
// in a child the process forks) where the system allows. Released when it goes; wiping it first is
// the owner's business.
class DumpExcludedPages {
  public:
    // Throws std::bad_alloc when the memory cannot be had.
    explicit DumpExcludedPages(std::size_t size);
    DumpExcludedPages(const DumpExcludedPages&) = delete;
    DumpExcludedPages& operator=(const DumpExcludedPages&) = delete;
    ~DumpExcludedPages();

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    unsigned char* data_ = nullptr;
    std::size_t size_;
};

// Zero-filled memory of whole pages for key material: locked in memory, so that the system never
// writes it to swap, as far as the limit on locked memory allows (where the limit or the system
// refuses, the pages are used unlocked and nothing fails); on POSIX systems also kept out of core
// dumps and zero-filled in a child the process forks. No other data shares its pages, so no
// release ever unlocks someone else's bytes. A single page comes from a pool of pages locked once
// and kept for the process's life (a run holds a handful of small secrets, and the system calls
// for each would cost more than the rest of its start), wiped when it goes back; more pages are
// mapped, locked, and unmapped on their own. Wiping the bytes used is still the owner's business.
// Empty for a size of 0.
class LockedPages {
  public:
    LockedPages() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit LockedPages(std::size_t size);
    LockedPages(LockedPages&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          locked_(std::exchange(other.locked_, false)) {}
    LockedPages& operator=(LockedPages&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            locked_ = std::exchange(other.locked_, false);
        }
        return *this;
    }
    LockedPages(const LockedPages&) = delete;
    LockedPages& operator=(const LockedPages&) = delete;
    ~LockedPages() { Release(); }

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }  // whole pages
    // Whether the system holds the pages in memory.
    bool locked() const { return locked_; }

  private:
    void Release();

    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool locked_ = false;
};

// Overwrites memory with zeros in a way the compiler may not leave out, for programs that do not
// link OpenSSL.
void WipeMemory(void* data, std::size_t size);

// The size of a memory page.
std::size_t PageSize();

// The cores this process may run on: its affinity, which `taskset` and container limits narrow,
// rather than the cores the machine has. At least 1.
std::size_t UsableCores();

// True when the handle is a terminal (a console on Windows) that a person reads.
bool IsTerminal(NativeHandle handle);
// The terminal's width in columns; 0 when it cannot be told.
std::size_t TerminalWidth(NativeHandle handle);

}  // namespace quillock::platform
