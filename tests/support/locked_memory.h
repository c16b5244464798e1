// What the system says of a process's locked memory (Linux's VmLck), for the promise that key
// material is kept out of swap. Linux only: on Windows these fail the test that asks.
#pragma once

#include <string>
#include <vector>

#include "support.h"

namespace quillock::test {

// Whether the programs of this build can lock memory at all: not under AddressSanitizer or
// ThreadSanitizer, whose run-times take mlock over and lock nothing.
bool BuildCanLockMemory();

// This process's locked memory in kB; -1 when it cannot be read.
long LockedMemoryKib();
// The locked memory in kB of the mapping of this process that holds `address` (with any like it
// beside it, which the system joins into one); -1 when it cannot be read.
long LockedKibOfMappingAt(const void* address);

struct WaitingRun {
    bool waited = false;   // the run was seen waiting in a read of its standard input
    long locked_kib = -1;  // its locked memory at that moment; -1 when it could not be read
    int status = -1;       // its exit status once its standard input ended
};

// Starts the built program with `arguments` and `options` (folder and limits), its standard input
// a pipe that stays open and empty. Once the run waits in a read of that pipe (an input of
// /dev/stdin is read after the key file, so the key is in memory then), reads its locked memory;
// then ends the pipe and waits for the run.
WaitingRun LockedMemoryOfAWaitingRun(const std::vector<std::string>& arguments,
                                     const RunOptions& options);

}  // namespace quillock::test
