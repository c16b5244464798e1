// quillock: writes key files, encrypts and decrypts files.
#include <openssl/crypto.h>

#include <string>
#include <vector>

#include "common/outcome.h"
#include "front_end.h"
#include "platform/ending.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    // Before anything holds a key: no core file may carry one. Lowering our own limits cannot
    // fail, and there would be no better way to go on if it did.
    static_cast<void>(quillock::platform::DisableCoreDumps());
    quillock::platform::UseBinaryStandardStreams();
    // The process ends right after its one command: the system takes back OpenSSL's memory
    // faster than OpenSSL's own clean-up at exit would free it piece by piece. Contexts that
    // held keys are freed, and wiped, by their owners before that.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // An ending from outside leaves no temporary file behind; a reader that goes away and a file
    // size limit are write errors, not silent ends of the run.
    quillock::platform::InstallEndingHandler();
    try {
        std::vector<std::string> arguments = quillock::platform::ProgramArguments(argc, argv);
        const quillock::CommandEnd end = quillock::RunCommand(arguments);
        // Our copies of the arguments may hold a key text.
        for (std::string& argument : arguments) {
            OPENSSL_cleanse(argument.data(), argument.size());
        }
        quillock::ReportOutcome(end);
        return quillock::ProcessExitValue(end.outcome);
    } catch (...) {
        // Out of memory or threads: whatever was being written has been removed on the way out.
        return static_cast<int>(quillock::ExitStatus::kFileError);
    }
}
