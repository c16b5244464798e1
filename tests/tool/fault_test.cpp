// Faults from outside: writes that fail midway, signals, a full file system, a file size limit,
// refused targets, odd paths, special output files and two runs racing for one output path.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support.h"

namespace quillock::test {
namespace {

using Names = std::vector<std::string>;

const RunResult kWriteError = StreamError("Error writing to stream", -1);

struct WriteFault {
    std::string what;
    std::vector<std::string> args;
    std::string target;  // the path that must stay as it was
};

TEST(Faults, AWriteThatFailsMidwayChangesNothing) {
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
        ::chmod((dir / "out").c_str(), 0640);
        ::chmod((dir / "plain").c_str(), 0604);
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
// Stands for the encrypted "plain" in expected contents and output.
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
};

void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

// A folder descriptor for a relative path of any length, walked one component at a time.
int OpenFolderAt(int folder, const std::string& relative) {
    int fd = ::dup(folder);
    std::size_t begin = 0;
    while (fd >= 0 && begin < relative.size()) {
        std::size_t end = relative.find('/', begin);
        end = end == std::string::npos ? relative.size() : end;
        const int next = ::openat(fd, relative.substr(begin, end - begin).c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        begin = end + 1;
    }
    return fd;
}

// Every name under a folder, sub-folders as "name/" followed by their contents as "name/...".
Names Tree(int folder, const std::string& prefix = "") {
    Names names;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr) {
        return {"<unreadable>"};
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode)) {
            names.push_back(prefix + name + "/");
            const int sub = ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY);
            const Names inner = Tree(sub, prefix + name + "/");
            ::close(sub);
            names.insert(names.end(), inner.begin(), inner.end());
        } else {
            names.push_back(prefix + name);
        }
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ReadAt(const std::string& root, const std::string& relative) {
    const std::size_t slash = relative.rfind('/');
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int folder =
        slash == std::string::npos ? ::dup(top) : OpenFolderAt(top, relative.substr(0, slash));
    ::close(top);
    const int fd = ::openat(folder, relative.substr(slash + 1).c_str(), O_RDONLY | O_CLOEXEC);
    ::close(folder);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// A relative output path of exactly `length` bytes, through folders of 200-byte names, with the
// folders made; and the names the tree then shows for it.
std::pair<std::string, Names> LongPath(const std::string& root, std::size_t length) {
    std::string path;
    Names tree;
    const int top = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int folder = ::dup(top);
    while (length - path.size() > 201 + 4) {
        const std::string name(std::min<std::size_t>(200, length - path.size() - 1 - 4), 'd');
        ::mkdirat(folder, name.c_str(), 0700);
        const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = next;
        path += name + "/";
        tree.push_back(path);
    }
    ::close(folder);
    ::close(top);
    path += std::string(length - path.size(), 'o');
    tree.push_back(path);
    return {path, tree};
}

std::vector<FaultRow> FaultRows() {
    const RunResult write_error = kWriteError;
    const auto with = [](Names names, const Names& more) {
        names.insert(names.end(), more.begin(), more.end());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::pair<std::string, std::string> out_kept = {"out", "old bytes"};
    std::vector<FaultRow> rows;
    const std::pair<const char*, int> signals[] = {
        {"SIGKILL", SIGKILL}, {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},   {"SIGHUP", SIGHUP},
        {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM}, {"SIGXCPU", SIGXCPU},
    };
    for (const auto& [name, number] : signals) {
        rows.push_back({std::string(name) + "MidEncrypt",
                        {"encrypt", "big", "out", "k"},
                        Disturbance::kSignal,
                        number,
                        {},
                        128 + number,
                        "",
                        "",
                        kStart,
                        {out_kept}});
    }
    rows.push_back({"SIGKILLMidDecrypt",
                    {"decrypt", "big", "out", "k"},
                    Disturbance::kSignal,
                    SIGKILL,
                    {},
                    128 + SIGKILL,
                    "",
                    "",
                    kStart,
                    {out_kept}});
    rows.push_back({"FileSizeLimit",
                    {"encrypt", "plain", "out", "k"},
                    Disturbance::kFileSizeLimit,
                    0,
                    {},
                    write_error.status,
                    write_error.err,
                    "",
                    kStart,
                    {out_kept}});
    rows.push_back({"FullFileSystem",
                    {"encrypt", "../plain", "out", "../k"},
                    Disturbance::kFullFileSystem,
                    0,
                    {},
                    write_error.status,
                    write_error.err,
                    "",
                    {"out"},
                    {out_kept}});
    rows.push_back({"ReadOnlyOutput",
                    {"encrypt", "plain", "out", "k"},
                    Disturbance::kUnprivileged,
                    0,
                    [](const TempDir& dir) { ::chmod((dir / "out").c_str(), 0444); },
                    write_error.status,
                    write_error.err,
                    "",
                    kStart,
                    {out_kept}});
    rows.push_back({"ReadOnlyKeyFile",
                    {"makekey", "aes", "out"},
                    Disturbance::kUnprivileged,
                    0,
                    [](const TempDir& dir) { ::chmod((dir / "out").c_str(), 0400); },
                    write_error.status,
                    write_error.err,
                    "",
                    kStart,
                    {out_kept}});
    rows.push_back({"WritableOutputInAFolderThatIsNot",
                    {"encrypt", "plain", "out", "k"},
                    Disturbance::kUnprivileged,
                    0,
                    [](const TempDir& dir) { ::chmod(dir.path().c_str(), 0555); },
                    write_error.status,
                    write_error.err,
                    "",
                    kStart,
                    {out_kept}});
    rows.push_back({"HardLinkedOutputIsReplacedThroughTheFolder",
                    {"encrypt", "plain", "out", "k"},
                    Disturbance::kNone,
                    0,
                    [](const TempDir& dir) {
                        EXPECT_EQ(::link((dir / "out").c_str(), (dir / "twin").c_str()), 0);
                    },
                    0,
                    "",
                    "",
                    with(kStart, {"twin"}),
                    {{"out", kEncrypted}, {"twin", "old bytes"}}});
    rows.push_back(
        {"SymlinkLoop",
         {"encrypt", "plain", "loop", "k"},
         Disturbance::kNone,
         0,
         [](const TempDir& dir) { EXPECT_EQ(::symlink("loop", (dir / "loop").c_str()), 0); },
         write_error.status,
         write_error.err,
         "",
         with(kStart, {"loop"}),
         {out_kept}});
    rows.push_back(
        {"DanglingLinkThatCannotBeCreated",
         {"encrypt", "plain", "link", "k"},
         Disturbance::kNone,
         0,
         [](const TempDir& dir) { EXPECT_EQ(::symlink("missing/out", (dir / "link").c_str()), 0); },
         write_error.status,
         write_error.err,
         "",
         with(kStart, {"link"}),
         {out_kept}});
    rows.push_back({"StdoutIntoAPipe",
                    {"encrypt", "plain", "/dev/stdout", "k"},
                    Disturbance::kNone,
                    0,
                    {},
                    0,
                    "",
                    kEncrypted,
                    kStart,
                    {out_kept}});
    rows.push_back({"StdoutAppendedToAFile",
                    {"encrypt", "plain", "/dev/stdout", "k"},
                    Disturbance::kStdoutAppended,
                    0,
                    {},
                    0,
                    "",
                    "",
                    with(kStart, {"log"}),
                    {out_kept, {"log", "earlier\n" + kEncrypted}}});
    rows.push_back({"DevZeroToDevFull",
                    {"encrypt", "/dev/zero", "/dev/full", "k"},
                    Disturbance::kNone,
                    0,
                    {},
                    write_error.status,
                    write_error.err,
                    "",
                    kStart,
                    {out_kept}});
    // The output path, 4090 bytes long, is filled in when the folders are made.
    rows.push_back({"PathOf4090Bytes",
                    {"encrypt", "plain", "<long>", "k"},
                    Disturbance::kNone,
                    0,
                    {},
                    0,
                    "",
                    "",
                    kStart,
                    {out_kept}});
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
        const std::size_t at = text.find(kEncrypted);
        return at == std::string::npos ? text : text.substr(0, at) + *encrypted_;
    }

    static constexpr const char* kKey = "a fixed RC4 key text";
    static std::string* plain_;
    static std::string* encrypted_;
};

std::string* FaultTable::plain_ = nullptr;
std::string* FaultTable::encrypted_ = nullptr;

TEST_P(FaultTable, TheRunEndsAsItMustAndLeavesOnlyWhatItShould) {
    FaultRow row = GetParam();
    TempDir dir;
    ASSERT_EQ(RunTool({"makecustomkey", "rc4", kKey, "iv", "k"}, dir.path()), Ok());
    WriteFile(dir / "plain", *plain_);
    WriteFile(dir / "out", "old bytes");
    {
        const int fd = ::open((dir / "big").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_EQ(::ftruncate(fd, 400L << 20), 0);
        ::close(fd);
    }
    const bool long_path = row.args[2] == "<long>";
    if (long_path) {
        Names tree;
        std::tie(row.args[2], tree) = LongPath(dir.path(), 4090);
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
            ::mkdir(checked.c_str(), 0700);
            if (::mount("tmpfs", checked.c_str(), "tmpfs", 0, "size=64k") != 0) {
                GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
            }
            mounted = true;
            WriteFile(checked + "/out", "old bytes");
            options.folder = checked;
            break;
        case Disturbance::kUnprivileged:
            for (const std::string& name : dir.Entries()) {
                ASSERT_EQ(::lchown((dir / name).c_str(), NobodyUid(), NobodyGid()), 0);
            }
            ASSERT_EQ(::chown(dir.path().c_str(), NobodyUid(), NobodyGid()), 0);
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
        const pid_t pid = SpawnTool(row.args, dir.path());
        bool caught = false;
        for (int i = 0; i < 10000 && !caught; ++i) {
            caught = WrittenBytes(pid) > (1 << 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(pid, row.signal);
        run.status = Wait(pid);
        run.out = run.err = "";
        EXPECT_TRUE(caught) << "the run ended before it could be caught";
    } else {
        run = RunTool(row.args, options);
    }
    EXPECT_EQ(run, (RunResult{row.status, Expanded(row.out), row.err}));

    const int root = ::open(checked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(Tree(root), row.after);
    ::close(root);
    for (const auto& [name, bytes] : row.contents) {
        EXPECT_EQ(ReadAt(checked, name), Expanded(bytes)) << name.substr(0, 40);
    }
    if (mounted) {
        ::umount(checked.c_str());
    }
    if (long_path) {
        // Deeper than a path can name: the folder's own clean-up cannot reach it, rm can.
        test::Run({"rm", "-rf", dir.path()}, {});
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(FaultRows()),
                         [](const auto& info) { return info.param.name; });

TEST(Faults, SpecialOutputsAreWrittenThrough) {
    TempDir dir;
    ASSERT_EQ(RunTool({"makekey", "rc4", "k"}, dir.path()), Ok());
    const std::string plain = RandomBytes(100000);
    WriteFile(dir / "plain", plain);
    ASSERT_EQ(RunTool({"encrypt", "plain", "expected", "k"}, dir.path()), Ok());
    const std::string expected = *ReadFile(dir / "expected");

    EXPECT_EQ(RunTool({"encrypt", "plain", "/dev/null", "k"}, dir.path()), Ok());

    // A symbolic link: the file it points to is replaced, the link stays a link.
    WriteFile(dir / "target", "old");
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    EXPECT_EQ(RunTool({"encrypt", "plain", "link", "k"}, dir.path()), Ok());
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(ReadFile(dir / "target"), expected);

    // A FIFO read by the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = ::open((dir / "fifo").c_str(), O_RDONLY);
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
    });
    EXPECT_EQ(RunTool({"encrypt", "plain", "fifo", "k"}, dir.path()), Ok());
    reader.join();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(dir.Entries(), (Names{"expected", "fifo", "k", "link", "plain", "target"}));
}

TEST(Faults, RacingRunsLeaveOneWholeResult) {
    TempDir dir;
    WriteFile(dir / "plain", RandomBytes(1 << 20));
    ASSERT_EQ(RunTool({"makekey", "aes", "k1"}, dir.path()), Ok());
    ASSERT_EQ(RunTool({"makekey", "aes", "k2"}, dir.path()), Ok());
    ASSERT_EQ(RunTool({"encrypt", "plain", "r1", "k1"}, dir.path()), Ok());
    ASSERT_EQ(RunTool({"encrypt", "plain", "r2", "k2"}, dir.path()), Ok());
    const std::string r1 = *ReadFile(dir / "r1");
    const std::string r2 = *ReadFile(dir / "r2");
    ASSERT_NE(r1, r2);
    for (int round = 0; round < 50; ++round) {
        const pid_t a = SpawnTool({"encrypt", "plain", "out", "k1"}, dir.path());
        const pid_t b = SpawnTool({"encrypt", "plain", "out", "k2"}, dir.path());
        ASSERT_EQ(Wait(a), 0);
        ASSERT_EQ(Wait(b), 0);
        const std::string out = *ReadFile(dir / "out");
        ASSERT_TRUE(out == r1 || out == r2) << "round " << round;
    }
    EXPECT_EQ(dir.Entries(), (Names{"k1", "k2", "out", "plain", "r1", "r2"}));
}

}  // namespace
}  // namespace quillock::test
