#include "commands.h"

#include <optional>
#include <variant>

#include "before_commit_sink.h"
#include "cipher_inputs.h"
#include "common/ciphers.h"
#include "engine.h"
#include "key_file.h"
#include "key_text.h"
#include "output_file.h"
#include "progress.h"

namespace quillock {

Outcome MakeKey(std::string_view cipher_identifier, const std::string& key_file_path) {
    const CipherFacts* row = FindCipherByIdentifier(cipher_identifier, CipherSet::kMakeKey);
    if (row == nullptr) {
        return Outcome::kInvalidCipher;
    }
    const std::optional<SecretString> key = GenerateKeyText(row->generated_key_length);
    const std::optional<SecretString> iv = GenerateKeyText(row->generated_iv_length);
    if (!key || !iv) {
        // No random source: writing a key file would mean writing a weak one.
        return Outcome::kWriteFailed;
    }
    return WriteKeyFile(key_file_path, key->view(), iv->view(), row->name);
}

Outcome MakeCustomKey(std::string_view cipher_identifier, std::string_view key_text,
                      std::string_view iv_text, const std::string& key_file_path) {
    if (iv_text.empty()) {
        return Outcome::kIvLengthError;
    }
    const CipherFacts* row = FindCipherByIdentifier(cipher_identifier, CipherSet::kCustomKey);
    if (row == nullptr) {
        return Outcome::kInvalidCipher;
    }
    if (!row->AcceptsKeyLength(key_text.size())) {
        return Outcome::kKeyLengthError;
    }
    return WriteKeyFile(key_file_path, key_text, iv_text, row->name);
}

Outcome CipherFile(const std::string& input_path, const std::string& output_path,
                   const std::string& key_file_path, Direction direction) {
    std::variant<CipherInputs, Outcome> inputs = OpenCipherInputs(input_path, key_file_path);
    if (const Outcome* refused = std::get_if<Outcome>(&inputs)) {
        return *refused;
    }
    CipherInputs& opened = std::get<CipherInputs>(inputs);
    // The output is never the key file, nor an input that it would be written into as it is read.
    const JobFiles job{platform::IdentityOf(opened.input.get()), opened.key_file};
    OutputFile output(output_path, OutputFile::Access::kShared, OutputFile::Temporary::kUnnamed,
                      job);
    if (!output.ok()) {
        return Outcome::kWriteFailed;
    }
    // The total the job reports is the size the engine knows the input by (a regular file's;
    // else 0), looked at once.
    FileSource input(opened.input.get());
    ProgressReport progress(ProgressChannelsFromEnvironment(), input.KnownSize().value_or(0));
    // Right before the output is made final, every byte of the input read: the input is closed,
    // as on Windows a file that is open cannot be replaced, so an output that replaces its own
    // input could not take its name otherwise; then the parent learns that every byte is written.
    BeforeCommitSink sink(output, [&opened, &progress] {
        opened.input.Close();
        progress.Complete();
    });
    return Transform(input, sink, opened.key, direction, progress.Callback());
}

}  // namespace quillock
