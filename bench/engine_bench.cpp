// The engine alone, in memory: how fast Transform runs each cipher, both directions, with the
// input read from memory and the output counted and dropped. No disk, no page cache of a real
// file: what is left is the cipher, the engine's pipeline of threads and its copies. Each runs on
// one core and on every core the process may use (decryption with a block cipher uses them all).
//
//   build-bench/bin/engine_bench                      every cipher, both directions
//   build-bench/bin/engine_bench --benchmark_filter=aes_256_cbc
//   build-bench/bin/engine_bench --benchmark_filter=decrypt/1
//
// Unless given on the command line, each benchmark runs 10 repetitions of at least 0.1 s, in
// random order, and only the mean, median and spread are shown (the machine may be shared). At
// the end a summary gives the medians in MB/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "common/ciphers.h"
#include "cores.h"
#include "engine.h"
#include "engine_io.h"
#include "input_source.h"
#include "key.h"
#include "output_sink.h"

namespace {

// Bytes per iteration: many of the engine's chunks.
constexpr std::size_t kInputSize = 32 << 20;

// Runs Transform over the whole input once per iteration, on `cores` cores.
void RunTransform(benchmark::State& state, const quillock::CipherFacts* row,
                  quillock::Direction direction, int cores) {
    // The key of the row's longest key text.
    const quillock::Key key =
        quillock::Key::From(*row, std::string(row->max_key_length, 'k'), "bench-iv-16bytes");
    std::optional<std::string> random = quillock::test::RandomInput(kInputSize);
    if (!random) {
        state.SkipWithError("no random bytes");
        return;
    }
    std::string bytes = std::move(*random);
    if (direction == quillock::Direction::kDecrypt) {
        // Decryption needs a real encrypted input, or the final padding check fails.
        quillock::MemorySource source(bytes);
        quillock::MemorySink sealed;
        if (quillock::Transform(source, sealed, key, quillock::Direction::kEncrypt, nullptr) !=
            quillock::Outcome::kSuccess) {
            state.SkipWithError("cannot make the encrypted input");
            return;
        }
        bytes = std::move(sealed.bytes);
    }
    const quillock::test::OnlyCores only(cores);
    if (!only.ok()) {
        state.SkipWithError("cannot keep to that many cores");
        return;
    }
    std::size_t processed = 0;
    for (auto _ : state) {
        quillock::MemorySource input(bytes);
        quillock::test::CountingSink sink;
        if (quillock::Transform(input, sink, key, direction, nullptr) !=
            quillock::Outcome::kSuccess) {
            state.SkipWithError("Transform failed");
            return;
        }
        benchmark::DoNotOptimize(sink.written);
        processed += kInputSize;
    }
    state.SetBytesProcessed(static_cast<int64_t>(processed));
}

// Medians in bytes per second, by "cipher/direction".
using Medians = std::map<std::string, double>;

// Passes every report on to the chosen reporter and keeps the medians (or the single runs
// when there are no repetitions) for the summary.
class Collector : public benchmark::BenchmarkReporter {
  public:
    Collector(std::unique_ptr<benchmark::BenchmarkReporter> inner, Medians& medians)
        : inner_(std::move(inner)), medians_(medians) {}

    bool ReportContext(const Context& context) override { return inner_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) {
                continue;
            }
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            // A median replaces the single repetitions reported before it.
            if (median || medians_.find(name) == medians_.end()) {
                medians_[name] = rate->second.value;
            }
        }
        inner_->ReportRuns(runs);
    }

    void Finalize() override { inner_->Finalize(); }

  private:
    std::unique_ptr<benchmark::BenchmarkReporter> inner_;
    Medians& medians_;
};

void PrintSummary(const Medians& medians, std::FILE* out) {
    std::fprintf(out,
                 "\nMedian throughput of Transform in memory, MB/s (10^6 bytes/s, wall-clock "
                 "time: the engine works on several threads):\n\n");
    std::fprintf(out, "| cipher / direction / cores    |     MB/s |\n");
    std::fprintf(out, "|-------------------------------|---------:|\n");
    for (const auto& [name, rate] : medians) {
        std::fprintf(out, "| %-29s | %8.0f |\n", name.c_str(), rate / 1e6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int all = quillock::test::UsableCores();
    for (const quillock::CipherFacts& row : quillock::kCiphers) {
        if (!row.usable) {
            continue;
        }
        for (const quillock::Direction direction :
             {quillock::Direction::kEncrypt, quillock::Direction::kDecrypt}) {
            for (const int cores : {1, all}) {
                if (cores == all && all == 1) {
                    continue;
                }
                // "bf_cbc/decrypt/1 core", "bf_cbc/decrypt/2 cores"
                const std::string name = std::string(row.name) + "/" +
                                         std::string(quillock::CommandWord(direction)) + "/" +
                                         std::to_string(cores) + (cores == 1 ? " core" : " cores");
                benchmark::RegisterBenchmark(name.c_str(), RunTransform, &row, direction, cores)
                    ->UseRealTime();
            }
        }
    }

    // Defaults for a shared, noisy machine, unless the command line says otherwise.
    quillock::bench::Arguments arguments(argc, argv);
    if (!arguments.Given("--benchmark_repetitions")) {
        arguments.Default("--benchmark_repetitions=10");
        arguments.Default("--benchmark_report_aggregates_only=true");
    }
    arguments.Default("--benchmark_enable_random_interleaving=true");
    arguments.Default("--benchmark_min_time=0.1");
    if (!arguments.Initialize()) {
        return 1;
    }

    // The report goes to standard output, as a table or (--benchmark_format=json) as JSON; the
    // summary follows the table there, and goes to standard error after JSON so JSON stays clean.
    const bool json = arguments.Given("--benchmark_format=json");
    std::unique_ptr<benchmark::BenchmarkReporter> inner;
    if (json) {
        inner = std::make_unique<benchmark::JSONReporter>();
    } else {
        inner = std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
    }
    Medians medians;
    Collector collector(std::move(inner), medians);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    std::cout.flush();
    PrintSummary(medians, json ? stderr : stdout);
    return 0;
}
