// quillock_gui: the window program. Names itself towards the desktop, answers --help and
// --version, reads the file and options it was started with, works in its working folder, loads
// the remembered folders, builds the window, opens it as asked and runs the event loop until Exit
// or a close request.
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStringList>

#include "actions.h"
#include "command_line.h"
#include "desktop.h"
#include "main_window.h"
#include "platform/process.h"
#include "settings.h"

namespace {

// --help and --version are answered without the window system, so they work without a display.
void AnswerHelpOrVersion(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    quillock::DescribeOptions(parser);
    parser.parse(arguments);  // errors are reported once the application object exists
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
        parser.isSet(QStringLiteral("version"))) {
        const QCoreApplication console(argc, argv);
        parser.process(arguments);  // prints the answer and ends the program
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Relative names on the command line are the starting folder's, not the working folder's.
    const QString start_folder = QDir::currentPath();
    // Before anything holds a key: a custom key typed into the window must not reach a core file.
    static_cast<void>(quillock::platform::DisableCoreDumps());
    quillock::SetApplicationNames();
    AnswerHelpOrVersion(argc, argv);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    quillock::DescribeOptions(parser);
    parser.process(app);  // unknown options: a message and exit status 1
    const quillock::CommandLine command_line = quillock::ReadCommandLine(parser, start_folder);
    if (!command_line.error.isEmpty()) {
        std::fputs(qPrintable(command_line.error + u'\n'), stderr);
        parser.showHelp(1);
    }
    quillock::SetWindowIcon();
    QDir::setCurrent(quillock::WorkingFolder());

    const QString settings_path = quillock::SettingsLocation();
    quillock::CreateDefaultSettingsFile(settings_path);
    quillock::RememberedFolders folders = quillock::LoadSettings(settings_path);
    quillock::MainWindowState state = quillock::BuildMainWindow();
    quillock::SystemFileDialogs dialogs(state.main_window.get());
    quillock::SystemUrlOpener urls;
    quillock::SystemQuestions questions(state.main_window.get());
    quillock::Actions actions(state, std::move(folders), settings_path, dialogs, urls, questions);
    actions.OpenAsRequested(command_line.request);
    QObject::connect(&actions, &quillock::Actions::quitRequested, &app,
                     [] { QCoreApplication::exit(0); });
    return app.exec();
}
