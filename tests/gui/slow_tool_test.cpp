// A console program that takes seconds: the window keeps repainting and handling timers, takes no
// second job, shows the busy cursor, then the result; a close request waits for the job's end.
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "harness.h"

using quillock::test::ReadFakeToolLog;
using quillock::test::Window;

namespace {

class PaintCounter : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
    int paints = 0;
};

}  // namespace

class SlowToolTest : public QObject {
    Q_OBJECT

  private slots:
    void windowStaysAliveButTakesNoSecondJob();
};

void SlowToolTest::windowStaysAliveButTakesNoSecondJob() {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("tool.log"));
    qputenv("QUILLOCK_FAKE_LOG", log.toLocal8Bit());
    qputenv("QUILLOCK_FAKE_SLEEP_MS", "2000");
    qputenv("QUILLOCK_FAKE_EXIT", "0");
    Window w(dir.filePath(QStringLiteral("quillock_gui.ini")), QStringLiteral(QUILLOCK_FAKE_TOOL));
    QSignalSpy quit(w.actions.get(), &quillock::Actions::quitRequested);
    PaintCounter counter;
    w.state.tab_control->installEventFilter(&counter);
    const QString key_file = dir.filePath(QStringLiteral("slow.key"));
    w.dialogs.Answer(key_file);

    // What the test sees while the job runs, recorded by timers that fire during it.
    bool busy_cursor = false;
    bool second_click_ignored = false;
    bool close_refused = false;
    bool exit_held = false;
    bool repainted = false;
    int paints_before = 0;
    QTimer::singleShot(300, [&] {
        busy_cursor = QGuiApplication::overrideCursor() != nullptr &&
                      QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        QTest::mouseClick(w.state.generate_button, Qt::LeftButton);
        second_click_ignored = w.dialogs.requests.size() == 1;
        close_refused =
            !w.state.main_window->close() && w.state.main_window->isVisible() && quit.isEmpty();
        w.state.exit_item->trigger();
        exit_held = quit.isEmpty();
        paints_before = counter.paints;
        w.state.tab_control->update();
    });
    QTimer::singleShot(900, [&] { repainted = counter.paints > paints_before; });

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w.state.generate_button, Qt::LeftButton);
    QVERIFY2(clock.elapsed() >= 1900, "the click returns only after the job");

    QVERIFY(busy_cursor);
    QVERIFY(second_click_ignored);
    QVERIFY(close_refused);
    QVERIFY(exit_held);
    QVERIFY(repainted);
    QCOMPARE(ReadFakeToolLog(log).size(), std::size_t{1});
    QCOMPARE(w.Status(), QStringLiteral("Keyfile saved as ") + key_file);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(quit.size(), 1);  // the held requests, honoured once after the job
    QVERIFY(!w.actions->busy());
}

QTEST_MAIN(SlowToolTest)
#include "slow_tool_test.moc"
