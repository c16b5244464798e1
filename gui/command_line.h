// The window program's command line:
//   quillock_gui [--encrypt | --decrypt] [--key KEYFILE] [FILE...]
// Files given open the Encrypt tab (the Decrypt tab with --decrypt) with the files' absolute paths
// in its file field, and KEYFILE's in its key file field. Nothing starts on its own: the user still
// presses the tab's button. Actions::OpenAsRequested applies a request to the window.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "common/direction.h"

class QCommandLineParser;

namespace quillock {

// How the window opens.
struct StartRequest {
    std::optional<Direction> tab;  // the Encrypt or Decrypt tab; none: the window as it starts
    QStringList files;             // absolute, with the system's separators, in the order given
    QString key_file;              // likewise; or empty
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

}  // namespace quillock
