// What reporting progress costs a job: Transform in memory (AES, 32 MiB from a memory file, the
// output counted and dropped) without progress, and with the progress lines going to /dev/null
// through the engine's callback and the reporting sink, as `encrypt` does with
// QUILLOCK_PROGRESS_FD set; and one progress report on its own, the cost per chunk.
//
//   build-bench/bin/progress_bench
//
// Unless given on the command line, each benchmark runs 20 repetitions of at least 0.2 s, in
// random order, and only the mean, median and spread are shown (the machine may be shared).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "before_commit_sink.h"
#include "common/ciphers.h"
#include "engine.h"
#include "engine_io.h"
#include "key.h"
#include "output_sink.h"
#include "platform/file.h"
#include "progress.h"

namespace {

constexpr std::size_t kInputSize = 32 << 20;

void RunTransform(benchmark::State& state, bool with_progress) {
    const quillock::Key key = quillock::Key::From(*quillock::FindCipherByName("aes_256_cbc"),
                                                  std::string(32, 'k'), "bench-iv-16bytes");
    std::string plain(kInputSize, '\0');
    const quillock::platform::File null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(plain.data()),
                   static_cast<int>(plain.size())) != 1 ||
        !null) {
        state.SkipWithError("no random bytes or no /dev/null");
        return;
    }
    const quillock::platform::File input = quillock::test::MemoryFile(plain);
    if (!input) {
        state.SkipWithError("no memory file");
        return;
    }
    std::size_t processed = 0;
    for (auto _ : state) {
        ::lseek(input.get(), 0, SEEK_SET);
        quillock::test::CountingSink counted;
        quillock::Outcome outcome = quillock::Outcome::kSuccess;
        if (with_progress) {
            quillock::ProgressReport progress({null.get(), false},
                                              quillock::ProgressTotalOf(input.get()));
            quillock::BeforeCommitSink sink(counted, [&progress] { progress.Complete(); });
            outcome = quillock::Transform(input.get(), sink, key, quillock::Direction::kEncrypt,
                                          progress.Callback());
        } else {
            outcome = quillock::Transform(input.get(), counted, key, quillock::Direction::kEncrypt,
                                          nullptr);
        }
        if (outcome != quillock::Outcome::kSuccess) {
            state.SkipWithError("Transform failed");
            return;
        }
        benchmark::DoNotOptimize(counted.written);
        processed += kInputSize;
    }
    state.SetBytesProcessed(static_cast<int64_t>(processed));
}

// One report of the engine on its own: what each chunk of 512 KiB pays.
void RunUpdate(benchmark::State& state) {
    const quillock::platform::File null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    quillock::ProgressReport progress({null.get(), false}, std::uint64_t{1} << 50);
    std::uint64_t done = 0;
    for (auto _ : state) {
        progress.Update(done += 512 * 1024);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("aes_256_cbc/encrypt/no_progress", RunTransform, false)
        ->UseRealTime();
    benchmark::RegisterBenchmark("aes_256_cbc/encrypt/progress", RunTransform, true)->UseRealTime();

    benchmark::RegisterBenchmark("progress_update", RunUpdate);

    quillock::bench::Arguments arguments(argc, argv);
    arguments.Default("--benchmark_repetitions=20");
    arguments.Default("--benchmark_report_aggregates_only=true");
    arguments.Default("--benchmark_enable_random_interleaving=true");
    arguments.Default("--benchmark_min_time=0.2");
    if (!arguments.Initialize()) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
