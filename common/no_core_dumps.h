// Keeps a program's memory, and the key texts in it, out of core files.
//
// Both programs call DisableCoreDumps() first thing in main. A process that is not dumpable gets
// no core file whatever the core pattern (a file, or a pipe to a crash handler) and whatever
// fs.suid_dumpable says; it also cannot be attached to by other processes of the same user, and
// its /proc entries belong to root. The zero core limit is the second lock. Only the soft limit
// is lowered: the children of a program (the console program, a web browser) inherit it and
// may raise it again, as what they dump after exec is their own memory, not ours.
//
// Linux only.
#pragma once

#include <sys/prctl.h>
#include <sys/resource.h>

namespace quillock {

// True when both locks took effect.
inline bool DisableCoreDumps() {
    rlimit limit{};
    bool limited = ::getrlimit(RLIMIT_CORE, &limit) == 0;
    if (limited) {
        limit.rlim_cur = 0;
        limited = ::setrlimit(RLIMIT_CORE, &limit) == 0;
    }
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

}  // namespace quillock
