// Faults from outside: writes that fail midway, a killed run, a full file system, special
// output files and two runs racing for one output path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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

// The name of the run's temporary file once it has grown past 1 MiB; empty if never seen.
std::string GrownTemporaryFile(const TempDir& dir) {
    for (int i = 0; i < 5000; ++i) {
        for (const std::string& name : dir.Entries()) {
            struct stat info {};
            if (name.rfind(".out.", 0) == 0 && ::stat((dir / name).c_str(), &info) == 0 &&
                info.st_size > (1 << 20)) {
                return name;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "";
}

TEST(Faults, AnEndedRunLeavesTheOldOutput) {
    // SIGKILL cannot be caught: a recognisable leftover may stay. The others clean up.
    for (const int signal_number : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        ASSERT_EQ(RunTool({"makekey", "blowfish", "k"}, dir.path()), Ok());
        {
            // A large sparse input: cheap to make, slow enough to be caught midway.
            const int fd = ::open((dir / "big").c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_EQ(::ftruncate(fd, 400L << 20), 0);
            ::close(fd);
        }
        WriteFile(dir / "out", "old bytes");
        const pid_t pid = SpawnTool({"encrypt", "big", "out", "k"}, dir.path());
        const std::string leftover = GrownTemporaryFile(dir);
        ::kill(pid, signal_number);
        EXPECT_EQ(Wait(pid), 128 + signal_number);
        ASSERT_FALSE(leftover.empty()) << "the run ended before it could be caught";
        EXPECT_EQ(ReadFile(dir / "out"), "old bytes");
        EXPECT_EQ(leftover.substr(leftover.size() - 4), ".tmp");
        if (signal_number == SIGKILL) {
            EXPECT_EQ(dir.Entries(), (Names{leftover, "big", "k", "out"}));
        } else {
            EXPECT_EQ(dir.Entries(), (Names{"big", "k", "out"}));
        }
    }
}

TEST(Faults, AFullFileSystemChangesNothing) {
    TempDir dir;
    const std::string small = dir / "small";
    ::mkdir(small.c_str(), 0700);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    }
    ASSERT_EQ(RunTool({"makekey", "aes", "k"}, dir.path()), Ok());
    WriteFile(dir / "plain", RandomBytes(200 * 1024));
    WriteFile(small + "/out", "old bytes");
    EXPECT_EQ(RunTool({"encrypt", "../plain", "out", "../k"}, small), kWriteError);
    EXPECT_EQ(ReadFile(small + "/out"), "old bytes");
    const std::vector<std::string> left = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(small)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }();
    ::umount(small.c_str());
    EXPECT_EQ(left, Names{"out"});
}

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
