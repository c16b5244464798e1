#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "output_file.h"
#include "platform/ending.h"
#include "support.h"

namespace quillock {
namespace {

using test::TempDir;
using Names = std::vector<std::string>;
using Temporary = OutputFile::Temporary;

bool Put(OutputFile& file, std::string_view text) {
    return file.Write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Both kinds of temporary file, unnamed and the named one of file systems without O_TMPFILE.
class OutputFileTest : public ::testing::TestWithParam<Temporary> {
  protected:
    OutputFile Make(const std::string& path,
                    OutputFile::Access access = OutputFile::Access::kShared) {
        return OutputFile(path, access, GetParam());
    }
    // What the folder holds while an output is being written: the temporary file is hidden
    // (".<target>.<random>.tmp") or has no name at all.
    Names WhileWriting(const std::string& target, Names others) {
        if (GetParam() == Temporary::kNamed) {
            others.push_back("." + target + ".*.tmp");
        }
        std::sort(others.begin(), others.end());
        return others;
    }
    static Names Shown(const TempDir& dir) {
        Names names;
        for (const std::string& name : dir.Entries()) {
            const bool temporary = name.starts_with(".") && name.ends_with(".tmp");
            names.push_back(temporary ? name.substr(0, name.find('.', 1) + 1) + "*.tmp" : name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFileTest,
                         ::testing::Values(Temporary::kUnnamed, Temporary::kNamed),
                         [](const auto& info) {
                             return info.param == Temporary::kUnnamed ? "Unnamed" : "Named";
                         });

TEST_P(OutputFileTest, TheTargetChangesOnlyOnCommitAndNothingIsLeftBehind) {
    TempDir dir;
    const std::string path = dir / "out";
    test::WriteFile(path, "old");
    {
        OutputFile file = Make(path);
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(Put(file, "new"));
        EXPECT_EQ(test::ReadFile(path), "old");
        EXPECT_EQ(Shown(dir), WhileWriting("out", {"out"}));
    }  // abandoned
    EXPECT_EQ(test::ReadFile(path), "old");
    EXPECT_EQ(dir.Entries(), Names{"out"});

    OutputFile file = Make(path);
    ASSERT_TRUE(Put(file, "new"));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(test::ReadFile(path), "new");
    EXPECT_EQ(dir.Entries(), Names{"out"});

    OutputFile fresh = Make(dir / "fresh");
    ASSERT_TRUE(Put(fresh, "first"));
    EXPECT_EQ(Shown(dir), WhileWriting("fresh", {"out"}));
    ASSERT_TRUE(fresh.Commit());
    EXPECT_EQ(test::ReadFile(dir / "fresh"), "first");
    EXPECT_EQ(dir.Entries(), (Names{"fresh", "out"}));
}

TEST_P(OutputFileTest, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirBits) {
    TempDir dir;
    const mode_t old_umask = ::umask(027);
    OutputFile fresh = Make(dir / "new");
    ASSERT_TRUE(fresh.Commit());
    OutputFile key = Make(dir / "key", OutputFile::Access::kPrivate);
    ASSERT_TRUE(key.Commit());
    ::umask(old_umask);
    EXPECT_EQ(test::Mode(dir / "new"), 0640u);
    EXPECT_EQ(test::Mode(dir / "key"), 0600u);

    struct Replaced {
        std::string name;
        mode_t before;
        OutputFile::Access access;
        mode_t after;
    };
    const Replaced cases[] = {
        {"shared", 0604, OutputFile::Access::kShared, 0604},
        {"loose key", 0644, OutputFile::Access::kPrivate, 0600},
        {"tight key", 0400, OutputFile::Access::kPrivate, 0400},  // never loosened
    };
    for (const Replaced& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir / c.name, "old");
        ::chmod((dir / c.name).c_str(), c.before);
        OutputFile replaced = Make(dir / c.name, c.access);
        ASSERT_TRUE(replaced.Commit());
        EXPECT_EQ(test::Mode(dir / c.name), c.after);
        EXPECT_EQ(test::ReadFile(dir / c.name), "");
    }
}

TEST_P(OutputFileTest, LinksAreFollowedByTheKernel) {
    TempDir dir;
    ::mkdir((dir / "real").c_str(), 0700);
    test::WriteFile(dir / "real/target", "old");
    ASSERT_EQ(::symlink("real/target", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("link", (dir / "link2").c_str()), 0);
    OutputFile file = Make(dir / "link2");
    ASSERT_TRUE(Put(file, "new"));
    ASSERT_TRUE(file.Commit());
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "link2").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(test::ReadFile(dir / "real/target"), "new");
    EXPECT_EQ(dir.Entries(), (Names{"link", "link2", "real"}));

    // A dangling link gets its target; one into a missing folder, or a loop, is refused.
    ASSERT_EQ(::symlink("real/made", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere/file", (dir / "hopeless").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    OutputFile made = Make(dir / "dangling");
    ASSERT_TRUE(made.ok());
    EXPECT_FALSE(test::Exists(dir / "real/made"));  // not before the commit
    ASSERT_TRUE(Put(made, "made"));
    ASSERT_TRUE(made.Commit());
    EXPECT_EQ(test::ReadFile(dir / "real/made"), "made");
    for (const char* refused : {"hopeless", "loop"}) {
        SCOPED_TRACE(refused);
        OutputFile file = Make(dir / refused);
        EXPECT_FALSE(file.ok());
        EXPECT_FALSE(Put(file, "x"));
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(dir.Entries(), (Names{"dangling", "hopeless", "link", "link2", "loop", "real"}));
}

TEST_P(OutputFileTest, AnOutputThatCannotStartChangesNothing) {
    TempDir dir;
    ::mkdir((dir / "folder").c_str(), 0700);
    for (const std::string& path :
         {dir / "no/such/out", dir / "folder", dir / "folder/", dir / "."}) {
        SCOPED_TRACE(path);
        OutputFile file = Make(path);
        EXPECT_FALSE(file.ok());
        EXPECT_FALSE(Put(file, "x"));
        EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(dir.Entries(), Names{"folder"});
}

TEST(OutputFile, DevicesAreWrittenDirectlyAndAFailedWriteIsReportedAtOnce) {
    OutputFile null("/dev/null", OutputFile::Access::kShared);
    ASSERT_TRUE(Put(null, "x"));
    EXPECT_TRUE(null.Commit());
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    OutputFile full("/dev/full", OutputFile::Access::kShared);
    ASSERT_TRUE(full.ok());
    EXPECT_FALSE(Put(full, "x"));
    EXPECT_FALSE(full.Commit());
}

TEST(OutputFile, ADescriptorNamedByThePathIsWrittenAsItIs) {
    TempDir dir;
    test::WriteFile(dir / "log", "earlier\n");
    const int append = ::open((dir / "log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(append, 0);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    for (const std::string& path :
         {"/dev/fd/" + std::to_string(append), "/proc/self/fd/" + std::to_string(pipe_fds[1])}) {
        SCOPED_TRACE(path);
        OutputFile file(path, OutputFile::Access::kShared);
        ASSERT_TRUE(Put(file, "added\n"));
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(test::ReadFile(dir / "log"), "earlier\nadded\n");
    EXPECT_EQ(dir.Entries(), Names{"log"});
    char got[16] = {};
    EXPECT_EQ(::read(pipe_fds[0], got, sizeof got), 6);
    EXPECT_EQ(std::string(got), "added\n");
    // The descriptors stay open for their owner.
    EXPECT_GE(::fcntl(append, F_GETFD), 0);
    EXPECT_GE(::fcntl(pipe_fds[1], F_GETFD), 0);
    ::close(append);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);

    // A descriptor that is not open, or is open only for reading, is refused.
    const int reading = ::open((dir / "log").c_str(), O_RDONLY | O_CLOEXEC);
    for (const std::string& path :
         {std::string("/dev/fd/999"), "/dev/fd/" + std::to_string(reading)}) {
        SCOPED_TRACE(path);
        OutputFile file(path, OutputFile::Access::kShared);
        EXPECT_FALSE(file.ok());
    }
    ::close(reading);
}

// Runs `body` in a child process with the signal handlers installed and core files off; its exit
// status 0-255, or 128 + the signal that ended it.
template <typename Body>
int InChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A commit made earlier in this process blocked the ending signals; a run starts with
        // none blocked.
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        platform::InstallEndingHandler();
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OutputFile, EndingSignalsRemoveANamedTemporaryAndWaitOnceTheOutputIsFinal) {
    for (const int signal_number :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        const int interrupted = InChild([&] {
            OutputFile file(dir / "out", OutputFile::Access::kShared, Temporary::kNamed);
            if (!Put(file, "half") || dir.Entries().size() != 1) {
                return 1;
            }
            ::raise(signal_number);
            return 2;
        });
        EXPECT_EQ(interrupted, 128 + signal_number);
        EXPECT_EQ(dir.Entries(), Names{});

        // Once committed, the job is done: the signal waits, and the run ends with its status.
        const int finished = InChild([&] {
            OutputFile file(dir / "out", OutputFile::Access::kShared, Temporary::kNamed);
            if (!Put(file, "whole") || !file.Commit()) {
                return 1;
            }
            ::raise(signal_number);
            return 0;
        });
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(dir.Entries(), Names{"out"});
        EXPECT_EQ(test::ReadFile(dir / "out"), "whole");
    }
}

}  // namespace
}  // namespace quillock
