// Progress: the lines a parent reads from QUILLOCK_PROGRESS_FD, and the line a person sees on a
// terminal. Black-box runs of the built program, and the terminal line's wording.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "endings.h"
#include "handles.h"
#include "output_file.h"
#include "platform/file.h"
#include "progress.h"
#include "special_files.h"
#include "support.h"
#include "terminal.h"
#include "terminal_line.h"

namespace quillock::test {
namespace {

using Args = std::vector<std::string>;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

// A log file, emptied, that the program's children can write to.
InheritedHandle LogFile(const std::string& path) {
    return InheritedHandle(OpenForWriting(path, false));
}

struct Progress {
    std::uint64_t done;
    std::uint64_t total;
    bool operator==(const Progress&) const = default;
};

void PrintTo(const Progress& line, std::ostream* os) {
    *os << '"' << line.done << ' ' << line.total << '"';
}

// The lines of a progress report. A line that is not two decimal numbers fails the test.
std::vector<Progress> ParseProgress(const std::string& text) {
    std::vector<Progress> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Progress progress{};
        std::string rest;
        if (!(fields >> progress.done >> progress.total) || (fields >> rest) ||
            line != std::to_string(progress.done) + " " + std::to_string(progress.total)) {
            ADD_FAILURE() << "not a progress line: \"" << line << '"';
        }
        lines.push_back(progress);
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is not ended";
    return lines;
}

// A folder with an AES and an RC2 key file and a random input of `size` bytes, and the input's
// encryption with the AES key as made without progress.
struct Fixture {
    explicit Fixture(std::size_t size) {
        EXPECT_EQ(RunTool({"makekey", "aes", "aes.key"}, dir.path()), Ok());
        EXPECT_EQ(RunTool({"makekey", "rc2", "rc2.key"}, dir.path()), Ok());
        WriteFile(dir / "plain", RandomBytes(size));
        EXPECT_EQ(RunTool({"encrypt", "plain", "cipher", "aes.key"}, dir.path()), Ok());
        encrypted = ReadFile(dir / "cipher").value_or("");
    }
    TempDir dir;
    std::string encrypted;
};

struct DescriptorCase {
    std::string what;
    Args args;
    bool fifo_input;  // the input named "fifo" is a FIFO fed with the plain text
    std::string expected_output;
};

TEST(ProgressDescriptor, LinesRiseFromZeroToTheTotalWithNothingElseChanged) {
    ASSERT_EQ(std::getenv("QUILLOCK_PROGRESS_FD"), nullptr) << "the tests set it themselves";
    const std::size_t size = 5 * 1024 * 1024 + 123;  // ten full chunks and a short one
    Fixture f(size);
    const std::string plain = *ReadFile(f.dir / "plain");
    const DescriptorCase cases[] = {
        {"encrypt", {"encrypt", "plain", "out", "aes.key"}, false, f.encrypted},
        {"decrypt", {"decrypt", "cipher", "out", "aes.key"}, false, plain},
        {"input from a FIFO: total unknown",
         {"encrypt", "fifo", "out", "aes.key"},
         true,
         f.encrypted},
    };
    for (const DescriptorCase& c : cases) {
        if (c.fifo_input && !OnLinux()) {
            continue;  // Linux only: FIFOs
        }
        SCOPED_TRACE(c.what);
        fs::remove(FsPath(f.dir / "out"));
        const std::string log = f.dir / "progress.log";
        const InheritedHandle progress = LogFile(log);
        ASSERT_NE(progress.get(), platform::kNoHandle);
        std::jthread feeder;
        if (c.fifo_input) {
            fs::remove(FsPath(f.dir / "fifo"));
            ASSERT_TRUE(MakeFifo(f.dir / "fifo"));
            feeder = std::jthread([&] {
                const platform::File fifo = OpenForWriting(f.dir / "fifo", false);
                platform::WriteAll(fifo.get(), plain.data(), plain.size());
            });
        }
        RunOptions options;
        options.folder = f.dir.path();
        options.environment = {"QUILLOCK_PROGRESS_FD=" + progress.Number()};
        EXPECT_EQ(RunTool(c.args, options), Ok());  // nothing on standard output or error
        EXPECT_EQ(ReadFile(f.dir / "out"), c.expected_output);

        const std::uint64_t input_size = c.args[1] == "cipher" ? f.encrypted.size() : size;
        const std::uint64_t total = c.fifo_input ? 0 : input_size;
        const std::vector<Progress> lines = ParseProgress(ReadFile(log).value_or(""));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.front(), (Progress{0, total}));
        EXPECT_EQ(lines.back(), (Progress{input_size, input_size}));
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].total, total);
            EXPECT_LE(lines[i - 1].done, lines[i].done);
            EXPECT_LT(lines[i].done, c.fifo_input ? input_size + 1 : input_size);
        }
    }
}

TEST(ProgressDescriptor, AtMostTenLinesASecond) {
    Fixture f(64 * 1024 * 1024);  // 128 chunks
    const std::string log = f.dir / "progress.log";
    const InheritedHandle progress = LogFile(log);
    RunOptions options;
    options.folder = f.dir.path();
    options.environment = {"QUILLOCK_PROGRESS_FD=" + progress.Number()};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunTool({"encrypt", "plain", "out", "aes.key"}, options), Ok());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t lines = ParseProgress(ReadFile(log).value_or("")).size();
    // The first and the last line, and one per tenth of a second in between.
    EXPECT_LE(static_cast<double>(lines), 3 + 10 * seconds) << seconds << " s";
}

// Sizes past 32 bits: for an input past 4 GiB (sparse, so nothing is read from a disk) the total
// a parent reads is the whole size, and the last line reaches it. The output is the null device.
TEST(ProgressDescriptor, TotalsPastFourGiBAreWhole) {
    TempDir dir;
    ASSERT_EQ(RunTool({"makekey", "aes", "aes.key"}, dir.path()), Ok());
    constexpr std::uint64_t size = (std::uint64_t{4} << 30) + 4099;
    WriteFile(dir / "plain", "");
    fs::resize_file(FsPath(dir / "plain"), size);
    const std::string log = dir / "progress.log";
    const InheritedHandle progress = LogFile(log);
    RunOptions options;
    options.folder = dir.path();
    options.environment = {"QUILLOCK_PROGRESS_FD=" + progress.Number()};
    const std::string null_device = OnLinux() ? "/dev/null" : "NUL";
    EXPECT_EQ(RunTool({"encrypt", "plain", null_device, "aes.key"}, options), Ok());
    const std::vector<Progress> lines = ParseProgress(ReadFile(log).value_or(""));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), (Progress{0, size}));
    EXPECT_EQ(lines.back(), (Progress{size, size}));
}

// A descriptor to hand over, made by the test: its number and what the variable says.
struct HandedDescriptor {
    std::string what;
    std::function<platform::File()> open;                         // empty: none
    std::function<std::string(platform::NativeHandle)> variable;  // the value for that descriptor
    bool receives = false;                                        // the lines go to it
    const char* linux_only = nullptr;  // why the case holds on Linux only; null: on Windows too
};

platform::File PipeWithClosedReader() {
    return MakePipe().write;
}

TEST(ProgressDescriptor, IgnoredValuesAndFailingDescriptorsChangeNothing) {
    Fixture f(1024 * 1024 + 5);
    const std::string log = f.dir / "progress.log";
    const auto log_file = [log] { return OpenForWriting(log, false); };
    const auto number = [](platform::NativeHandle fd) { return std::to_string(fd); };
    platform::File full_pipe_reader;
    const HandedDescriptor cases[] = {
        {"empty value", log_file, [](platform::NativeHandle) { return std::string(); }},
        {"a word", log_file, [](platform::NativeHandle) { return std::string("progress"); }},
        {"a sign", log_file, [&](platform::NativeHandle fd) { return "+" + number(fd); }},
        {"a blank before", log_file, [&](platform::NativeHandle fd) { return " " + number(fd); }},
        {"a blank after", log_file, [&](platform::NativeHandle fd) { return number(fd) + " "; }},
        {"a fraction", log_file, [&](platform::NativeHandle fd) { return number(fd) + ".0"; }},
        {"hexadecimal", log_file, [](platform::NativeHandle) { return std::string("0x64"); }},
        {"too large", log_file, [](platform::NativeHandle) { return std::string("99999999999"); }},
        {"a closed descriptor", log_file, [&](platform::NativeHandle fd) { return number(fd + 1); },
         false,
         "the next number is another descriptor (Windows ignores a handle value's low two bits)"},
        {"a descriptor open for reading only",
         [&] { return platform::OpenForReading(f.dir / "plain"); }, number},
        {"standard input, open for reading only", [] { return platform::File(); },
         [](platform::NativeHandle) { return std::string("0"); }, false,
         "standard input is descriptor 0"},
        {"a pipe whose reader has gone", PipeWithClosedReader, number},
        {"a full pipe nobody reads", [&] { return FullPipe(&full_pipe_reader); }, number, false,
         "a non-blocking pipe"},
        {"leading zeros name the same descriptor", log_file,
         [&](platform::NativeHandle fd) { return "00" + number(fd); }, true},
    };
    for (const HandedDescriptor& c : cases) {
        if (c.linux_only != nullptr && !OnLinux()) {
            continue;  // Linux only: c.linux_only says why
        }
        SCOPED_TRACE(c.what);
        fs::remove(FsPath(log));
        fs::remove(FsPath(f.dir / "out"));
        const InheritedHandle handed(c.open());
        RunOptions options;
        options.folder = f.dir.path();
        options.environment = {"QUILLOCK_PROGRESS_FD=" + c.variable(handed.get())};
        options.input = "unread";  // standard input is a pipe the program may not write to
        EXPECT_EQ(RunTool({"encrypt", "plain", "out", "aes.key"}, options), Ok());
        EXPECT_EQ(ReadFile(f.dir / "out"), f.encrypted);
        const std::string lines = ReadFile(log).value_or("");
        if (c.receives) {
            EXPECT_EQ(ParseProgress(lines).back(), (Progress{1024 * 1024 + 5, 1024 * 1024 + 5}));
        } else {
            EXPECT_EQ(lines, "");
        }
        full_pipe_reader.Close();
    }

    // Only encrypt and decrypt report.
    const InheritedHandle progress(log_file());
    RunOptions options;
    options.folder = f.dir.path();
    options.environment = {"QUILLOCK_PROGRESS_FD=" + progress.Number()};
    EXPECT_EQ(RunTool({"makekey", "aes", "other.key"}, options), Ok());
    EXPECT_EQ(ReadFile(log), "");
}

struct TerminalCase {
    std::string what;
    bool on_terminal;
    std::vector<std::string> environment;
    bool drawn;
    int signal = 0;  // sent as soon as the line shows
};

TEST(ProgressTerminalLine, DrawnOnlyOnATerminalAndErasedAtTheEnd) {
    LINUX_ONLY("a pseudo-terminal (a Windows console is not one) and POSIX signals");
    Fixture f(24 * 1024 * 1024);
    const TerminalCase cases[] = {
        {"terminal", true, {}, true},
        {"terminal, switched off", true, {"QUILLOCK_PROGRESS=0"}, false},
        {"terminal that cannot redraw", true, {"TERM=dumb"}, false},
        {"pipe", false, {}, false},
        {"terminal, run interrupted", true, {}, true, SignalNumber("SIGINT")},
        {"terminal, run terminated", true, {}, true, SignalNumber("SIGTERM")},
    };
    for (const TerminalCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(FsPath(f.dir / "out"));
        // RC2 is slow enough for the interruption to come while the job runs.
        const TerminalRun run =
            RunWithStall({"encrypt", "plain", "out", c.signal != 0 ? "rc2.key" : "aes.key"},
                         f.dir.path(), c.on_terminal, c.environment, 1200ms, c.signal);
        EXPECT_EQ(run.out, "");
        if (!c.drawn) {
            EXPECT_EQ(run.terminal, "");
        } else {
            EXPECT_NE(run.terminal.find("% "), std::string::npos) << run.terminal;
            EXPECT_NE(run.terminal.find(" of 24.0 MiB, "), std::string::npos) << run.terminal;
            EXPECT_NE(run.terminal.find(" MiB/s, "), std::string::npos) << run.terminal;
            // The terminal is left as it was: the last thing written erases the line.
            const std::string erase = "\r\x1b[K";
            ASSERT_GE(run.terminal.size(), erase.size());
            EXPECT_EQ(run.terminal.substr(run.terminal.size() - erase.size()), erase);
        }
        if (c.signal != 0) {
            EXPECT_EQ(run.status, 128 + c.signal);
            EXPECT_EQ(f.dir.Entries(),
                      (std::vector<std::string>{"aes.key", "cipher", "plain", "rc2.key"}));
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(ReadFile(f.dir / "out"), f.encrypted);
        }
    }
}

// The line and the output file each clean up after an ending signal: the program installs the
// output file's handlers at its start, the line takes the signals over while it may show and hands
// each one on. A job ended by any of them leaves the terminal as it was and no temporary file, even
// a named one (file systems without unnamed temporary files).
TEST(ProgressTerminalLine, EndingSignalsEraseTheLineAndRemoveANamedTemporary) {
    LINUX_ONLY("a pseudo-terminal and POSIX signals (windows_interrupt_test.sh sends Ctrl-C)");
    const std::vector<int> signals = EndingSignals();
    struct Job {
        TempDir dir;
        TerminalJob run;
    };
    std::vector<Job> jobs(signals.size());
    // All at once: each waits a second before its line may show.
    for (Job& job : jobs) {
        job.run = StartTerminalJob([&job] {
            OutputFile output(job.dir / "out", OutputFile::Access::kShared,
                              OutputFile::Temporary::kNamed);
            const unsigned char half[] = {'h', 'a', 'l', 'f'};
            if (!output.Write(half, sizeof half) || job.dir.Entries().size() != 1) {
                return false;
            }
            ProgressReport report({-1, true}, 1000);
            std::this_thread::sleep_for(1100ms);
            report.Update(500);
            PauseUntilEnded();  // the output and the line still in hand
        });
        ASSERT_GE(job.run.pid, 0);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        SCOPED_TRACE(signals[i]);
        std::string shown;
        const bool drawn = ReadTerminal(job.run.reader, shown, 10s, [](const std::string& s) {
            return s.find("% ") != std::string::npos;
        });
        EXPECT_TRUE(drawn) << shown;
        EXPECT_EQ(job.dir.Entries().size(), 1u) << "the temporary file, while the job runs";
        SendSignal(job.run.pid, drawn ? signals[i] : SignalNumber("SIGKILL"));
        ReadTerminal(job.run.reader, shown, 10s);
        platform::CloseHandle(job.run.reader);
        EXPECT_EQ(WaitForEndingSignal(job.run.pid), signals[i]);
        EXPECT_NE(shown.find(" 50% 500 B of 1000 B"), std::string::npos) << shown;
        const std::string erase = "\r\x1b[K";
        EXPECT_TRUE(shown.ends_with(erase)) << shown;
        EXPECT_EQ(job.dir.Entries(), std::vector<std::string>{});
    }
}

struct LineCase {
    std::uint64_t done;
    std::uint64_t total;
    std::chrono::milliseconds elapsed;
    std::size_t width;
    std::string line;
};

TEST(ProgressTerminalLine, Wording) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    const LineCase cases[] = {
        {0, 1000, 0ms, 79, "  0% 0 B of 1000 B, 0.0 MiB/s, -:-- left"},
        {512 * kMiB, 2048 * kMiB, 2000ms, 79, " 25% 512.0 MiB of 2.0 GiB, 256.0 MiB/s, 0:06 left"},
        {999, 1000, 1000ms, 79, " 99% 999 B of 1000 B, 0.0 MiB/s, 0:00 left"},
        {3000, 1000, 1000ms, 79, "100% 1000 B of 1000 B, 0.0 MiB/s, 0:00 left"},
        {kMiB, 1024 * 1024 * kMiB, 1000ms, 79,
         "  0% 1.0 MiB of 1.0 TiB, 1.0 MiB/s, 291:16:15 left"},
        {3 * 1024 * kMiB, 0, 10000ms, 79, "3.0 GiB, 307.2 MiB/s"},
        {1536, 0, 1000ms, 79, "1.5 KiB, 0.0 MiB/s"},
        {512 * kMiB, 2048 * kMiB, 2000ms, 12, " 25% 512.0 M"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(ProgressLine(c.done, c.total, c.elapsed, c.width), c.line)
            << c.done << " of " << c.total;
    }
}

}  // namespace
}  // namespace quillock::test
