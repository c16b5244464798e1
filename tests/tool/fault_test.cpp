// Faults from outside: writes that fail midway, signals, a full file system, a file size limit,
// refused targets, odd paths, special output files and two runs racing for one output path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "endings.h"
#include "handles.h"
#include "platform/file.h"
#include "runs.h"
#include "special_files.h"
#include "support.h"

namespace quillock::test {
namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

const RunResult kWriteError = StreamError("Error writing to stream", -1);

struct WriteFault {
    std::string what;
    std::vector<std::string> args;
    std::string target;  // the path that must stay as it was
};

TEST(Faults, AWriteThatFailsMidwayChangesNothing) {
    LINUX_ONLY("the write is made to fail with a file size limit, a POSIX resource limit");
    const WriteFault faults[] = {
        {"encrypt", {"encrypt", "plain", "out", "k"}, "out"},
        {"decrypt", {"decrypt", "cipher", "out", "k"}, "out"},
        {"encrypt in place", {"encrypt", "plain", "plain", "k"}, "plain"},
        {"makekey", {"makekey", "rc4", "out"}, "out"},
        {"makecustomkey", {"makecustomkey", "rc4", std::string(256, 'k'), "iv", "out"}, "out"},
    };
    for (const WriteFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        TempDir dir;
        ASSERT_EQ(RunTool({"makekey", "aes", "k"}, dir.path()), Ok());
        WriteFile(dir / "plain", RandomBytes(300 * 1024));
        ASSERT_EQ(RunTool({"encrypt", "plain", "cipher", "k"}, dir.path()), Ok());
        WriteFile(dir / "out", "old bytes");
        fs::permissions(FsPath(dir / "out"), fs::perms(0640));
        fs::permissions(FsPath(dir / "plain"), fs::perms(0604));
        const Names before = dir.Entries();
        const std::string old_bytes = *ReadFile(dir / fault.target);
        const mode_t old_mode = Mode(dir / fault.target);

        RunOptions options;
        options.folder = dir.path();
        options.file_size_limit = 100;  // bytes: smaller than every output here
        EXPECT_EQ(RunTool(fault.args, options), kWriteError);
        EXPECT_EQ(ReadFile(dir / fault.target), old_bytes);
        EXPECT_EQ(Mode(dir / fault.target), old_mode);
        EXPECT_EQ(dir.Entries(), before);  // no temporary file left
    }
}

// ---- The fault table: each row a run disturbed from outside, and what must hold afterwards.

// Every row starts in a folder holding "k" (an RC4 key file), "plain" (100 KiB), "big" (a 400 MiB
// sparse file: slow enough to be caught midway) and "out", which holds "old bytes".
const Names kStart = {"big", "k", "out", "plain"};
// Stand for the bytes of "plain", and for "plain" encrypted, in expected contents and output.
const std::string kPlain = "<the plain>";
const std::string kEncrypted = "<the encrypted plain>";

enum class Disturbance {
    kNone,
    kSignal,          // `signal` once the run has written 1 MiB
    kFileSizeLimit,   // RLIMIT_FSIZE of 100 bytes, SIGXFSZ left as the program sets it
    kFullFileSystem,  // the run works in "small", a 64 KiB tmpfs mounted there
    kUnprivileged,    // run as nobody; the folder and its files are handed to nobody
    kStdoutAppended,  // standard output appended to "log", which holds "earlier\n"
};

struct FaultRow {
    std::string name;
    std::vector<std::string> args;
    Disturbance disturbance = Disturbance::kNone;
    int signal = 0;
    std::function<void(const TempDir&)> arrange;  // the row's own set-up; may be empty
    int status = 0;
    std::string err;  // standard error
    std::string out;  // standard output (kEncrypted: the encrypted plain)
    Names after;      // the whole tree afterwards, hidden names included
    std::vector<std::pair<std::string, std::string>> contents;  // file -> bytes afterwards
    std::string linux_only;  // why the row holds on Linux only; empty: on Windows too
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

// Makes a link (symbolic or hard) in the row's folder.
std::function<void(const TempDir&)> Link(bool symbolic, const std::string& to,
                                         const std::string& name) {
    return [=](const TempDir& dir) {
        std::error_code error;
        if (symbolic) {
            fs::create_symlink(FsPath(to), FsPath(dir / name), error);
        } else {
            fs::create_hard_link(FsPath(dir / to), FsPath(dir / name), error);
        }
        EXPECT_FALSE(error) << error.message();
    };
}

// Changes the permission bits of a file in the row's folder ("" for the folder itself).
std::function<void(const TempDir&)> Chmod(const std::string& name, mode_t mode) {
    return [=](const TempDir& dir) {
        std::error_code error;
        fs::permissions(FsPath(name.empty() ? dir.path() : dir / name), fs::perms(mode), error);
        EXPECT_FALSE(error) << error.message();
    };
}

Names With(Names names, const Names& more) {
    names.insert(names.end(), more.begin(), more.end());
    std::sort(names.begin(), names.end());
    return names;
}

// A run that fails with "Error writing to stream", status -1, and leaves "out" as it was.
FaultRow WriteFailure(std::string name, std::vector<std::string> args, Disturbance disturbance,
                      std::function<void(const TempDir&)> arrange = {}, const Names& more = {}) {
    return {std::move(name),
            std::move(args),
            disturbance,
            0,
            std::move(arrange),
            kWriteError.status,
            kWriteError.err,
            "",
            With(kStart, more),
            {{"out", "old bytes"}},
            ""};
}

// A run ended by a signal midway: "out" stays as it was, and nothing is left beside it.
FaultRow EndedBy(const std::string& signal_name, const std::string& command) {
    const int number = SignalNumber(signal_name);
    return {signal_name + "Mid" + (command == "encrypt" ? "Encrypt" : "Decrypt"),
            {command, "big", "out", "k"},
            Disturbance::kSignal,
            number,
            {},
            128 + number,
            "",
            "",
            kStart,
            {{"out", "old bytes"}},
            "POSIX signals (windows_test kills a run, windows_interrupt_test.sh interrupts one)"};
}

// A run that succeeds; standard output, more names in the folder and their contents as given.
FaultRow Success(std::string name, std::vector<std::string> args, Disturbance disturbance,
                 std::function<void(const TempDir&)> arrange, std::string out, const Names& more,
                 std::vector<std::pair<std::string, std::string>> contents) {
    contents.emplace_back("out", "old bytes");
    return {std::move(name), std::move(args),    disturbance,         0, std::move(arrange), 0, "",
            std::move(out),  With(kStart, more), std::move(contents), ""};
}

std::vector<FaultRow> FaultRows() {
    std::vector<FaultRow> rows;
    for (const char* name : {"SIGKILL", "SIGQUIT", "SIGUSR1", "SIGTERM", "SIGINT", "SIGHUP",
                             "SIGUSR2", "SIGALRM", "SIGXCPU"}) {
        rows.push_back(EndedBy(name, "encrypt"));
    }
    rows.push_back(EndedBy("SIGKILL", "decrypt"));  // no plaintext may stay behind

    const Disturbance none = Disturbance::kNone;
    const Disturbance unprivileged = Disturbance::kUnprivileged;
    const std::vector<std::string> encrypt = {"encrypt", "plain", "out", "k"};
    rows.push_back(WriteFailure("FileSizeLimit", encrypt, Disturbance::kFileSizeLimit));
    rows.push_back(WriteFailure("ReadOnlyOutput", encrypt, unprivileged, Chmod("out", 0444)));
    rows.push_back(WriteFailure("ReadOnlyKeyFile", {"makekey", "aes", "out"}, unprivileged,
                                Chmod("out", 0400)));
    rows.push_back(
        WriteFailure("WritableOutputInAFolderThatIsNot", encrypt, unprivileged, Chmod("", 0555)));
    rows.push_back(WriteFailure("SymlinkLoop", {"encrypt", "plain", "loop", "k"}, none,
                                Link(true, "loop", "loop"), {"loop"}));
    rows.push_back(WriteFailure("DanglingLinkThatCannotBeCreated",
                                {"encrypt", "plain", "link", "k"}, none,
                                Link(true, "missing/out", "link"), {"link"}));
    rows.push_back(
        WriteFailure("DevZeroToDevFull", {"encrypt", "/dev/zero", "/dev/full", "k"}, none));
    FaultRow full = WriteFailure("FullFileSystem", {"encrypt", "../plain", "out", "../k"},
                                 Disturbance::kFullFileSystem);
    full.after = {"out"};  // the tree of the small file system
    rows.push_back(full);

    // No read access: the input, the key file.
    const RunResult read_error = StreamError("Error reading from stream", -1);
    const RunResult key_file_error = Line("Key file error", -3);
    const std::pair<std::string, std::string> out_kept = {"out", "old bytes"};
    rows.push_back({"InputWithoutReadAccess",
                    encrypt,
                    unprivileged,
                    0,
                    Chmod("plain", 0200),
                    read_error.status,
                    read_error.err,
                    "",
                    kStart,
                    {out_kept, {"plain", kPlain}},
                    ""});
    rows.push_back({"KeyFileWithoutReadAccess",
                    {"decrypt", "plain", "out", "k"},
                    unprivileged,
                    0,
                    Chmod("k", 0200),
                    key_file_error.status,
                    "",
                    key_file_error.out,
                    kStart,
                    {out_kept},
                    ""});
    // No permission: a read-only input encrypted in place, new files in a folder that is not
    // writable, an output in a folder that cannot be searched.
    FaultRow in_place =
        WriteFailure("ReadOnlyInputEncryptedInPlace", {"encrypt", "plain", "plain", "k"},
                     unprivileged, Chmod("plain", 0444));
    in_place.contents.emplace_back("plain", kPlain);
    rows.push_back(in_place);
    rows.push_back(WriteFailure("NewOutputInAFolderWithoutWriteAccess",
                                {"encrypt", "plain", "new", "k"}, unprivileged, Chmod("", 0555)));
    rows.push_back(WriteFailure("NewKeyFileInAFolderWithoutWriteAccess",
                                {"makekey", "aes", "new.key"}, unprivileged, Chmod("", 0555)));
    FaultRow unsearchable = WriteFailure("OutputInAFolderWithoutSearchAccess",
                                         {"encrypt", "plain", "sub/out", "k"}, unprivileged,
                                         [](const TempDir& dir) {
                                             fs::create_directory(FsPath(dir / "sub"));
                                             WriteFile(dir / "sub/out", "old bytes");
                                             fs::permissions(FsPath(dir / "sub"), fs::perms(0600));
                                         },
                                         {"sub/", "sub/out"});
    unsearchable.contents.emplace_back("sub/out", "old bytes");
    rows.push_back(unsearchable);

    const std::vector<std::string> to_stdout = {"encrypt", "plain", "/dev/stdout", "k"};
    rows.push_back(Success("HardLinkedOutputIsReplacedThroughTheFolder",
                           {"encrypt", "plain", "twin", "k"}, none, Link(false, "out", "twin"), "",
                           {"twin"}, {{"twin", kEncrypted}}));
    rows.push_back(Success("StdoutIntoAPipe", to_stdout, none, {}, kEncrypted, {}, {}));
    rows.push_back(Success("StdoutAppendedToAFile", to_stdout, Disturbance::kStdoutAppended, {}, "",
                           {"log"}, {{"log", "earlier\n" + kEncrypted}}));
    // The output path, 4090 bytes long, is filled in when its folders are made.
    rows.push_back(
        Success("PathOf4090Bytes", {"encrypt", "plain", "<long>", "k"}, none, {}, "", {}, {}));

    // What makes the other rows hold on Linux only.
    const std::pair<const char*, const char*> reasons[] = {
        {"FileSizeLimit", "a file size limit is a POSIX resource limit"},
        {"Symlink", "a symbolic link on Windows needs a privilege that a test run does not hold"},
        {"DanglingLink", "a symbolic link on Windows needs a privilege a test run does not hold"},
        {"DevZeroToDevFull", "/dev/zero and /dev/full are Linux devices"},
        {"FullFileSystem", "a small file system is a tmpfs mounted for the row"},
        {"StdoutIntoAPipe", "/dev/stdout names standard output on Linux only"},
        {"StdoutAppendedToAFile", "/dev/stdout names standard output on Linux only"},
        {"PathOf4090Bytes", "a path past 260 characters is another matter on Windows"},
    };
    for (FaultRow& row : rows) {
        for (const auto& [prefix, reason] : reasons) {
            if (row.name.starts_with(prefix)) {
                row.linux_only = reason;
            }
        }
        // A file without write permission is a read-only file on Windows too (the read-only
        // mark that std::filesystem sets there): those rows hold for any user.
        const bool read_only_file = row.name == "ReadOnlyOutput" || row.name == "ReadOnlyKeyFile" ||
                                    row.name == "ReadOnlyInputEncryptedInPlace";
        if (row.disturbance == Disturbance::kUnprivileged && !read_only_file) {
            row.linux_only =
                "Windows files have no bit that denies reading, and a folder's read-only mark "
                "does not stop writes in it";
        }
    }
    return rows;
}

class FaultTable : public ::testing::TestWithParam<FaultRow> {
  protected:
    static void SetUpTestSuite() {
        plain_ = new std::string(RandomBytes(100 * 1024));
        TempDir dir;
        WriteFile(dir / "plain", *plain_);
        ASSERT_EQ(RunTool({"makecustomkey", "rc4", kKey, "iv", "k"}, dir.path()), Ok());
        ASSERT_EQ(RunTool({"encrypt", "plain", "enc", "k"}, dir.path()), Ok());
        encrypted_ = new std::string(*ReadFile(dir / "enc"));
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete encrypted_;
    }
    static std::string Expanded(const std::string& text) {
        for (const auto& [stand_in, bytes] :
             {std::pair{&kEncrypted, encrypted_}, {&kPlain, plain_}}) {
            const std::size_t at = text.find(*stand_in);
            if (at != std::string::npos) {
                return text.substr(0, at) + *bytes;
            }
        }
        return text;
    }

    static constexpr const char* kKey = "a fixed RC4 key text";
    static std::string* plain_;
    static std::string* encrypted_;
};

std::string* FaultTable::plain_ = nullptr;
std::string* FaultTable::encrypted_ = nullptr;

TEST_P(FaultTable, TheRunEndsAsItMustAndLeavesOnlyWhatItShould) {
    FaultRow row = GetParam();
    if (!row.linux_only.empty()) {
        LINUX_ONLY(row.linux_only);
    }
    TempDir dir;
    ASSERT_EQ(RunTool({"makecustomkey", "rc4", kKey, "iv", "k"}, dir.path()), Ok());
    WriteFile(dir / "plain", *plain_);
    WriteFile(dir / "out", "old bytes");
    WriteFile(dir / "big", "");
    fs::resize_file(FsPath(dir / "big"), 400L << 20);
    const bool long_path = row.args[2] == "<long>";
    if (long_path) {
        Names tree;
        std::tie(row.args[2], tree) = MakeLongPath(dir.path(), 4090);
        row.after.insert(row.after.end(), tree.begin(), tree.end());
        std::sort(row.after.begin(), row.after.end());
        row.contents.emplace_back(row.args[2], kEncrypted);
    }
    if (row.arrange) {
        row.arrange(dir);
    }

    RunOptions options;
    options.folder = dir.path();
    options.timeout_seconds = 60;
    std::string checked = dir.path();  // the folder whose tree is checked
    bool mounted = false;
    switch (row.disturbance) {
        case Disturbance::kFileSizeLimit:
            options.file_size_limit = 100;  // bytes: smaller than every output here
            break;
        case Disturbance::kFullFileSystem:
            checked = dir / "small";
            if (std::string why; !MountSmallFileSystem(checked, &why)) {
                GTEST_SKIP() << "cannot mount a small tmpfs here: " << why;
            }
            mounted = true;
            WriteFile(checked + "/out", "old bytes");
            options.folder = checked;
            break;
        case Disturbance::kUnprivileged:
            if (!HasPermissionBits()) {
                break;  // Windows: the read-only mark refuses the write for every user
            }
            // Root passes every permission check: the run goes to nobody, and the files with it.
            // Anyone else runs as themselves, owning the files already.
            ASSERT_TRUE(HandToNobody(dir.path()));
            options.unprivileged = true;
            break;
        case Disturbance::kStdoutAppended:
            WriteFile(dir / "log", "earlier\n");
            options.output_file = dir / "log";
            break;
        case Disturbance::kNone:
        case Disturbance::kSignal:
            break;
    }

    RunResult run;
    if (row.disturbance == Disturbance::kSignal) {
        bool caught = false;
        run.status = RunToolSignalledMidway(row.args, dir.path(), row.signal, &caught);
        run.out = run.err = "";
        EXPECT_TRUE(caught) << "the run ended before it could be caught";
    } else {
        run = RunTool(row.args, options);
    }
    EXPECT_EQ(run, (RunResult{row.status, Expanded(row.out), row.err}));

    EXPECT_EQ(Tree(checked), row.after);
    for (const auto& [name, bytes] : row.contents) {
        EXPECT_EQ(ReadAt(checked, name), Expanded(bytes)) << name.substr(0, 40);
    }
    if (mounted) {
        Unmount(checked);
    }
    if (long_path) {
        // Deeper than a path can name: the folder's own clean-up cannot reach it, rm can.
        test::Run({"rm", "-rf", dir.path()}, {});
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(FaultRows()),
                         [](const auto& info) { return info.param.name; });

TEST(Faults, SpecialOutputsAreWrittenThrough) {
    LINUX_ONLY("/dev/null, symbolic links and FIFOs are Linux's (windows_test writes to NUL)");
    TempDir dir;
    ASSERT_EQ(RunTool({"makekey", "rc4", "k"}, dir.path()), Ok());
    const std::string plain = RandomBytes(100000);
    WriteFile(dir / "plain", plain);
    ASSERT_EQ(RunTool({"encrypt", "plain", "expected", "k"}, dir.path()), Ok());
    const std::string expected = *ReadFile(dir / "expected");

    EXPECT_EQ(RunTool({"encrypt", "plain", "/dev/null", "k"}, dir.path()), Ok());

    // A symbolic link: the file it points to is replaced, the link stays a link.
    WriteFile(dir / "target", "old");
    fs::create_symlink("target", FsPath(dir / "link"));
    EXPECT_EQ(RunTool({"encrypt", "plain", "link", "k"}, dir.path()), Ok());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(FsPath(dir / "link"))));
    EXPECT_EQ(ReadFile(dir / "target"), expected);

    // A FIFO read by the test.
    ASSERT_TRUE(MakeFifo(dir / "fifo"));
    std::string received;
    std::thread reader([&] {
        const platform::File fifo = platform::OpenForReading(dir / "fifo");
        char buffer[4096];
        long long got;
        while ((got = platform::ReadSome(fifo.get(), buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
    });
    EXPECT_EQ(RunTool({"encrypt", "plain", "fifo", "k"}, dir.path()), Ok());
    reader.join();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(dir.Entries(), (Names{"expected", "fifo", "k", "link", "plain", "target"}));
}

// Runs `body` in a folder on an exFAT image (see MountExfat); skips where it cannot be mounted.
void OnExfat(const std::function<void(const std::string&)>& body) {
    TempDir dir;
    const std::string mounted = dir / "exfat";
    if (std::string why; !MountExfat(mounted, &why)) {
        GTEST_SKIP() << "cannot mount an exFAT image here: " << why;
    }
    body(mounted);
    UnmountExfat(mounted);
}

// Two runs that write the same output at the same moment, 50 times: both succeed, and the output
// is one of their results, whole. Each removes the stale temporaries of the target first, never
// the other's live one.
void RaceRuns(const std::string& folder) {
    WriteFile(folder + "/plain", RandomBytes(1 << 20));
    ASSERT_EQ(RunTool({"makekey", "aes", "k1"}, folder), Ok());
    ASSERT_EQ(RunTool({"makekey", "aes", "k2"}, folder), Ok());
    ASSERT_EQ(RunTool({"encrypt", "plain", "r1", "k1"}, folder), Ok());
    ASSERT_EQ(RunTool({"encrypt", "plain", "r2", "k2"}, folder), Ok());
    const std::string r1 = *ReadFile(folder + "/r1");
    const std::string r2 = *ReadFile(folder + "/r2");
    ASSERT_NE(r1, r2);
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(
            RunToolsTogether({{"encrypt", "plain", "out", "k1"}, {"encrypt", "plain", "out", "k2"}},
                             folder),
            (std::vector<int>{0, 0}))
            << "round " << round;
        const std::string out = *ReadFile(folder + "/out");
        ASSERT_TRUE(out == r1 || out == r2) << "round " << round;
    }
    EXPECT_EQ(Tree(folder), (Names{"k1", "k2", "out", "plain", "r1", "r2"}));
}

TEST(Faults, RacingRunsLeaveOneWholeResult) {
    TempDir dir;
    RaceRuns(dir.path());
}

// The same where both runs write hidden named temporaries (see MountExfat).
TEST(Faults, RacingRunsOnAFileSystemWithoutUnnamedFilesLeaveOneWholeResult) {
    LINUX_ONLY("loop devices and FUSE are Linux's");
    OnExfat([](const std::string& folder) { RaceRuns(folder); });
}

// Runs killed outright (SIGKILL, which no program can catch) at random moments while they replace
// an existing file in `folder`: the target is always whole, the old file or the new one, and
// nothing else is ever left in the folder, neither the new file nor the old one under another
// name.
void KillRunsAtRandomMoments(const std::string& folder, std::uint32_t seed) {
    struct Replacement {
        std::vector<std::string> args;
        std::string target;
        int kills;
    };
    const Replacement replacements[] = {
        {{"makekey", "aes", "old.key"}, "old.key", 200},
        {{"encrypt", "plain", "out", "k"}, "out", 150},
    };
    ASSERT_TRUE(AdoptOrphans());
    std::mt19937 moments(seed);
    ASSERT_EQ(RunTool({"makekey", "rc4", "k"}, folder), Ok());
    WriteFile(folder + "/plain", RandomBytes(64 * 1024));
    ASSERT_EQ(RunTool({"encrypt", "plain", "out", "k"}, folder), Ok());
    const std::string encrypted = *ReadFile(folder + "/out");
    const std::string old_bytes = "old key\r\niv\r\naes_256_cbc\r\n";
    WriteFile(folder + "/old.key", old_bytes);
    const Names names = Tree(folder);
    for (const Replacement& replacement : replacements) {
        SCOPED_TRACE(replacement.args[0]);
        const std::string target = folder + "/" + replacement.target;
        // How long one run takes here, so that the kills land all over it, its end included.
        const auto began = std::chrono::steady_clock::now();
        ASSERT_EQ(RunTool(replacement.args, folder), Ok());
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - began);
        std::uniform_int_distribution<long> moment(0, took.count() * 11 / 10);
        int whole_new = 0;
        for (int kill = 0; kill < replacement.kills; ++kill) {
            WriteFile(target, old_bytes);
            // A replacement under way when the run was killed may go on to its end in a process of
            // its own, and a hidden temporary file's guard removes it after the run: this test
            // adopts both, and the folder is judged once every one has ended.
            RunToolKilledAfter(replacement.args, folder,
                               std::chrono::microseconds(moment(moments)));
            ASSERT_EQ(Tree(folder), names) << "kill " << kill;
            const std::string now = *ReadFile(target);
            const bool new_key = replacement.args[0] == "makekey" && now.size() == 65 &&
                                 now.ends_with("\r\naes_256_cbc\r\n");
            ASSERT_TRUE(now == old_bytes || now == encrypted || new_key) << "kill " << kill;
            whole_new += now != old_bytes ? 1 : 0;
        }
        // The kills came before, during and after the replacement.
        EXPECT_GT(whole_new, 0);
        EXPECT_LT(whole_new, replacement.kills);
    }
}

TEST(Faults, KillsAtAnyMomentLeaveTheTargetWholeAndNothingBeside) {
    LINUX_ONLY(
        "on Windows a kill between unmarking the temporary file for deletion and naming it leaves "
        "the file behind, for the next run to remove (StaleTemporariesGoWithTheNextRun)");
    TempDir dir;
    KillRunsAtRandomMoments(dir.path(), 20261214);
}

// The same on a file system without unnamed temporary files: every run writes a hidden named one,
// which its guard process removes when the run is killed before the naming.
TEST(Faults, KillsOnAFileSystemWithoutUnnamedFilesLeaveNothingBeside) {
    LINUX_ONLY("loop devices and FUSE are Linux's");
    OnExfat([](const std::string& folder) { KillRunsAtRandomMoments(folder, 20270102); });
}

// A hidden temporary of this program's naming for the target, left by a power cut or a kill, is
// removed by the next run that writes the target; names of any other form (the form of earlier
// releases, ".out.abcdefghij.tmp", included: a person may well name a draft so), and other
// targets' temporaries, stay.
TEST(Faults, StaleTemporariesGoWithTheNextRun) {
    TempDir dir;
    ASSERT_EQ(RunTool({"makekey", "rc4", "k"}, dir.path()), Ok());
    WriteFile(dir / "plain", "plain text");
    const Names stale = {".out.quillock-abcdefghij.tmp", ".out.quillock-0123456789.tmp"};
    const Names kept = {
        ".out.quillock-abcdefghi.tmp",
        ".out.quillock-abcdefghijk.tmp",
        ".out.quillock-abcdefghij.tmp.1",
        "out.quillock-abcdefghij.tmp",
        ".out.quillock-abcdefghij.bak",
        ".outs.quillock-abcdefghij.tmp",
        ".ou.quillock-abcdefghij.tmp",
        ".other.quillock-abcdefghij.tmp",
        ".out.quillock-abcde-ghij.tmp",
        ".out.quillockabcdefghij.tmp",
        ".out.abcdefghij.tmp",
        ".out.draft00001.tmp",
    };
    for (const Names& names : {stale, kept}) {
        for (const std::string& name : names) {
            WriteFile(dir / name, "left");
        }
    }
    fs::create_directory(
        FsPath(dir / ".out.quillock-folder0000.tmp"));  // a folder is never removed
    EXPECT_EQ(RunTool({"encrypt", "plain", "out", "k"}, dir.path()), Ok());
    Names after = kept;
    after.insert(after.end(), {".out.quillock-folder0000.tmp", "k", "out", "plain"});
    std::sort(after.begin(), after.end());
    EXPECT_EQ(dir.Entries(), after);
    for (const std::string& name : kept) {
        EXPECT_EQ(ReadFile(dir / name), "left") << name;
    }
}

}  // namespace
}  // namespace quillock::test
