// The engine alone, in memory: how fast each cipher runs when the input is handed to
// EVP_CipherUpdate in pieces, and what the engine's 2048-byte pieces cost against 16 KiB and
// 64 KiB ones (and one update per 512 KiB chunk, for reference).
//
// Each iteration runs one chunk of the size the engine reads (512 KiB) through one cipher
// context in pieces, exactly as tool/file_cipher.cpp does, without files or threads.
//
//   build-bench/bin/engine_bench                      every cipher, both directions
//   build-bench/bin/engine_bench --benchmark_filter=aes_256_cbc
//
// Unless given on the command line, each benchmark runs 10 repetitions of at least 0.1 s, in
// random order, and only the mean, median and spread are shown (the machine may be shared). At
// the end a summary gives the medians in MB/s and the cost of 2048-byte pieces against the
// larger ones.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cipher_catalogue.h"
#include "file_cipher.h"

namespace {

// What the engine reads at a time: 256 pieces of 2048 bytes.
constexpr std::size_t kChunkSize = 256 * quillock::kPieceSize;
constexpr std::size_t kPieceSizes[] = {quillock::kPieceSize, 16 * 1024, 64 * 1024, kChunkSize};

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Runs one cipher over one chunk per iteration, in pieces of state.range(0) bytes.
void RunCipher(benchmark::State& state, const quillock::CipherRow* row, bool encrypt) {
    const auto piece_size = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> input(kChunkSize);
    // Room for one update's output plus the block an update may hold back.
    std::vector<unsigned char> output(kChunkSize + EVP_MAX_BLOCK_LENGTH);
    if (RAND_bytes(input.data(), static_cast<int>(input.size())) != 1) {
        state.SkipWithError("no random bytes");
        return;
    }
    unsigned char key[EVP_MAX_KEY_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    std::memset(key, 'k', sizeof key);
    std::memset(iv, 'i', sizeof iv);

    const std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    // The cipher's standard key length, as the tool ends up with.
    if (!context ||
        EVP_CipherInit_ex(context.get(), row->evp(), nullptr, key, iv, encrypt ? 1 : 0) != 1) {
        state.SkipWithError("cipher setup failed");
        return;
    }

    for (auto _ : state) {
        std::size_t produced_total = 0;
        for (std::size_t offset = 0; offset < kChunkSize; offset += piece_size) {
            const int piece = static_cast<int>(std::min(piece_size, kChunkSize - offset));
            int produced = 0;
            if (EVP_CipherUpdate(context.get(), output.data() + produced_total, &produced,
                                 input.data() + offset, piece) != 1) {
                state.SkipWithError("EVP_CipherUpdate failed");
                return;
            }
            produced_total += static_cast<std::size_t>(produced);
        }
        // A decrypting context holds the last block back: the next chunk's output starts one
        // block late, so the buffer is reused from the start each time.
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kChunkSize));
}

// Medians in bytes per second, by "cipher/direction" and piece size.
using Medians = std::map<std::string, std::map<std::size_t, double>>;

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
            const std::string_view args = run.run_name.args;  // "piece:2048"
            const std::size_t colon = args.find(':');
            if (colon == std::string_view::npos) {
                continue;
            }
            const std::size_t piece = std::stoul(std::string(args.substr(colon + 1)));
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) {
                continue;
            }
            auto& slot = medians_[run.run_name.function_name];
            // A median replaces the single repetitions reported before it.
            if (median || slot.find(piece) == slot.end()) {
                slot[piece] = rate->second.value;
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
                 "\nMedian throughput, MB/s (10^6 bytes/s, CPU time), and the cost of 2048-byte "
                 "pieces\n(time at 2048 / time at the larger piece - 1):\n\n");
    std::fprintf(out,
                 "| cipher / direction    |   2048 B |   16 KiB |   64 KiB |  512 KiB | 2048 vs 16 "
                 "KiB | 2048 vs 64 KiB |\n");
    std::fprintf(out,
                 "|-----------------------|---------:|---------:|---------:|---------:|-----------"
                 "---:|---------------:|\n");
    bool over = false;
    for (const auto& [name, by_piece] : medians) {
        const auto at = [&](std::size_t piece) {
            const auto found = by_piece.find(piece);
            return found == by_piece.end() ? 0.0 : found->second;
        };
        const auto cost = [&](std::size_t piece) {
            return at(quillock::kPieceSize) > 0 && at(piece) > 0
                       ? (at(piece) / at(quillock::kPieceSize) - 1.0) * 100.0
                       : 0.0;
        };
        std::fprintf(out, "| %-21s | %8.0f | %8.0f | %8.0f | %8.0f | %+12.1f %% | %+13.1f %% |\n",
                     name.c_str(), at(quillock::kPieceSize) / 1e6, at(16 * 1024) / 1e6,
                     at(64 * 1024) / 1e6, at(kChunkSize) / 1e6, cost(16 * 1024), cost(64 * 1024));
        over = over || cost(64 * 1024) > 5.0 || cost(16 * 1024) > 5.0;
    }
    std::fprintf(out, "\n2048-byte pieces cost more than 5 %% for some cipher: %s\n",
                 over ? "yes" : "no");
}

bool HasFlag(int argc, char** argv, std::string_view prefix) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    quillock::LoadCipherProviders();
    for (const quillock::CipherRow& row : quillock::CipherCatalogue()) {
        if (row.evp == nullptr) {
            continue;
        }
        for (const bool encrypt : {true, false}) {
            const std::string name = std::string(row.name) + (encrypt ? "/encrypt" : "/decrypt");
            auto* bench = benchmark::RegisterBenchmark(name.c_str(), RunCipher, &row, encrypt);
            bench->ArgName("piece");
            for (const std::size_t piece : kPieceSizes) {
                bench->Arg(static_cast<int64_t>(piece));
            }
        }
    }

    // Defaults for a shared, noisy machine, unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=10";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string min_time = "--benchmark_min_time=0.1";
    if (!HasFlag(argc, argv, "--benchmark_repetitions")) {
        args.push_back(repetitions.data());
        if (!HasFlag(argc, argv, "--benchmark_report_aggregates_only")) {
            args.push_back(aggregates.data());
        }
    }
    if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving")) {
        args.push_back(interleave.data());
    }
    if (!HasFlag(argc, argv, "--benchmark_min_time")) {
        args.push_back(min_time.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }

    // The report goes to standard output, as a table or (--benchmark_format=json) as JSON; the
    // summary follows the table there, and goes to standard error after JSON so JSON stays clean.
    const bool json = HasFlag(argc, argv, "--benchmark_format=json");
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
