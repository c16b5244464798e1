// quillock: writes key files, encrypts and decrypts files.
#include <openssl/crypto.h>

#include <csignal>
#include <string>
#include <vector>

#include "commands.h"
#include "common/no_core_dumps.h"
#include "common/outcome.h"
#include "output_file.h"

int main(int argc, char** argv) {
    // Before anything holds a key: no core file may carry one. Lowering our own limits cannot
    // fail, and there would be no better way to go on if it did.
    static_cast<void>(quillock::DisableCoreDumps());
    // A reader that goes away must show up as a write error, not end the run silently.
    std::signal(SIGPIPE, SIG_IGN);
    // Signals end the run without leaving a temporary file behind; a file size limit is a write
    // error.
    quillock::InstallOutputSignalHandlers();
    try {
        std::vector<std::string> arguments(argv, argv + argc);
        const quillock::Outcome outcome = quillock::RunCommand(arguments);
        // Our copies of the arguments may hold a key text.
        for (std::string& argument : arguments) {
            OPENSSL_cleanse(argument.data(), argument.size());
        }
        quillock::ReportOutcome(outcome);
        return quillock::ProcessExitValue(outcome);
    } catch (...) {
        // Out of memory or threads: whatever was being written has been removed on the way out.
        return static_cast<int>(quillock::ExitStatus::kFileError);
    }
}
