// The window program's command line:
//   quillock_gui [--encrypt | --decrypt] [--key KEYFILE] [FILE]
// A file given opens the Encrypt tab (the Decrypt tab with --decrypt) with the file's absolute path
// in its file field, and KEYFILE's in its key file field. Nothing starts on its own: the user still
// presses the tab's button.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "common/direction.h"

class QCommandLineParser;

namespace quillock {

struct MainWindowState;

// How the window opens.
struct StartRequest {
    std::optional<Direction> tab;  // the Encrypt or Decrypt tab; none: the window as it starts
    QString file;                  // absolute, with the system's separators; or empty
    QString key_file;              // likewise
    qsizetype files_left_out = 0;  // files named after the first
};

// The request, or the reason the command line is refused.
struct CommandLine {
    StartRequest request;
    QString error;
};

// The options and the FILE argument, --help and --version, for `parser`.
void DescribeOptions(QCommandLineParser& parser);

// The request of a command line `parser` has read. Relative names resolve against `start_folder`,
// the folder the program was started in.
CommandLine ReadCommandLine(const QCommandLineParser& parser, const QString& start_folder);

// Reads `arguments` (the program's name first): an unknown option, a missing value or
// contradicting options give the error text.
CommandLine ParseCommandLine(const QStringList& arguments, const QString& start_folder);

// Opens the requested tab with its fields filled and the keyboard at the first field left to fill
// (the tab's button when none is); the status line says how many files were left out.
void OpenAsRequested(MainWindowState& state, const StartRequest& request);

}  // namespace quillock
