// A stand-in for the console program, for the window program's tests. Driven by the environment:
//   QUILLOCK_FAKE_LOG=FILE       appends this run's argument count and arguments, each ended by NUL
//   QUILLOCK_FAKE_WATCH=FILE     with QUILLOCK_FAKE_SEEN=COPY: copies FILE as it is now to COPY
//   QUILLOCK_FAKE_SESSION=FILE   writes its process id, session id and process group id to FILE
//   QUILLOCK_FAKE_SLEEP_MS=N     sleeps N milliseconds first
//   QUILLOCK_FAKE_EXIT=N         exits with status N (default 0); "signal" kills itself with
//   SIGKILL
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* log = Env("QUILLOCK_FAKE_LOG")) {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out << (argc - 1) << '\0';
        for (int i = 1; i < argc; ++i) {
            out << argv[i] << '\0';
        }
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
    if (const char* sleep_ms = Env("QUILLOCK_FAKE_SLEEP_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleep_ms)));
    }
    const char* exit_with = Env("QUILLOCK_FAKE_EXIT");
    if (exit_with != nullptr && std::string(exit_with) == "signal") {
        ::kill(::getpid(), SIGKILL);
    }
    return exit_with != nullptr ? std::atoi(exit_with) : 0;
}
