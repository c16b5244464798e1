// quillock: writes key files, encrypts and decrypts files.
#include <csignal>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    // A reader that goes away must show up as a write error, not end the run silently.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv, argv + argc);
    return quillock::RunCommand(arguments);
}
