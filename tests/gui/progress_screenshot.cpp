// Saves a picture of the window while it encrypts a large file with the real console program:
// the Encrypt panel disabled, the progress bar and the Cancel button in the status bar.
//   progress_screenshot FILE.png     (docs/screenshot.sh runs it under a virtual X display)
// Makes an RC2 key and a 128 MiB input in a temporary folder, starts the encryption, saves the
// window once the bar has passed 30 %, then cancels the job and ends.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "harness.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        return 2;
    }
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/shot-XXXXXX"));
    const QString key_file = dir.filePath(QStringLiteral("holiday.key"));
    const QString input = dir.filePath(QStringLiteral("holiday photos.tar"));
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        const QByteArray block(1024 * 1024, 'q');
        for (int i = 0; i < 128; ++i) {
            file.write(block);
        }
    }
    quillock::test::Window w(dir.filePath(QStringLiteral("quillock_gui.ini")),
                             QStringLiteral(QUILLOCK_TOOL));
    w.state.key_generator->cipher_list()->setCurrentRow(4);  // RC2: slow enough to be seen at work
    w.dialogs.Answer(key_file);
    if (!w.Run(w.state.key_generator->generate_button())) {
        return 1;
    }
    w.state.tab_control->setCurrentIndex(1);
    w.state.encrypt->key_file_field()->setText(key_file);
    w.state.encrypt->input_file_field()->setText(input);
    w.dialogs.Answer(input + QStringLiteral(".enc"));
    QTest::mouseClick(w.state.encrypt->run_button(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return w.state.progress_bar->value() >= 30; }, 120000)) {
        return 1;
    }
    QTest::qWait(100);  // drawn
    const bool saved = w.state.main_window->grab().save(QString::fromLocal8Bit(argv[1]));
    QTest::mouseClick(w.state.cancel_button, Qt::LeftButton);
    const bool ended = QTest::qWaitFor([&] { return !w.actions->JobRunning(); }, 20000);
    return saved && ended ? 0 : 1;
}
