// An output sink that takes one step of its own right before it commits another.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "output_sink.h"

namespace quillock {

// Passes writes through to `inner`; on Commit runs `step`, then commits `inner`. The step runs only
// once every byte is written and every cipher step has succeeded, and not at all for a job that
// fails before.
class BeforeCommitSink : public OutputSink {
  public:
    BeforeCommitSink(OutputSink& inner, std::function<void()> step)
        : inner_(inner), step_(std::move(step)) {}
    bool Write(const unsigned char* data, std::size_t size) override {
        return inner_.Write(data, size);
    }
    bool Commit() override {
        step_();
        return inner_.Commit();
    }

  private:
    OutputSink& inner_;
    std::function<void()> step_;
};

}  // namespace quillock
