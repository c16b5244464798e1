// quillock_gui: the window program. Works in its working folder, loads the remembered folders,
// builds the window and runs the event loop until Exit or a close request.
//
//   quillock_gui                     the window
//   quillock_gui --screenshot FILE   the window, saved as an image once it is drawn; then ends
#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QTimer>

#include "actions.h"
#include "common/no_core_dumps.h"
#include "desktop.h"
#include "main_window.h"
#include "settings.h"

namespace {

QString ScreenshotPath(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--screenshot"));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything holds a key: a custom key typed into the window must not reach a core file.
    static_cast<void>(quillock::DisableCoreDumps());
    QApplication app(argc, argv);
    QDir::setCurrent(quillock::WorkingFolder());

    const QString settings_path = quillock::SettingsLocation();
    quillock::CreateDefaultSettingsFile(settings_path);
    quillock::RememberedFolders folders = quillock::LoadSettings(settings_path);
    quillock::MainWindowState state = quillock::BuildMainWindow();
    quillock::SystemFileDialogs dialogs(state.main_window.get());
    quillock::SystemUrlOpener urls;
    quillock::SystemQuestions questions(state.main_window.get());
    quillock::Actions actions(state, std::move(folders), settings_path, dialogs, urls, questions);
    QObject::connect(&actions, &quillock::Actions::quitRequested, &app,
                     [] { QCoreApplication::exit(0); });

    if (const QString shot = ScreenshotPath(QCoreApplication::arguments()); !shot.isEmpty()) {
        QTimer::singleShot(500, &app, [&state, shot] {
            const bool saved = state.main_window->grab().save(shot);
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
