/*
 * Checks what AtomicFile leaves on disk when it is committed, abandoned or unable to write. Each
 * test but the last works in a TempDir of its own, and uses the folder's listing or the file's
 * contents and mode to see what became of the target and of temporary files. Errors are expected
 * from Failed and Commit, not from the single writes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "atomic_file.h"
#include "support.h"

namespace quillock {
namespace {

using test::TempDir;
using Names = std::vector<std::string>;

void Put(AtomicFile& file, std::string_view text) {
    file.Write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

TEST(AtomicFile, TheTargetChangesOnlyOnCommit) {
    TempDir dir;
    const std::string path = dir / "out";
    test::WriteFile(path, "old");
    {
        AtomicFile file(path, AtomicFile::Access::kShared);
        Put(file, "new");
        EXPECT_EQ(test::ReadFile(path), "old");
        EXPECT_EQ(dir.Entries().size(), 2u);  // the target and one temporary file
    }                                         // abandoned
    EXPECT_EQ(test::ReadFile(path), "old");
    EXPECT_EQ(dir.Entries(), Names{"out"});

    AtomicFile file(path, AtomicFile::Access::kShared);
    Put(file, "new");
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(test::ReadFile(path), "new");
    EXPECT_EQ(dir.Entries(), Names{"out"});
}

TEST(AtomicFile, TemporaryNamesAreHiddenAndNameTheTarget) {
    TempDir dir;
    AtomicFile file(dir / "report.pdf", AtomicFile::Access::kShared);
    const Names names = dir.Entries();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(".report.pdf.", 0), 0u) << names[0];
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".tmp") << names[0];
}

TEST(AtomicFile, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirBits) {
    TempDir dir;
    // The mask takes its bits from 0666: without 027 that leaves 0640, the mode expected below.
    const mode_t old_umask = ::umask(027);
    AtomicFile fresh(dir / "new", AtomicFile::Access::kShared);
    Put(fresh, "x");
    ASSERT_TRUE(fresh.Commit());
    ::umask(old_umask);
    EXPECT_EQ(test::Mode(dir / "new"), 0640u);

    test::WriteFile(dir / "kept", "old");
    ::chmod((dir / "kept").c_str(), 0604);
    // Nothing is written before the commit, so the target must end up empty. A new file would get
    // 0604 only under a umask of 062, so that mode shows that the old bits were kept.
    AtomicFile replaced(dir / "kept", AtomicFile::Access::kShared);
    ASSERT_TRUE(replaced.Commit());
    EXPECT_EQ(test::Mode(dir / "kept"), 0604u);
    EXPECT_EQ(test::ReadFile(dir / "kept"), "");
}

TEST(AtomicFile, ASymbolicLinkIsFollowedAndStaysALink) {
    TempDir dir;
    ::mkdir((dir / "real").c_str(), 0700);
    test::WriteFile(dir / "real/target", "old");
    // The link's text is relative to its own folder, not to the working directory of the test.
    ASSERT_EQ(::symlink("real/target", (dir / "link").c_str()), 0);
    AtomicFile file(dir / "link", AtomicFile::Access::kShared);
    Put(file, "new");
    ASSERT_TRUE(file.Commit());
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and miss a link replaced by a plain
    // file.
    ASSERT_EQ(::lstat((dir / "link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(test::ReadFile(dir / "real/target"), "new");
}

TEST(AtomicFile, FailuresAreReportedAtCommitAndLeaveNothingBehind) {
    TempDir dir;
    AtomicFile missing_folder(dir / "no/such/out", AtomicFile::Access::kShared);
    Put(missing_folder, "x");
    EXPECT_TRUE(missing_folder.Failed());
    EXPECT_FALSE(missing_folder.Commit());

    ::mkdir((dir / "folder").c_str(), 0700);
    AtomicFile folder(dir / "folder", AtomicFile::Access::kShared);
    Put(folder, "x");
    EXPECT_FALSE(folder.Commit());
    EXPECT_EQ(dir.Entries(), Names{"folder"});
}

TEST(AtomicFile, DevicesAreWrittenDirectly) {
    AtomicFile null("/dev/null", AtomicFile::Access::kShared);
    Put(null, "x");
    EXPECT_TRUE(null.Commit());
    // A rename over the path would have put a plain file there; it must still be a character
    // device.
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

}  // namespace
}  // namespace quillock
