// A stand-in for the console program, for the window program's tests. Driven by the environment:
//   QUILLOCK_FAKE_LOG=FILE       appends this run's argument count and arguments, each ended by NUL
//   QUILLOCK_FAKE_ENV=FILE       writes this run's environment, each entry ended by NUL
//   QUILLOCK_FAKE_SECRETS=FILE   writes everything read from the descriptor QUILLOCK_SECRETS_FD
//                                names, up to its end (given up after 10 s)
//   QUILLOCK_FAKE_WATCH=FILE     with QUILLOCK_FAKE_SEEN=COPY: copies FILE as it is now to COPY
//   QUILLOCK_FAKE_SESSION=FILE   writes its process id, session id and process group id to FILE
//   QUILLOCK_FAKE_SLEEP_MS=N     sleeps N milliseconds first
//   QUILLOCK_FAKE_PROGRESS=L;L   writes each line L (with LF) to the descriptor
//                                QUILLOCK_PROGRESS_FD names, QUILLOCK_FAKE_STEP_MS apart
//   QUILLOCK_FAKE_WAIT=FILE      then waits (up to 20 s) for SIGTERM or SIGINT, appends its name
//                                and a LF to FILE, and dies of it
//   QUILLOCK_FAKE_EXIT=N         exits with status N (default 0); "signal" kills itself with
//                                SIGKILL
//   QUILLOCK_FAKE_ONLY=TEXT      sleeping, progress, waiting and the exit status above only in a
//                                run one of whose arguments holds TEXT; other runs exit with 0
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

void Sleep(const char* milliseconds) {
    if (milliseconds != nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(milliseconds)));
    }
}

void CopySecrets(const char* path) {
    const char* named = Env("QUILLOCK_SECRETS_FD");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (named == nullptr) {
        return;
    }
    pollfd readable{std::atoi(named), POLLIN, 0};
    char buffer[4096];
    while (::poll(&readable, 1, 10000) == 1) {
        const ssize_t got = ::read(readable.fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        out.write(buffer, got);
    }
}

void WriteProgress(const char* lines) {
    const char* named = Env("QUILLOCK_PROGRESS_FD");
    if (named == nullptr) {
        return;
    }
    const int fd = std::atoi(named);
    std::string all(lines);
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t end = all.find(';', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string line = all.substr(start, end - start) + "\n";
        if (::write(fd, line.data(), line.size()) < 0) {
            return;
        }
        start = end + 1;
        if (start <= all.size()) {
            Sleep(Env("QUILLOCK_FAKE_STEP_MS"));
        }
    }
}

}  // namespace

// Whether this run is the one QUILLOCK_FAKE_ONLY picks (every run, without it).
bool Chosen(int argc, char** argv) {
    const char* only = Env("QUILLOCK_FAKE_ONLY");
    if (only == nullptr) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strstr(argv[i], only) != nullptr) {
            return true;
        }
    }
    return false;
}

// The variable `name`, when this run is chosen.
const char* ChosenEnv(bool chosen, const char* name) {
    return chosen ? Env(name) : nullptr;
}

int main(int argc, char** argv) {
    const bool chosen = Chosen(argc, argv);
    // Held back from the start, so that a signal sent early is waited for, not missed.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    const char* wait_log = ChosenEnv(chosen, "QUILLOCK_FAKE_WAIT");
    if (wait_log != nullptr) {
        ::sigprocmask(SIG_BLOCK, &ending, nullptr);
    }

    if (const char* log = Env("QUILLOCK_FAKE_LOG")) {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out << (argc - 1) << '\0';
        for (int i = 1; i < argc; ++i) {
            out << argv[i] << '\0';
        }
    }
    if (const char* env_log = Env("QUILLOCK_FAKE_ENV")) {
        std::ofstream out(env_log, std::ios::binary | std::ios::trunc);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            out << *entry << '\0';
        }
    }
    if (const char* secrets = Env("QUILLOCK_FAKE_SECRETS")) {
        CopySecrets(secrets);
    }
    const char* watch = Env("QUILLOCK_FAKE_WATCH");
    const char* seen = Env("QUILLOCK_FAKE_SEEN");
    if (watch != nullptr && seen != nullptr) {
        std::ifstream in(watch, std::ios::binary);
        std::ofstream out(seen, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    if (const char* session = Env("QUILLOCK_FAKE_SESSION")) {
        std::ofstream out(session, std::ios::binary | std::ios::trunc);
        out << ::getpid() << ' ' << ::getsid(0) << ' ' << ::getpgrp();
    }
    Sleep(ChosenEnv(chosen, "QUILLOCK_FAKE_SLEEP_MS"));
    if (const char* lines = ChosenEnv(chosen, "QUILLOCK_FAKE_PROGRESS")) {
        WriteProgress(lines);
    }
    if (wait_log != nullptr) {
        const timespec limit{20, 0};
        const int signal_number = ::sigtimedwait(&ending, nullptr, &limit);
        if (signal_number > 0) {
            {
                std::ofstream out(wait_log, std::ios::binary | std::ios::app);
                out << (signal_number == SIGTERM ? "SIGTERM" : "SIGINT") << '\n';
            }
            ::signal(signal_number, SIG_DFL);
            ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
            ::raise(signal_number);
        }
    }
    const char* exit_with = ChosenEnv(chosen, "QUILLOCK_FAKE_EXIT");
    if (exit_with != nullptr && std::string(exit_with) == "signal") {
        ::kill(::getpid(), SIGKILL);
    }
    return exit_with != nullptr ? std::atoi(exit_with) : 0;
}
