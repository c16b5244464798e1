// Windows: the shell's taskbar list takes each state the window program shows, for the button of a
// real top-level window (run with the windows platform on a display, not offscreen).
#include <QTest>
#include <QWidget>

#include "platform/taskbar.h"

using quillock::platform::TaskbarButton;
using quillock::platform::TaskbarState;

Q_DECLARE_METATYPE(TaskbarState)

class TaskbarWindowsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void shellTakesEachState_data();
    void shellTakesEachState();

  private:
    QWidget window_;
    std::unique_ptr<TaskbarButton> button_;
};

void TaskbarWindowsTest::initTestCase() {
    window_.setWindowTitle(QStringLiteral("quillock"));
    window_.resize(320, 200);
    window_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window_));
    button_ = std::make_unique<TaskbarButton>(static_cast<std::uintptr_t>(window_.winId()));
}

// In the order a job that is asked about, then fails, goes through.
void TaskbarWindowsTest::shellTakesEachState_data() {
    QTest::addColumn<TaskbarState>("state");
    QTest::addColumn<int>("percent");
    QTest::newRow("running, at the start") << TaskbarState::kNormal << 0;
    QTest::newRow("running, under way") << TaskbarState::kNormal << 40;
    QTest::newRow("paused by the quit question") << TaskbarState::kPaused << 40;
    QTest::newRow("running again") << TaskbarState::kNormal << 80;
    QTest::newRow("failed") << TaskbarState::kError << 80;
    QTest::newRow("idle") << TaskbarState::kNone << 0;
    QTest::newRow("a percent out of range is held to it") << TaskbarState::kNormal << 150;
}

void TaskbarWindowsTest::shellTakesEachState() {
    QFETCH(TaskbarState, state);
    QFETCH(int, percent);
    QVERIFY(button_->Show(state, percent));
}

QTEST_MAIN(TaskbarWindowsTest)
#include "taskbar_windows_test.moc"
