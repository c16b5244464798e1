// Black-box runs of the built program: arguments in; standard output bytes, standard error,
// exit status and the files left in the launch folder out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/ciphers.h"
#include "common/version.h"
#include "support.h"

namespace quillock::test {
namespace {

using Args = std::vector<std::string>;
using Names = std::vector<std::string>;

// Ends every line with CR LF, the last one included, so an empty list gives an empty string. The
// expected texts are built this way because standard output is compared byte for byte.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

// Must stay defined above kUsage and kHelp: constants at namespace scope in one file are
// initialized from top to bottom, and both texts copy this one.
const std::string kBanner = "quillock v" + std::string(kVersion);

const std::string kUsage = Lines({
    kBanner,
    "--------------------------------",
    "usage: quillock encrypt [infile] [outfile] [keyfile]",
    "       quillock decrypt [infile] [outfile] [keyfile]",
    "       quillock makekey [cipher] [keyfile]",
    "       quillock makecustomkey [cipher] [key] [iv] [keyfile]",
    "       quillock help (for more information)",
});
// The sizes here are in bits, while the tests below count key characters: the 256 bits of AES are
// the 32 characters of key32, the 56 bits of DES the seven of "abcdefg".
const std::string kHelp = Lines({
    kBanner,
    "--------------------------------",
    "Available ciphers:",
    "AES       (256bit)",
    "Blowfish  (32-448bit)",
    "CAST5     (40-128bit)",
    "DES       (56bit)",
    "RC2       (8-128bit)",
    "RC4       (64-2048bit)",
});

// A missing, unknown or incomplete command is not a failure to the caller: the usage text goes to
// standard output, standard error stays empty and the status is 0.
const RunResult kUsageRun{0, kUsage, ""};
const RunResult kHelpRun{0, kHelp, ""};

struct CliCase {
    std::string what;
    Args args;
    RunResult expected;
    Names files_after;  // names in the launch folder afterwards
};

TEST(CommandLine, DispatchUsageHelpAndMessages) {
    const std::string key32(32, 'k');
    // Two rows sit right at a length limit: key32.substr(1) leaves 31 characters, one too few for
    // AES, and "  abcdefg  " has 11 characters but 7 once trimmed, which DES takes.
    const CliCase cases[] = {
        {"no command", {}, kUsageRun, {}},
        {"empty command", {""}, kUsageRun, {}},
        {"unknown command", {"frobnicate"}, kUsageRun, {}},
        {"command words are case-sensitive", {"HELP"}, kUsageRun, {}},
        {"Encrypt is not encrypt", {"Encrypt", "a", "b", "c"}, kUsageRun, {}},
        {"help", {"help"}, kHelpRun, {}},
        {"help ignores further words", {"help", "aes", "x"}, kHelpRun, {}},
        {"command word trimmed", {" \thelp\r\n "}, kHelpRun, {}},
        {"encrypt needs three", {"encrypt", "a", "b"}, kUsageRun, {}},
        {"decrypt needs three", {"decrypt", "a", "b"}, kUsageRun, {}},
        {"makekey needs two", {"makekey", "aes"}, kUsageRun, {}},
        {"makecustomkey needs four", {"makecustomkey", "aes", key32, "iv"}, kUsageRun, {}},
        {"makekey success", {"makekey", "aes", "k.key"}, Ok(), {"k.key"}},
        {"arguments trimmed", {" makekey ", "\tAES\n", "  k.key  "}, Ok(), {"k.key"}},
        {"makekey extra words ignored", {"makekey", "rc4", "k.key", "more"}, Ok(), {"k.key"}},
        {"makekey unknown cipher",
         {"makekey", "twofish", "k.key"},
         Line("Invalid cipher error", -4),
         {}},
        {"makekey rc5", {"makekey", "rc5", "k.key"}, Ok(), {"k.key"}},
        {"custom success", {"makecustomkey", "aes", key32, "i", "k.key"}, Ok(), {"k.key"}},
        {"custom blank IV",
         {"makecustomkey", "aes", key32, " \t ", "k.key"},
         Line("IV length error", -5),
         {}},
        {"custom IV tested before the cipher",
         {"makecustomkey", "twofish", "k", "", "k.key"},
         Line("IV length error", -5),
         {}},
        {"custom unknown cipher",
         {"makecustomkey", "twofish", "key", "iv", "k.key"},
         Line("Invalid cipher error", -4),
         {}},
        {"custom rejects rc5",
         {"makecustomkey", "rc5", "123456789", "iv", "k.key"},
         Line("Invalid cipher error", -4),
         {}},
        {"custom key length",
         {"makecustomkey", "aes", key32.substr(1), "iv", "k.key"},
         Line("Key length error", -5),
         {}},
        {"key length counted after trimming",
         {"makecustomkey", "des", "  abcdefg  ", "iv", "k"},
         Ok(),
         {"k"}},
        {"key file in a missing folder",
         {"makekey", "aes", "no/k.key"},
         StreamError("Error writing to stream", -1),
         {}},
        {"encrypt missing input",
         {"encrypt", "in", "out", "k.key"},
         Line("infile: File not found", -1),
         {}},
    };
    for (const CliCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so a k.key left by one case cannot satisfy or disturb the
        // next.
        TempDir dir;
        EXPECT_EQ(RunTool(c.args, dir.path()), c.expected);
        // Comparing the whole listing, not just looking for the key file, also catches a stray or
        // temporary file left behind.
        EXPECT_EQ(dir.Entries(), c.files_after);
    }
}

TEST(CommandLine, KeyLengthBoundsOfMakeCustomKey) {
    for (const CipherFacts& row : kCiphers) {
        // Such a row would be refused for its cipher, not its key length, so the message expected
        // below would not fit.
        if (!row.custom_key) {
            continue;
        }
        const std::size_t low = row.min_key_length;
        const std::size_t high = row.max_key_length;
        // One step outside and one on each bound. Where both bounds are equal, as with a fixed
        // length of 7, the lengths are 6, 7, 7 and 8. The lower bound must be at least 1, since
        // low - 1 is unsigned and would wrap around at 0.
        for (const std::size_t length : {low - 1, low, high, high + 1}) {
            SCOPED_TRACE(std::string(row.identifier) + " " + std::to_string(length));
            TempDir dir;
            const bool accepted = length >= low && length <= high;
            const RunResult run = RunTool({"makecustomkey", std::string(row.identifier),
                                           std::string(length, 'x'), "iv", "k.key"},
                                          dir.path());
            EXPECT_EQ(run, accepted ? Ok() : Line("Key length error", -5));
            EXPECT_EQ(Exists(dir / "k.key"), accepted);
        }
    }
}

TEST(CommandLine, MakeKeyWritesEveryCipherInItsLayout) {
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (const CipherFacts& row : kCiphers) {
        SCOPED_TRACE(row.identifier);
        const std::size_t key_length = row.generated_key_length;
        const std::size_t iv_length = row.generated_iv_length;
        TempDir dir;
        // Has to be an ASSERT: after a failed run there may be no file, and the next line
        // dereferences the optional that ReadFile returns.
        ASSERT_EQ(RunTool({"makekey", std::string(row.identifier), "k.key"}, dir.path()), Ok());
        const std::string bytes = *ReadFile(dir / "k.key");
        // Three lines, each ended by CR LF.
        ASSERT_EQ(bytes.size(), key_length + 2 + iv_length + 2 + row.name.size() + 2);
        // These offsets rely on the size asserted above; on shorter contents substr could throw
        // instead of reporting a mismatch.
        EXPECT_EQ(bytes.substr(key_length, 2), "\r\n");
        // Starts at the line end that closes the IV. With a 32-byte key and a 16-byte IV that
        // would be offset 32 + 2 + 16 = 50.
        EXPECT_EQ(bytes.substr(key_length + 2 + iv_length),
                  "\r\n" + std::string(row.name) + "\r\n");
        const std::string key = bytes.substr(0, key_length);
        const std::string iv = bytes.substr(key_length + 2, iv_length);
        EXPECT_EQ((key + iv).find_first_not_of(alphabet), std::string::npos) << key << iv;
        // Needs a generated IV length above 0 in every row: two empty strings would compare equal
        // and fail here.
        EXPECT_NE(key.substr(0, iv_length), iv);  // the IV is never a copy of the key's start
        if (HasPermissionBits()) {  // Linux only: Windows files have no permission bits
            EXPECT_EQ(Mode(dir / "k.key"), 0600u);
        }
    }
}

// Each key comes from a separate process started right after the last, so a generator seeded only
// from a coarse clock would show up as a repeat.
TEST(CommandLine, BackToBackKeysNeverRepeat) {
    TempDir dir;
    std::vector<std::string> keys;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(RunTool({"makekey", "des", "k" + std::to_string(i)}, dir.path()), Ok());
        keys.push_back(*ReadFile(dir / ("k" + std::to_string(i))));
    }
    // std::unique drops only neighbouring duplicates, so equal keys must first be sorted next to
    // each other. It returns the old end when it found none.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
}

TEST(CommandLine, CustomKeyTextsAreStoredByteForByte) {
    if (!ArgumentsAreBytes()) {
        GTEST_SKIP() << "Linux only: Windows arguments are Unicode text, not any bytes";
    }
    TempDir dir;
    // Ten bytes, within the RC4 range of 8 to 256, and not valid UTF-8, so any text conversion on
    // the way would change them. A hex escape runs on through following hex digits; here a 't' or
    // a blank ends each one.
    const std::string key = "\xe9t\xe9 \x80\xff key";  // inner blanks and high bytes stay
    ASSERT_EQ(RunTool({"makecustomkey", "rc4", "  " + key + "\t", " i v ", "k.key"}, dir.path()),
              Ok());
    // ReadFile's optional is compared directly, so a missing file fails the check without being
    // dereferenced.
    EXPECT_EQ(ReadFile(dir / "k.key"), key + "\r\ni v\r\nrc4\r\n");
}

TEST(CommandLine, FailuresLeaveAnExistingKeyFileUntouched) {
    const std::string key32(32, 'k');
    struct Case {
        std::string what;
        Args args;
        // Empty means the run gets no limit.
        std::optional<unsigned long> file_size_limit;  // bytes
        RunResult expected;
    };
    const Case cases[] = {
        // Refused before any file is opened.
        {"unknown cipher", {"makekey", "twofish", "k.key"}, {}, Line("Invalid cipher error", -4)},
        {"short key",
         {"makecustomkey", "aes", "short", "iv", "k.key"},
         {},
         Line("Key length error", -5)},
        {"empty IV", {"makecustomkey", "aes", key32, "", "k.key"}, {}, Line("IV length error", -5)},
        {"rc5 typed",
         {"makecustomkey", "rc5", "123456789", "iv", "k.key"},
         {},
         Line("Invalid cipher error", -4)},
        // Failing once the new file is open: a file size limit below the key file's size.
        {"makekey cut short",
         {"makekey", "rc4", "k.key"},
         100,
         StreamError("Error writing to stream", -1)},
        {"makecustomkey cut short",
         {"makecustomkey", "aes", key32, "iv", "k.key"},
         20,
         StreamError("Error writing to stream", -1)},
    };
    for (const Case& c : cases) {
        if (c.file_size_limit && !HasResourceLimits()) {
            continue;  // Linux only: a file size limit is a POSIX resource limit
        }
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "k.key", "precious");
        // Differs on purpose from the 0600 of a newly made key file, so a replaced file would show
        // in its mode as well as in its contents.
        std::filesystem::permissions(FsPath(dir / "k.key"), std::filesystem::perms(0640));
        RunOptions options;
        options.folder = dir.path();
        // In the makecustomkey case the 32-byte key alone exceeds the limit of 20, so the file
        // cannot be completed.
        options.file_size_limit = c.file_size_limit;
        EXPECT_EQ(RunTool(c.args, options), c.expected);
        EXPECT_EQ(ReadFile(dir / "k.key"), "precious");
        if (HasPermissionBits()) {  // Linux only: Windows files have no permission bits
            EXPECT_EQ(Mode(dir / "k.key"), 0640u);
        }
        // The partly written new file must be gone too, not only kept away from the old name.
        EXPECT_EQ(dir.Entries(), Names{"k.key"});
    }
}

TEST(CommandLine, AKeyFilePathThatIsAFolderIsAWriteError) {
    TempDir dir;
    std::filesystem::create_directory(FsPath(dir / "k.key"));
    EXPECT_EQ(RunTool({"makekey", "aes", "k.key"}, dir.path()),
              StreamError("Error writing to stream", -1));
    // The folder keeps its name, and the key that could not be put there leaves no other file
    // beside it.
    EXPECT_EQ(dir.Entries(), Names{"k.key"});
}

TEST(CommandLine, RelativePathsResolveAgainstTheLaunchFolder) {
    TempDir dir;
    // Needed although the path leaves it again: Linux looks up each part of "sub/../here.key", so
    // a missing "sub" would make the path fail.
    std::filesystem::create_directory(FsPath(dir / "sub"));
    ASSERT_EQ(RunTool({"makekey", "aes", "sub/../here.key"}, dir.path()), Ok());
    EXPECT_TRUE(Exists(dir / "here.key"));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(dir.Entries(), (Names{"here.key", "sub"}));
}

// A job's folder for the rows below: a plain file, a key file and the plain file encrypted with it.
struct JobFolder {
    TempDir dir;
    std::string plain = RandomBytes(3000);
    std::string key;
    std::string encrypted;

    JobFolder() {
        WriteFile(dir / "doc", plain);
        EXPECT_EQ(RunTool({"makekey", "aes", "k"}, dir.path()), Ok());
        EXPECT_EQ(RunTool({"encrypt", "doc", "doc.enc", "k"}, dir.path()), Ok());
        key = ReadFile(dir / "k").value_or("");
        encrypted = ReadFile(dir / "doc.enc").value_or("");
    }
    // The argument list of a run of the built program through the shell, which opens what
    // `redirections` asks for first.
    std::vector<std::string> ThroughTheShell(const std::string& arguments,
                                             const std::string& redirections) const {
        return {"sh", "-c", "exec \"$0\" " + arguments + " " + redirections, ToolArgv({})[0]};
    }
};

// One file is never two of a job's three: an output that is the key file (by its own name, a hard
// link or a symbolic link), or a stream or descriptor written as it is that is the input, is
// refused as an output that cannot be written, before a byte is written; the key file, the input
// and the folder stay exactly as they were. A regular output that is the input is replaced, as
// in-place encryption has always been.
TEST(CommandLine, OneFileIsNeverTwoOfAJobsThree) {
    const RunResult refused = StreamError("Error writing to stream", -1);
    struct Row {
        std::string what;
        Args args;                 // a run of the built program, unless `shell` is given
        std::string shell;         // ... else these arguments, with `redirections`, through sh
        std::string redirections;  //
        std::string stdout_to;     // standard output appended to this file of the folder
        bool refused = true;
        const char* linux_only = nullptr;
    };
    const char* const kDevStdout = "/dev/stdout names standard output on Linux only";
    const Row rows[] = {
        {"decrypt into the key file", {"decrypt", "doc.enc", "k", "k"}, "", "", "", true, nullptr},
        {"encrypt into the key file", {"encrypt", "doc", "k", "k"}, "", "", "", true, nullptr},
        {"a hard link to the key file",
         {"decrypt", "doc.enc", "hard", "k"},
         "",
         "",
         "",
         true,
         nullptr},
        {"a symbolic link to the key file",
         {"decrypt", "doc.enc", "sym", "k"},
         "",
         "",
         "",
         true,
         "a symbolic link on Windows needs a privilege that a test run does not hold"},
        {"standard output appended to the input",
         {"encrypt", "doc", "/dev/stdout", "k"},
         "",
         "",
         "doc",
         true,
         kDevStdout},
        {"standard output appended to the key file",
         {"decrypt", "doc.enc", "/dev/stdout", "k"},
         "",
         "",
         "k",
         true,
         kDevStdout},
        {"a descriptor the shell opened on the input, to read and write",
         {},
         "encrypt doc /dev/fd/3 k",
         "3<>doc",
         "",
         true,
         "the shell and /dev/fd are POSIX"},
        {"standard input and output one file, the shell's",
         {},
         "decrypt /dev/stdin /dev/stdout k",
         "<>doc.enc >&0",
         "",
         true,
         "the shell and /dev/stdin are POSIX"},
        {"in place, the input replaced",
         {"encrypt", "doc", "doc", "k"},
         "",
         "",
         "",
         false,
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.linux_only != nullptr && !OnLinux()) {
            continue;  // the reason is the row's
        }
        JobFolder job;
        std::filesystem::create_hard_link(FsPath(job.dir / "k"), FsPath(job.dir / "hard"));
        if (OnLinux()) {
            std::filesystem::create_symlink("k", FsPath(job.dir / "sym"));
        }
        const Names before = job.dir.Entries();
        RunOptions options;
        options.folder = job.dir.path();
        options.timeout_seconds = 20;  // a run that feeds on its own output never ends by itself
        if (!row.stdout_to.empty()) {
            options.output_file = job.dir / row.stdout_to;
        }
        const RunResult result =
            row.shell.empty()
                ? RunTool(row.args, options)
                : test::Run(job.ThroughTheShell(row.shell, row.redirections), options);
        EXPECT_EQ(job.dir.Entries(), before);
        EXPECT_EQ(ReadFile(job.dir / "k"), job.key);
        EXPECT_EQ(ReadFile(job.dir / "doc.enc"), job.encrypted);
        if (row.refused) {
            EXPECT_EQ(result, refused);
            EXPECT_EQ(ReadFile(job.dir / "doc"), job.plain);
        } else {
            EXPECT_EQ(result, Ok());
            EXPECT_EQ(ReadFile(job.dir / "doc")->size(), job.plain.size() + 8);
        }
    }
}

// The one message line never lands inside the data: where the output path names the file or pipe
// that standard output goes to, the line goes to standard error, with the same text and status;
// any other output path leaves it on standard output.
TEST(CommandLine, AMessageGoesToStandardErrorWhenTheOutputIsStandardOutput) {
    struct Row {
        std::string what;
        Args args;
        std::string stdout_to;  // standard output appended to this file of the folder; else a pipe
        RunResult expected;
        const char* linux_only;
    };
    const auto on_stderr = [](const std::string& text, int status) {
        return RunResult{Status(status), "", text + "\r\n"};
    };
    const char* const kDevStdout = "only POSIX paths name standard output";
    const Row rows[] = {
        {"/dev/stdout, a pipe",
         {"encrypt", "nothere", "/dev/stdout", "k"},
         "",
         on_stderr("infile: File not found", -1),
         kDevStdout},
        {"/dev/stdout, redirected to a file",
         {"encrypt", "nothere", "/dev/stdout", "k"},
         "x",
         on_stderr("infile: File not found", -1),
         kDevStdout},
        {"/proc/self/fd/1, a pipe",
         {"encrypt", "doc", "/proc/self/fd/1", "missing.key"},
         "",
         on_stderr("keyfile: File not found", -3),
         kDevStdout},
        {"the very file standard output is redirected to",
         {"encrypt", "nothere", "x", "k"},
         "x",
         on_stderr("infile: File not found", -1),
         nullptr},
        {"a wrong key, into that file",
         {"decrypt", "doc.enc", "x", "other.key"},
         "x",
         on_stderr("Encryption error", -2),
         nullptr},
        {"a link to it",
         {"decrypt", "doc", "link", "k"},
         "x",
         on_stderr("Encryption error", -2),
         "a symbolic link on Windows needs a privilege that a test run does not hold"},
        {"makekey's key file",
         {"makekey", "twofish", "x"},
         "x",
         on_stderr("Invalid cipher error", -4),
         nullptr},
        {"another file",
         {"encrypt", "nothere", "out", "k"},
         "",
         Line("infile: File not found", -1),
         nullptr},
        {"/dev/stderr",
         {"encrypt", "nothere", "/dev/stderr", "k"},
         "",
         Line("infile: File not found", -1),
         kDevStdout},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.linux_only != nullptr && !OnLinux()) {
            continue;  // the reason is the row's
        }
        JobFolder job;
        ASSERT_EQ(RunTool({"makekey", "aes", "other.key"}, job.dir.path()), Ok());
        WriteFile(job.dir / "x", "");
        if (OnLinux()) {
            std::filesystem::create_symlink("x", FsPath(job.dir / "link"));
        }
        RunOptions options;
        options.folder = job.dir.path();
        if (!row.stdout_to.empty()) {
            options.output_file = job.dir / row.stdout_to;
        }
        EXPECT_EQ(RunTool(row.args, options), row.expected);
        EXPECT_EQ(ReadFile(job.dir / "x"), "");
    }
}

// A wrong key with standard output as the output: the garbage that came out before the padding
// failed is the output's; the message is not.
TEST(CommandLine, AWrongKeysMessageStaysOutOfWhatWasDecryptedToStandardOutput) {
    LINUX_ONLY("only POSIX paths name standard output");
    JobFolder job;
    ASSERT_EQ(RunTool({"makekey", "aes", "other.key"}, job.dir.path()), Ok());
    RunOptions options;
    options.folder = job.dir.path();
    WriteFile(job.dir / "wrong.out", "");  // as a shell's > makes it
    options.output_file = job.dir / "wrong.out";
    EXPECT_EQ(RunTool({"decrypt", "doc.enc", "/dev/stdout", "other.key"}, options),
              (RunResult{Status(-2), "", "Encryption error\r\n"}));
    const std::optional<std::string> written = ReadFile(job.dir / "wrong.out");
    ASSERT_TRUE(written);
    const std::string message = "Encryption error";
    EXPECT_EQ(written->find(message), std::string::npos);
}

}  // namespace
}  // namespace quillock::test
