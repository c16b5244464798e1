// The command line of a benchmark program, with defaults for a shared, noisy machine wherever it
// does not say otherwise.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::bench {

class Arguments {
  public:
    Arguments(int argc, char** argv) : given_(argv, argv + argc) {}

    // True when an argument starts with `prefix` ("--benchmark_format=json", "--benchmark_min").
    bool Given(std::string_view prefix) const {
        for (std::size_t i = 1; i < given_.size(); ++i) {
            if (std::string_view(given_[i]).substr(0, prefix.size()) == prefix) {
                return true;
            }
        }
        return false;
    }

    // Adds "--name=value" unless an argument gives --name already.
    void Default(std::string flag) {
        if (!Given(flag.substr(0, flag.find('=')))) {
            added_.push_back(std::move(flag));
        }
    }

    // Hands the arguments to the benchmark library. False when one is not recognised.
    [[nodiscard]] bool Initialize() {
        std::vector<char*> args = given_;
        for (std::string& flag : added_) {
            args.push_back(flag.data());
        }
        int count = static_cast<int>(args.size());
        args.push_back(nullptr);
        benchmark::Initialize(&count, args.data());
        return !benchmark::ReportUnrecognizedArguments(count, args.data());
    }

  private:
    std::vector<char*> given_;
    std::vector<std::string> added_;
};

}  // namespace quillock::bench
