// The cipher engine: a transform from an input source to an output sink with one key in one
// direction. It opens and stats no paths; the caller hands it what to read and where to write.
#pragma once

#include "common/direction.h"
#include "common/outcome.h"
#include "input_source.h"
#include "key.h"
#include "output_sink.h"
#include "pipeline.h"

namespace quillock {

// Runs the whole input through the cipher of `key` into `sink`, and commits the sink when every
// step succeeded, on the calling thread once every thread the engine started has ended.
// Outcomes: kSuccess, kReadFailed, kWriteFailed, kCipherFailed, and for a sealed row
// kKeyFileUnusable (a sealed file of another key file or algorithm, or a damaged header).
// `progress` is told as ProgressCallback says.
//
// A bare row's encrypted form is the bare cipher output: how the input is split on its way to the
// cipher does not show in it. A sealed row's is a sealed file (sealed.h), with a fresh salt each
// time.
Outcome Transform(InputSource& input, OutputSink& sink, const Key& key, Direction direction,
                  const ProgressCallback& progress);

// The same over an open file, pipe or device, read from where it stands (see FileSource).
Outcome Transform(platform::NativeHandle input, OutputSink& sink, const Key& key,
                  Direction direction, const ProgressCallback& progress);

}  // namespace quillock
