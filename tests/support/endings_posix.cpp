/*
 * Supplies signal numbers by list or by name, raises signals, and runs a body in a forked child
 * whose ending it turns into one number.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <utility>

#include "endings.h"
#include "platform/ending.h"

namespace quillock::test {

std::vector<int> EndingSignals() {
    return {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU};
}

// A name outside this table gives 0, which is no signal's number.
int SignalNumber(const std::string& name) {
    const std::pair<const char*, int> known[] = {
        {"SIGKILL", SIGKILL}, {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1}, {"SIGTERM", SIGTERM},
        {"SIGINT", SIGINT},   {"SIGHUP", SIGHUP},   {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},
        {"SIGXCPU", SIGXCPU}, {"SIGSEGV", SIGSEGV},
    };
    for (const auto& [known_name, number] : known) {
        if (name == known_name) {
            return number;
        }
    }
    return 0;
}

void RaiseSignal(int signal_number) {
    ::raise(signal_number);
}

int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A commit made earlier in this process blocked the ending signals; a run starts with
        // none blocked.
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
        // SIGQUIT and SIGSEGV dump core by default; a limit of 0 prevents the file.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        // Installed in the child only, before the body runs. Leaving by _exit skips the exit
        // handlers and stream buffers copied from the parent.
        platform::InstallEndingHandler();
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // SIGTERM (15) gives 143, as does a body that returns 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace quillock::test
