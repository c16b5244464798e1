// The taskbar button through its seam: what it is told for jobs that succeed, fail and are
// cancelled, while the question whether to quit is open, and for a job without progress.
#include <algorithm>
#include <utility>
#include <vector>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "fake_tool_folder.h"
#include "taskbar.h"

using quillock::TaskbarState;

namespace {

using Shown = std::pair<TaskbarState, int>;

// Drives the real window with a fake console program and checks which states and percentages reach
// the taskbar. TaskbarWindow connects the parts: the follower turns a job's progress into calls on
// the recording taskbar, and the questions wrapper tells the follower while a question is open. A
// test sets the environment variables for the fake program, starts a job with a click, waits for
// its end and then examines the recorded calls in order. The variables must be set before the
// click.
class RecordingTaskbar : public quillock::TaskbarProgress {
  public:
    void Show(TaskbarState state, int percent) override { shown.emplace_back(state, percent); }
    std::vector<Shown> shown;
};

// The states in the order they were shown, each once per stretch.
std::vector<TaskbarState> States(const std::vector<Shown>& shown) {
    std::vector<TaskbarState> states;
    for (const auto& [state, percent] : shown) {
        // Only the last entry is compared, so a state that returns is listed again: normal 0,
        // normal 30, paused 30, normal 60 gives normal, paused, normal.
        if (states.empty() || states.back() != state) {
            states.push_back(state);
        }
    }
    return states;
}

// The window wired as the program wires it, its taskbar recorded.
struct TaskbarWindow {
    explicit TaskbarWindow(const quillock::test::FakeToolFolder& folder)
        : state(quillock::BuildMainWindow()),
          follower(state, taskbar),
          questions(asked, follower),
          actions(state, {}, folder.Path(QStringLiteral("quillock_gui.ini")), dialogs, urls,
                  questions, quillock::test::kFakeTool) {
        // The follower is built before the actions, which need it through the questions, so it can
        // be joined to them only here.
        follower.Follow(actions);
        state.encrypt->key_file_field()->setText(folder.KeyFile());
        state.encrypt->input_file_field()->setText(folder.InputFile());
        dialogs.Answer(folder.Path(QStringLiteral("out/plain.enc")));
    }
    void StartEncryption() { QTest::mouseClick(state.encrypt->run_button(), Qt::LeftButton); }
    bool WaitForEnd() {
        // Keeps the event loop running while it waits; false means that the job still ran after 20
        // seconds.
        return QTest::qWaitFor([this] { return !actions.JobRunning(); }, 20000);
    }

    // Members are built in this order, whatever the initialiser list says. Each one that takes
    // others by reference must stand below them, and is then also destroyed before them.
    RecordingTaskbar taskbar;
    quillock::test::ScriptedFileDialogs dialogs;
    quillock::test::ScriptedQuestions asked;
    quillock::test::RecordingUrlOpener urls;
    quillock::MainWindowState state;
    quillock::TaskbarFollower follower;
    quillock::TaskbarPausingQuestions questions;
    quillock::Actions actions;
};

}  // namespace

class TaskbarTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test and each data row, so every job gets a fresh folder.
    void init() { folder_ = std::make_unique<quillock::test::FakeToolFolder>(); }
    void cleanup() { folder_.reset(); }

    void followsAJobToItsEnd_data();
    void followsAJobToItsEnd();
    void pausedWhileTheQuitQuestionIsOpen();
    void aKeyGenerationShowsNothing();

  private:
    std::unique_ptr<quillock::test::FakeToolFolder> folder_;
};

void TaskbarTest::followsAJobToItsEnd_data() {
    QTest::addColumn<QByteArray>("exit");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<std::vector<TaskbarState>>("states");
    const auto normal = TaskbarState::kNormal;
    const auto none = TaskbarState::kNone;
    QTest::newRow("succeeds") << QByteArray("0") << false
                              << std::vector<TaskbarState>{normal, none};
    QTest::newRow("fails") << QByteArray("254") << false
                           << std::vector<TaskbarState>{normal, TaskbarState::kError};
    QTest::newRow("crashes") << QByteArray("signal") << false
                             << std::vector<TaskbarState>{normal, TaskbarState::kError};
    // Cancelling ends in no state, like success, and not in an error.
    QTest::newRow("cancelled") << QByteArray("0") << true
                               << std::vector<TaskbarState>{normal, none};
}

// The bar moves with the job's progress; a failure stays shown until the user next does something
// in the window.
void TaskbarTest::followsAJobToItsEnd() {
    QFETCH(QByteArray, exit);
    QFETCH(bool, cancel);
    QFETCH(std::vector<TaskbarState>, states);
    QVERIFY(folder_->ready());
    // Done and total for each step: 0, 30 and 60 percent. The job never reports 100, so an error
    // must stay at 60.
    qputenv("QUILLOCK_FAKE_PROGRESS", "0 1000;300 1000;600 1000");
    qputenv("QUILLOCK_FAKE_STEP_MS", "150");
    qputenv("QUILLOCK_FAKE_EXIT", exit);
    if (cancel) {
        qputenv("QUILLOCK_FAKE_WAIT", folder_->Path(QStringLiteral("signals")).toLocal8Bit());
    }
    TaskbarWindow w(*folder_);
    w.StartEncryption();
    QVERIFY(w.actions.JobRunning());
    // Cancelling only after 60 is reached gives all rows the same record up to that point.
    QTRY_VERIFY_WITH_TIMEOUT(w.state.progress_bar->value() >= 60, 10000);
    if (cancel) {
        QTest::mouseClick(w.state.cancel_button, Qt::LeftButton);
    }
    QVERIFY(w.WaitForEnd());
    QTest::qWait(50);
    QCOMPARE(States(w.taskbar.shown), states);
    QCOMPARE(w.taskbar.shown.front(), Shown(TaskbarState::kNormal, 0));
    int last = 0;
    for (const auto& [state, percent] : w.taskbar.shown) {
        // The percentage may fall only when the bar is taken away.
        QVERIFY(percent >= last || state == TaskbarState::kNone);
        last = percent;
    }
    const Shown at_the_end = w.taskbar.shown.back();
    QVERIFY(at_the_end.first == TaskbarState::kNone || at_the_end.second == 60);
    // 60 percent is shown once, not again for a repeated report or at the end.
    QVERIFY(std::count(w.taskbar.shown.begin(), w.taskbar.shown.end(),
                       Shown(TaskbarState::kNormal, 60)) == 1);

    // The next thing the user does ends an error's showing; nothing else changes.
    QTest::keyClick(w.state.encrypt->key_file_field(), Qt::Key_End);
    QTest::qWait(50);
    QCOMPARE(w.taskbar.shown.back().first, TaskbarState::kNone);
}

void TaskbarTest::pausedWhileTheQuitQuestionIsOpen() {
    QVERIFY(folder_->ready());
    qputenv("QUILLOCK_FAKE_PROGRESS", "0 1000;300 1000;1000 1000");
    qputenv("QUILLOCK_FAKE_STEP_MS", "300");
    TaskbarWindow w(*folder_);
    w.StartEncryption();
    // Something must be shown before the window is closed, or the record could not begin with the
    // normal state.
    QTRY_VERIFY(!w.taskbar.shown.empty());
    std::vector<Shown> while_asking;
    // The answer no keeps the window open, so the job runs on and the bar must go back to normal.
    w.asked.answers = {false};
    w.asked.while_asking = [&] {
        QTest::qWait(50);
        // Copied while the question is open, because later calls are added to the same list.
        while_asking = w.taskbar.shown;
    };
    QVERIFY(!w.state.main_window->close());
    QCOMPARE(w.asked.asked.size(), std::size_t{1});
    QVERIFY(!while_asking.empty());
    QCOMPARE(while_asking.back().first, TaskbarState::kPaused);
    QVERIFY(w.WaitForEnd());
    QTest::qWait(50);
    QCOMPARE(States(w.taskbar.shown),
             (std::vector<TaskbarState>{TaskbarState::kNormal, TaskbarState::kPaused,
                                        TaskbarState::kNormal, TaskbarState::kNone}));
}

// Making a key shows no bar in the window, and none on the taskbar, even when it fails.
void TaskbarTest::aKeyGenerationShowsNothing() {
    QVERIFY(folder_->ready());
    qputenv("QUILLOCK_FAKE_EXIT", "254");
    TaskbarWindow w(*folder_);
    // Drops the answer the constructor prepared for the encryption, so that the key's path is the
    // first one given.
    w.dialogs = {};
    w.dialogs.Answer(folder_->Path(QStringLiteral("new.key")));
    QTest::mouseClick(w.state.key_generator->generate_button(), Qt::LeftButton);
    QVERIFY(w.WaitForEnd());
    // Leaves time for a late call to arrive; even a call with no state would fail the check.
    QTest::qWait(50);
    QCOMPARE(w.taskbar.shown.size(), std::size_t{0});
}

QTEST_MAIN(TaskbarTest)
#include "taskbar_test.moc"
