#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "endings.h"
#include "handles.h"
#include "output_file.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support.h"

namespace quillock {
namespace {

using test::TempDir;
using Names = std::vector<std::string>;
using Temporary = OutputFile::Temporary;
namespace fs = std::filesystem;

// For an output that failed to start this must simply return false, which the tests of refused
// paths rely on.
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
    // (".<target>.quillock-<random>.tmp") or has no name at all (where the system offers that).
    Names WhileWriting(const std::string& target, Names others) {
        // A system without unnamed temporaries falls back to a named one even when unnamed was
        // asked for. For the target "out" beside an old "out", the named kind gives ".out.*.tmp"
        // and "out", the unnamed kind just "out".
        if (GetParam() == Temporary::kNamed || !test::HasUnnamedTemporaries()) {
            others.push_back("." + target + ".*.tmp");
        }
        std::sort(others.begin(), others.end());
        return others;
    }
    static Names Shown(const TempDir& dir) {
        Names names;
        for (const std::string& name : dir.Entries()) {
            const bool temporary = name.starts_with(".") && name.ends_with(".tmp");
            // Cuts after the second dot, so ".out.x1.tmp" becomes ".out.*.tmp". This suits targets
            // without a dot in their own name, such as those used here.
            names.push_back(temporary ? name.substr(0, name.find('.', 1) + 1) + "*.tmp" : name);
        }
        // Sorted again after masking, because the lists are compared element by element with the
        // sorted expectation.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The permission bits of the temporary file being written in `dir`: a hidden one found by its
// name, an unnamed one through this process's descriptors (Linux's /proc); 0 when there is none.
unsigned TemporaryMode(const TempDir& dir) {
    for (const std::string& name : dir.Entries()) {
        if (name.starts_with(".") && name.ends_with(".tmp")) {
            return test::Mode(dir / name);
        }
    }
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(fd.path(), error).string().starts_with(dir.path() + "/#")) {
            return static_cast<unsigned>(fs::status(fd.path()).permissions());
        }
    }
    return 0;
}

INSTANTIATE_TEST_SUITE_P(Temporaries, OutputFileTest,
                         ::testing::Values(Temporary::kUnnamed, Temporary::kNamed),
                         [](const auto& info) {
                             // Names the two runs in the test output, where GoogleTest would
                             // otherwise show bare index numbers.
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
        // Checked while the object is alive, since its destructor takes the temporary file away.
        EXPECT_EQ(Shown(dir), WhileWriting("out", {"out"}));
    }  // abandoned
    EXPECT_EQ(test::ReadFile(path), "old");
    EXPECT_EQ(dir.Entries(), Names{"out"});

    OutputFile file = Make(path);
    ASSERT_TRUE(Put(file, "new"));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(test::ReadFile(path), "new");
    // The committed object still exists here, so the temporary name must be gone through the
    // commit itself and not through the destructor.
    EXPECT_EQ(dir.Entries(), Names{"out"});

    OutputFile fresh = Make(dir / "fresh");
    ASSERT_TRUE(Put(fresh, "first"));
    // The target had no earlier version, so its name must not be listed until the commit.
    EXPECT_EQ(Shown(dir), WhileWriting("fresh", {"out"}));
    ASSERT_TRUE(fresh.Commit());
    EXPECT_EQ(test::ReadFile(dir / "fresh"), "first");
    EXPECT_EQ(dir.Entries(), (Names{"fresh", "out"}));
}

// A second output to the same target removes stale temporaries first: never the temporary that a
// live output holds, which goes on to its own commit.
TEST_P(OutputFileTest, ALiveOutputsTemporaryIsNeverTakenForStale) {
    TempDir dir;
    const std::string path = dir / "out";
    OutputFile first = Make(path);
    ASSERT_TRUE(Put(first, "first"));
    const Names held = dir.Entries();
    {
        OutputFile second = Make(path);
        ASSERT_TRUE(Put(second, "second"));
        EXPECT_EQ(Shown(dir), WhileWriting("out", WhileWriting("out", {})));
        ASSERT_TRUE(second.Commit());
    }
    EXPECT_EQ(test::ReadFile(path), "second");
    Names expected = held;
    expected.push_back("out");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(test::ReadFile(path), "first");
    EXPECT_EQ(dir.Entries(), Names{"out"});
}

// A temporary file is the caller's alone (0600) until it becomes the output: a kill that leaves
// one behind leaves nothing for others to read.
TEST_P(OutputFileTest, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirBits) {
    LINUX_ONLY("Windows files have no permission bits and Windows no umask");
    TempDir dir;
    const mode_t old_umask = test::SetUmask(027);
    OutputFile fresh = Make(dir / "new");
    EXPECT_EQ(TemporaryMode(dir), 0600u);
    ASSERT_TRUE(fresh.Commit());
    OutputFile key = Make(dir / "key", OutputFile::Access::kPrivate);
    ASSERT_TRUE(key.Commit());
    test::SetUmask(old_umask);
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
        fs::permissions(test::FsPath(dir / c.name), fs::perms(c.before));
        OutputFile replaced = Make(dir / c.name, c.access);
        EXPECT_EQ(TemporaryMode(dir), 0600u);
        ASSERT_TRUE(replaced.Commit());
        EXPECT_EQ(test::Mode(dir / c.name), c.after);
        EXPECT_EQ(test::ReadFile(dir / c.name), "");
    }
}

// Makes a symbolic link at `path` to `target`; false when it cannot.
bool Link(const std::string& target, const std::string& path) {
    std::error_code error;
    // The overload with an error code reports failure without throwing, so the caller can assert
    // on the result.
    fs::create_symlink(test::FsPath(target), test::FsPath(path), error);
    return !error;
}

TEST_P(OutputFileTest, LinksAreFollowedOneByOne) {
    LINUX_ONLY("a symbolic link on Windows needs a privilege that a test run does not hold");
    TempDir dir;
    fs::create_directory(test::FsPath(dir / "real"));
    test::WriteFile(dir / "real/target", "old");
    ASSERT_TRUE(Link("real/target", dir / "link"));
    ASSERT_TRUE(Link("link", dir / "link2"));
    OutputFile file = Make(dir / "link2");
    ASSERT_TRUE(Put(file, "new"));
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(test::FsPath(dir / "link2"))));
    EXPECT_EQ(test::ReadFile(dir / "real/target"), "new");
    EXPECT_EQ(dir.Entries(), (Names{"link", "link2", "real"}));

    // A dangling link gets its target; one into a missing folder, or a loop, is refused.
    ASSERT_TRUE(Link("real/made", dir / "dangling"));
    ASSERT_TRUE(Link("nowhere/file", dir / "hopeless"));
    ASSERT_TRUE(Link("loop", dir / "loop"));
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
    fs::create_directory(test::FsPath(dir / "folder"));
    // The first path lacks its parent folder, and the other three name an existing folder in
    // different spellings. The refusal must come at the start and hold through the later calls.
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
    LINUX_ONLY("/dev/null and /dev/full are Linux devices (windows_test writes to NUL)");
    OutputFile null("/dev/null", OutputFile::Access::kShared);
    ASSERT_TRUE(Put(null, "x"));
    EXPECT_TRUE(null.Commit());
    // The path must still be a device after the commit. Renaming a temporary file over it would
    // have turned it into a regular file.
    EXPECT_EQ(platform::StatusOfPath("/dev/null").kind, platform::FileKind::kOther);

    OutputFile full("/dev/full", OutputFile::Access::kShared);
    ASSERT_TRUE(full.ok());
    // The device opens normally but fails each write for lack of space, so the error has to come
    // from this call. The commit must then refuse as well.
    EXPECT_FALSE(Put(full, "x"));
    EXPECT_FALSE(full.Commit());
}

TEST(OutputFile, ADescriptorNamedByThePathIsWrittenAsItIs) {
    LINUX_ONLY("/dev/fd and /proc/self/fd name descriptors on Linux only");
    TempDir dir;
    test::WriteFile(dir / "log", "earlier\n");
    const platform::File append = test::OpenForWriting(dir / "log", true);
    ASSERT_TRUE(append);
    const test::PipeEnds pipe = test::MakePipe();
    ASSERT_TRUE(pipe.read);
    for (const std::string& path : {"/dev/fd/" + std::to_string(append.get()),
                                    "/proc/self/fd/" + std::to_string(pipe.write.get())}) {
        SCOPED_TRACE(path);
        OutputFile file(path, OutputFile::Access::kShared);
        ASSERT_TRUE(Put(file, "added\n"));
        ASSERT_TRUE(file.Commit());
    }
    // A link to a descriptor of /proc leads where the kernel says: a pipe has no path.
    std::error_code error;
    fs::create_symlink("/proc/self/fd/" + std::to_string(pipe.write.get()),
                       test::FsPath(dir / "to-pipe"), error);
    ASSERT_FALSE(error);
    OutputFile linked(dir / "to-pipe", OutputFile::Access::kShared);
    ASSERT_TRUE(Put(linked, "linked\n"));
    ASSERT_TRUE(linked.Commit());
    EXPECT_EQ(test::ReadFile(dir / "log"), "earlier\nadded\n");
    EXPECT_EQ(dir.Entries(), (Names{"log", "to-pipe"}));
    char got[32] = {};
    EXPECT_EQ(platform::ReadSome(pipe.read.get(), got, sizeof got), 13);
    EXPECT_EQ(std::string(got), "added\nlinked\n");
    // The descriptors stay open for their owner.
    EXPECT_TRUE(test::IsOpen(append.get()));
    EXPECT_TRUE(test::IsOpen(pipe.write.get()));

    // A descriptor that is not open, or is open only for reading, is refused.
    const platform::File reading = platform::OpenForReading(dir / "log");
    for (const std::string& path :
         {std::string("/dev/fd/999"), "/dev/fd/" + std::to_string(reading.get())}) {
        SCOPED_TRACE(path);
        OutputFile file(path, OutputFile::Access::kShared);
        EXPECT_FALSE(file.ok());
    }
}

TEST(OutputFile, EndingSignalsRemoveANamedTemporaryAndWaitOnceTheOutputIsFinal) {
    LINUX_ONLY("signals are POSIX (windows_interrupt_test.sh sends a console's Ctrl-C)");
    using test::InChild;
    for (const int signal_number : test::EndingSignals()) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        // The child's own statuses tell failures apart: 1 means the output never got as far as one
        // temporary file, 2 means the signal did not end the process.
        const int interrupted = InChild([&] {
            // The named kind is forced, because an unnamed file vanishes with its last descriptor
            // and would prove nothing about the clean-up.
            OutputFile file(dir / "out", OutputFile::Access::kShared, Temporary::kNamed);
            if (!Put(file, "half") || dir.Entries().size() != 1) {
                return 1;
            }
            test::RaiseSignal(signal_number);
            return 2;
        });
        // Follows the shell's convention for a process ended by a signal: number 15 would give
        // 143.
        EXPECT_EQ(interrupted, 128 + signal_number);
        // An ending signal does not run the destructors of local objects, so the removal has to be
        // part of how the signal is handled.
        EXPECT_EQ(dir.Entries(), Names{});

        // Once committed, the job is done: the signal waits, and the run ends with its status.
        const int finished = InChild([&] {
            OutputFile file(dir / "out", OutputFile::Access::kShared, Temporary::kNamed);
            if (!Put(file, "whole") || !file.Commit()) {
                return 1;
            }
            // This call must return now, so that the child reaches its own status of 0. Ending
            // with 128 plus the signal number would report a finished output as interrupted.
            test::RaiseSignal(signal_number);
            return 0;
        });
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(dir.Entries(), Names{"out"});
        EXPECT_EQ(test::ReadFile(dir / "out"), "whole");
    }
}

}  // namespace
// The guards an output forks (on file systems without unnamed files, and for a replacement) get
// no copy of the plaintext the engine's chunk memory holds at that moment.
TEST(ChunkMemory, AChildForkedWhileItHoldsPlaintextFindsItZeroFilled) {
    LINUX_ONLY("fork and MADV_WIPEONFORK are Linux's");
    platform::DumpExcludedPages pages(2 * platform::PageSize());
    std::fill(pages.data(), pages.data() + pages.size(), 0x5a);
    const int status = test::InChild([&pages] {
        const bool zero = std::all_of(pages.data(), pages.data() + pages.size(),
                                      [](unsigned char byte) { return byte == 0; });
        return zero ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pages.data()[pages.size() - 1], 0x5a);  // the process's own bytes stay
}

}  // namespace quillock
