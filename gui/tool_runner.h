// Runs the console program once per job and tells the job's outcome from its exit status.
#pragma once

#include <QString>

#include "common/direction.h"
#include "common/outcome.h"

namespace quillock {

// "quillock" in the folder of the running program's executable.
QString DefaultToolPath();

// Each routine starts the console program with an argument list (every text one argument, byte
// for byte), waits for its end while the window repaints but takes no user input, and gives the
// outcome its exit status stands for: kToolNotStarted when it could not be started,
// kNothingToReport for a crash or a status the command does not end with. Only makecustomkey
// rejects a key length, so only RunMakeCustomKey gives kKeyLengthError.
Outcome RunMakeKey(const QString& key_file_path, const QString& cipher,
                   const QString& tool_path = DefaultToolPath());
Outcome RunMakeCustomKey(const QString& key_file_path, const QString& cipher,
                         const QString& key_text, const QString& iv_text,
                         const QString& tool_path = DefaultToolPath());
// `quillock encrypt` or `quillock decrypt` with the input, output and key file paths.
Outcome RunFileJob(Direction direction, const QString& input_path, const QString& output_path,
                   const QString& key_file_path, const QString& tool_path = DefaultToolPath());

}  // namespace quillock
