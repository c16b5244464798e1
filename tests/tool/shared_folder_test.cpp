// Folders that other accounts may write to: what one account plants there (a FIFO, a file, a
// link, a file named like a temporary) never gets another account's key or plaintext, nor costs
// anyone a file. Each attacker and each victim is a run as an account of its own (as root, through
// setpriv), whatever the kernel's own protections are set to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"
#include "support_posix.h"

namespace quillock::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kAttacker = 2001;
constexpr uid_t kVictim = 2002;
constexpr uid_t kRoot = 0;

// A test's own machine in small: `shared` is sticky and everyone's (like /tmp), `open` is
// everyone's without the sticky bit (like a group's shared folder), `victim` and `attacker` are
// the two accounts' own folders. The victim holds a key, a text and that text encrypted.
class SharedFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = WhyNoOtherAccounts(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        fs::permissions(dir_.path(), fs::perms(0755));
        MakeFolder("shared", 01777, kRoot);
        MakeFolder("open", 0777, kRoot);
        MakeFolder("victim", 0755, kVictim);
        MakeFolder("attacker", 0755, kAttacker);
        ASSERT_EQ(Tool(kVictim, {"makekey", "aes", "victim/k.key"}), Ok());
        ASSERT_EQ(Shell(kVictim, "printf 'the plain text' > victim/notes.txt").status, 0);
        ASSERT_EQ(Tool(kVictim, {"encrypt", "victim/notes.txt", "victim/doc.enc", "victim/k.key"}),
                  Ok());
    }

    void MakeFolder(const std::string& name, unsigned mode, uid_t owner) {
        ASSERT_TRUE(fs::create_directory(FsPath(dir_ / name)));
        ASSERT_EQ(::chown((dir_ / name).c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod((dir_ / name).c_str(), mode), 0);
    }

    // A run in the test's folder, killed if it lasts past a bound that no refusal comes near.
    RunResult As(uid_t uid, const std::vector<std::string>& argv) const {
        RunOptions options;
        options.folder = dir_.path();
        options.timeout_seconds = 20;
        return test::Run(AsAccount(uid, argv), options);
    }
    RunResult Tool(uid_t uid, const std::vector<std::string>& arguments) const {
        return As(uid, ToolArgv(arguments));
    }
    RunResult Shell(uid_t uid, const std::string& script) const {
        return As(uid, {"sh", "-c", script});
    }
    // Started and left going, in the test's folder.
    pid_t Start(uid_t uid, const std::string& script) const {
        RunOptions options;
        options.folder = dir_.path();
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t pid = Spawn(AsAccount(uid, {"sh", "-c", script}), options, null);
        ::close(null);
        return pid;
    }

    std::string At(const std::string& name) const { return dir_ / name; }
    std::string Text(const std::string& name) const { return ReadFile(At(name)).value_or("?"); }
    // Waits up to 5 s for `ready` to hold.
    template <typename Ready>
    static bool Await(Ready ready) {
        for (int i = 0; i < 500 && !ready(); ++i) {
            ::usleep(10000);
        }
        return ready();
    }
    std::vector<std::string> Entries(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(FsPath(At(folder)))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    uid_t OwnerOf(const std::string& name) const {
        struct stat info {};
        return ::lstat(At(name).c_str(), &info) == 0 ? info.st_uid : ~uid_t{0};
    }

    // The two jobs that hand a secret to their output.
    static std::vector<std::string> Job(const std::string& job, const std::string& output) {
        if (job == "makekey") {
            return {"makekey", "aes", output};
        }
        return {"decrypt", "victim/doc.enc", output, "victim/k.key"};
    }

    TempDir dir_;
};

const RunResult kRefused = StreamError("Error writing to stream", -1);

// A FIFO another account planted, with the attacker reading it, is not written (and the key or
// the plaintext never reaches the reader); one's own FIFO is, and one that nobody reads refuses at
// once rather than waiting.
TEST_F(SharedFolders, AStrangersFifoGetsNothingAndNoFifoKeepsARunWaiting) {
    struct Row {
        const char* job;
        uid_t victim;
        uid_t planter;
        bool reader;
        bool written;
    };
    const Row rows[] = {
        {"makekey", kVictim, kAttacker, true, false}, {"decrypt", kVictim, kAttacker, true, false},
        {"makekey", kRoot, kAttacker, true, false},   {"decrypt", kRoot, kAttacker, true, false},
        {"makekey", kVictim, kVictim, true, true},    {"decrypt", kVictim, kVictim, false, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string fifo = "shared/fifo" + std::to_string(n);
        const std::string got = "attacker/got" + std::to_string(n++);
        SCOPED_TRACE(fifo + " " + row.job);
        ASSERT_EQ(Shell(row.planter, "mkfifo -m 666 " + fifo).status, 0);
        ASSERT_EQ(Shell(kAttacker, ": > " + got).status, 0);
        // The reader holds the FIFO open (for reading and writing, so that opening it never
        // waits) before the victim's run starts.
        const std::string ready = got + ".ready";
        const pid_t reader =
            row.reader ? Start(kAttacker, "exec timeout 15 sh -c 'exec 3<>" + fifo + "; : > " +
                                              ready + "; exec cat <&3 > " + got + "'")
                       : -1;
        ASSERT_TRUE(!row.reader || Await([&] { return Exists(At(ready)); }));
        const RunResult run = Tool(row.victim, Job(row.job, fifo));
        EXPECT_EQ(run, row.written ? Ok() : kRefused);
        if (row.written) {
            EXPECT_TRUE(Await([&] { return Text(got).size() == 65; }));
        }
        if (reader > 0) {
            ::kill(reader, SIGTERM);
            Wait(reader);
        }
        EXPECT_EQ(Text(got).empty(), !row.written);
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(FsPath(At(fifo)))));
    }
}

// A file that another account made at the target is not replaced in a sticky folder, so its maker
// never gets the output; where a file is replaced, the new one belongs to its maker unless the
// folder is nobody else's (root decrypting into a user's own folder keeps the user's file the
// user's); a key file always belongs to its maker.
TEST_F(SharedFolders, AReplacedFileGoesToNoStranger) {
    struct Row {
        const char* job;
        const char* target;
        uid_t precreator;
        bool replaced;
        uid_t owner_after;
    };
    const Row rows[] = {
        {"makekey", "shared/backup.key", kAttacker, false, kAttacker},
        {"decrypt", "shared/backup.txt", kAttacker, false, kAttacker},
        {"decrypt", "open/report.txt", kAttacker, true, kRoot},
        {"makekey", "open/team.key", kAttacker, true, kRoot},
        {"decrypt", "victim/out.txt", kVictim, true, kVictim},
        {"makekey", "victim/old.key", kVictim, true, kRoot},
        {"decrypt", "shared/root.txt", kRoot, true, kRoot},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        const std::string target = row.target;
        ASSERT_EQ(
            Shell(row.precreator, "printf mine > " + target + " && chmod 644 " + target).status, 0);
        EXPECT_EQ(Tool(kRoot, Job(row.job, target)), row.replaced ? Ok() : kRefused);
        EXPECT_EQ(Text(target) == "mine", !row.replaced);
        EXPECT_EQ(OwnerOf(target), row.owner_after);
        if (row.replaced && std::string(row.job) == "makekey") {
            EXPECT_EQ(Mode(At(target)), 0600u);
        }
    }
}

// Another account's symbolic link in a folder that others may write is not followed, to a file
// or to a name that is not there yet; one's own link is, and so is a link in a folder only its
// owner may write.
TEST_F(SharedFolders, AStrangersLinkIsNotFollowed) {
    ASSERT_EQ(Shell(kVictim, "printf thesis > victim/thesis.txt").status, 0);
    struct Row {
        const char* link;
        const char* leads_to;
        uid_t maker;
        bool followed;
    };
    const Row rows[] = {
        {"shared/notes.enc", "victim/thesis.txt", kAttacker, false},
        {"shared/dangling.enc", "victim/.profile", kAttacker, false},
        {"open/notes.enc", "victim/thesis.txt", kAttacker, false},
        {"open/dangling.enc", "victim/.profile", kAttacker, false},
        {"shared/mine.enc", "victim/mine.enc", kVictim, true},
        {"attacker/theirs.enc", "victim/theirs.enc", kAttacker, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        const std::string link = row.link;
        ASSERT_EQ(Shell(row.maker, "ln -s " + At(row.leads_to) + " " + link).status, 0);
        EXPECT_EQ(Tool(kVictim, {"encrypt", "victim/notes.txt", link, "victim/k.key"}),
                  row.followed ? Ok() : kRefused);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(FsPath(At(link)))));
        EXPECT_EQ(Exists(At(row.leads_to)),
                  row.followed || std::string(row.leads_to).ends_with("thesis.txt"));
    }
    EXPECT_EQ(Text("victim/thesis.txt"), "thesis");
}

// A link that the attacker swaps, as fast as it can, between a name that is not there and a file
// of the victim's, while the victim's decryptions through it fail: no run ever takes the file for
// something of its own and removes it, and nothing is left beside it.
TEST_F(SharedFolders, ALinkSwappedDuringFailingRunsCostsNoFile) {
    // 20 bytes encrypted end in a block of 12 padding bytes; one bit pattern changed in the block
    // before turns the last of them into 0x11, which no padding has: every decryption fails, and
    // only at its end, after its output was begun.
    ASSERT_EQ(Shell(kVictim,
                    "printf precious > victim/precious && printf 01234567890123456789 > "
                    "victim/twenty")
                  .status,
              0);
    ASSERT_EQ(Tool(kVictim, {"encrypt", "victim/twenty", "victim/broken.enc", "victim/k.key"}),
              Ok());
    std::string broken = Text("victim/broken.enc");
    ASSERT_EQ(broken.size(), 32u);
    broken[15] = static_cast<char>(broken[15] ^ (0x0c ^ 0x11));
    ASSERT_EQ(Shell(kRoot, "rm victim/twenty victim/broken.enc").status, 0);
    WriteFile(At("victim/broken.enc"), broken);
    // Two renames of a fresh link over the name, as fast as a loop without processes goes.
    const std::string swap = "for (;;) { for my $to (\"" + At("victim/missing") + "\", \"" +
                             At("victim/precious") +
                             "\") { symlink $to, \"attacker/next\"; rename \"attacker/next\", "
                             "\"attacker/out\" } }";
    const pid_t swapper = Start(kAttacker, "exec timeout 120 perl -e '" + swap + "'");
    int failed = 0;
    for (int run = 0; run < 60; ++run) {
        const RunResult result =
            Tool(kVictim, {"decrypt", "victim/broken.enc", "attacker/out", "victim/k.key"});
        failed += result.status != 0 ? 1 : 0;
        ASSERT_NE(result.status, 128 + SIGKILL) << "a run hung";
    }
    ::kill(swapper, SIGTERM);
    Wait(swapper);
    EXPECT_GE(failed, 50);
    EXPECT_EQ(Text("victim/precious"), "precious");
    EXPECT_EQ(Entries("victim"), (std::vector<std::string>{"broken.enc", "doc.enc", "k.key",
                                                           "notes.txt", "precious"}));
}

// Only this program's own temporaries are ever taken for stale: another account's file of the
// same form stays, for root too and in a folder without the sticky bit.
TEST_F(SharedFolders, AnotherAccountsLookalikeTemporaryStays) {
    struct Row {
        const char* folder;
        uid_t victim;
    };
    for (const Row& row :
         {Row{"shared", kRoot}, Row{"shared", kVictim}, Row{"open", kVictim}, Row{"open", kRoot}}) {
        const std::string folder = row.folder;
        const std::string lookalike = folder + "/.plan.txt.quillock-abcdefghij.tmp";
        SCOPED_TRACE(lookalike + " as " + std::to_string(row.victim));
        ASSERT_EQ(
            Shell(kAttacker, "printf plan > " + lookalike + " && chmod 444 " + lookalike).status,
            0);
        EXPECT_EQ(
            Tool(row.victim, {"encrypt", "victim/notes.txt", folder + "/plan.txt", "victim/k.key"}),
            Ok());
        EXPECT_EQ(Text(lookalike), "plan");
        ASSERT_EQ(Shell(kRoot, "rm -f " + lookalike + " " + folder + "/plan.txt").status, 0);
    }
}

}  // namespace
}  // namespace quillock::test
