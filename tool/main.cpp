// quillock: writes key files, encrypts and decrypts files.
#include <csignal>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    // A reader that goes away must show up as a write error, not end the run silently.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const std::vector<std::string> arguments(argv, argv + argc);
        return quillock::RunCommand(arguments);
    } catch (...) {
        // Out of memory or threads: whatever was being written has been removed on the way out.
        return quillock::kExitFileError;
    }
}
