// Jobs that take a while: the window keeps handling events with its panels disabled, shows an
// encryption's or decryption's progress, cancels it with the Cancel button or Esc, asks before
// ending the program during one, and restores every control when the job has ended.
#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "fake_tool_folder.h"

using quillock::test::FakeToolFolder;
using quillock::test::ReadBytes;
using quillock::test::ReadFakeToolLog;
using quillock::test::Window;

namespace {

class PaintCounter : public QObject {
  public:
    // Returning false passes the event on, so the watched widget still paints while its paint
    // events are counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
    int paints = 0;
};

// Every control the window names, the tab control included.
QList<QWidget*> PanelControls(quillock::MainWindowState& s) {
    // The progress bar and the Cancel button are left out on purpose: they follow the opposite
    // rule and show only while a file job runs, so the tests check them separately.
    QList<QWidget*> controls;
    const quillock::KeyGeneratorPanel* keys = s.key_generator;
    controls << s.tab_control << keys->cipher_list() << keys->random_key_button()
             << keys->custom_key_button() << keys->generate_button() << keys->key_field()
             << keys->iv_field();
    for (const quillock::FilePanel* panel : {s.encrypt, s.decrypt}) {
        controls << panel->key_file_field() << panel->input_file_field()
                 << panel->key_file_browse_button() << panel->input_file_browse_button()
                 << panel->run_button();
    }
    return controls;
}

bool AllEnabled(const QList<QWidget*>& controls) {
    return std::all_of(controls.begin(), controls.end(), [](QWidget* c) { return c->isEnabled(); });
}

// Not the opposite of AllEnabled: a panel with only some controls disabled fails both checks.
// isEnabled() is also false for a child of a disabled parent, so the result doesn't depend on
// whether the controls are disabled one by one or through a container.
bool NoneEnabled(const QList<QWidget*>& controls) {
    return std::none_of(controls.begin(), controls.end(),
                        [](QWidget* c) { return c->isEnabled(); });
}

}  // namespace

class JobTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs init and cleanup around each data row, not just each function, so every row
    // gets its own tool folder.
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row;
    // renaming one without the other breaks the pair.
    void barFollowsTheProgressAndTheWindowComesBack_data();
    void barFollowsTheProgressAndTheWindowComesBack();
    void cancelSendsSigtermAndShowsCancelled_data();
    void cancelSendsSigtermAndShowsCancelled();
    void endRequestDuringAJobAsksFirst_data();
    void endRequestDuringAJobAsksFirst();
    void jobThatEndsWhileTheQuestionIsOpen();
    void keyGenerationShowsNoBarAndHoldsAnEndRequest();

  private:
    // A window whose Encrypt and Decrypt panels hold an existing key file and input file.
    std::unique_ptr<Window> MakeWindow();
    // Starts the panel's job; true once the bar shows `percent`.
    bool StartFileJob(Window& w, const QString& direction, int percent);
    QString SignalLog() const { return QString::fromUtf8(ReadBytes(signals_)); }

    std::unique_ptr<FakeToolFolder> folder_;
    QString signals_;  // what the fake tool was ended by
    // The path given as the answer to the save dialog; the status line must end with it when a job
    // succeeds.
    QString output_;
};

void JobTest::init() {
    folder_ = std::make_unique<FakeToolFolder>();
    QVERIFY(folder_->ready());
    signals_ = folder_->Path(QStringLiteral("signals"));
    output_ = folder_->Path(QStringLiteral("out/result.bin"));
}

// The windows are locals of the test functions, so they are already destroyed here, along with any
// job still running in them, before the folder goes.
void JobTest::cleanup() {
    folder_.reset();
}

// The fields must be filled before a job can be started with a click. Activation is only requested
// here and may come later, so tests that depend on focus or the keyboard wait for it themselves.
std::unique_ptr<Window> JobTest::MakeWindow() {
    auto w = folder_->MakeWindow();
    folder_->FillFileFields(*w);
    w->state.main_window->activateWindow();
    return w;
}

bool JobTest::StartFileJob(Window& w, const QString& direction, int percent) {
    const bool encrypt = direction == QLatin1String("encrypt");
    w.state.tab_control->setCurrentIndex(encrypt ? 1 : 2);
    // Queued before the click, because the click is what makes the window ask for the output path.
    w.dialogs.Answer(output_);
    QTest::mouseClick((encrypt ? w.state.encrypt : w.state.decrypt)->run_button(), Qt::LeftButton);
    // Waits for exactly this value, so `percent` has to be one that the progress steps reach: with
    // 100 of 1000 the bar shows 10. A value the bar jumps over would run into the time limit.
    return QTest::qWaitFor([&] { return w.state.progress_bar->value() == percent; }, 10000);
}

void JobTest::barFollowsTheProgressAndTheWindowComesBack_data() {
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("saved");
    QTest::newRow("encrypt") << "encrypt"
                             << "Encrypted file saved as ";
    QTest::newRow("decrypt") << "decrypt"
                             << "Decrypted file saved as ";
}

void JobTest::barFollowsTheProgressAndTheWindowComesBack() {
    QFETCH(QString, direction);
    QFETCH(QString, saved);
    // Each pair is the amount done and the total: 250 of 1000 gives 25 percent, so the four steps
    // give 0, 25, 50 and 100. The checks start at 25, with two steps still to come.
    qputenv("QUILLOCK_FAKE_PROGRESS", "0 1000;250 1000;500 1000;1000 1000");
    qputenv("QUILLOCK_FAKE_STEP_MS", "300");
    auto w = MakeWindow();
    // Without an active window there is no focus widget, and the focus check at the end would
    // fail.
    QVERIFY(QTest::qWaitForWindowActive(w->state.main_window.get()));
    quillock::MainWindowState& s = w->state;
    QPushButton* run =
        direction == QLatin1String("encrypt") ? s.encrypt->run_button() : s.decrypt->run_button();
    // Created before the job so that the first value is caught too. The signal comes only when the
    // value changes, so the recorded list has no repeats.
    QSignalSpy values(s.progress_bar, &QProgressBar::valueChanged);
    PaintCounter counter;
    s.tab_control->installEventFilter(&counter);
    QVERIFY(AllEnabled(PanelControls(w->state)));

    QVERIFY(StartFileJob(*w, direction, 25));
    // The job runs while the window handles events: disabled panels, bar and Cancel shown, no
    // busy cursor, repainted on request, no second job.
    QVERIFY(w->actions->JobRunning());
    QVERIFY(NoneEnabled(PanelControls(w->state)));
    QVERIFY(s.progress_bar->isVisible());
    QVERIFY(s.cancel_button->isVisible());
    QVERIFY(s.cancel_button->isEnabled());
    // Beside the bar, what is being done.
    QVERIFY(s.status_text->isVisible());
    QCOMPARE(w->Status(), (direction == QLatin1String("encrypt") ? QStringLiteral("Encrypting ")
                                                                 : QStringLiteral("Decrypting ")) +
                              QStringLiteral("plain.txt\u2026"));
    QVERIFY(s.exit_item->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    // update() only schedules a repaint. The count can rise only if the event loop delivers it,
    // which shows that the job doesn't block the window.
    const int paints = counter.paints;
    s.tab_control->update();
    QTRY_VERIFY(counter.paints > paints);
    // The click tests the disabled button; the two direct calls go past the widgets and test that
    // the actions themselves refuse a second job. One dialog request in total, the first job's,
    // proves that none of the three got as far as asking for a path.
    QTest::mouseClick(run, Qt::LeftButton);
    w->actions->CipherFile(quillock::Direction::kEncrypt);
    w->actions->GenerateKeyFile();
    QCOMPARE(w->dialogs.requests.size(), std::size_t{1});
    // Nor does a file dropped on a field change it while the job has the field's text.
    QLineEdit* input = s.encrypt->input_file_field();
    const QString typed = input->text();
    QMimeData dropped;
    // The events are sent straight to the field without a real drag, the enter before the drop as
    // in a real one. This is the Encrypt panel's field in both rows, so the decrypt row checks a
    // panel other than the one at work.
    dropped.setUrls({QUrl::fromLocalFile(folder_->KeyFile())});
    const QPoint at = input->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &drop);
    QCOMPARE(input->text(), typed);

    QSignalSpy ended(w->actions.get(), &quillock::Actions::jobEnded);
    // wait() counts only signals that arrive after it starts. The checks above must therefore
    // finish while the job still runs; if they grow slower, the progress steps need more time.
    QVERIFY(ended.wait(10000));
    QCOMPARE(ReadFakeToolLog(folder_->Log()).size(), std::size_t{1});
    QList<int> seen;
    for (const QList<QVariant>& value : values) {
        seen << value.front().toInt();
    }
    QCOMPARE(seen, (QList<int>{0, 25, 50, 100}));
    QCOMPARE(w->Status(), saved + output_);
    QVERIFY(AllEnabled(PanelControls(w->state)));
    QVERIFY(s.progress_bar->isHidden());
    QVERIFY(s.cancel_button->isHidden());
    // A widget loses the focus when it is disabled, so the end of the job has to give it back to
    // the button.
    QCOMPARE(QApplication::focusWidget(), run);  // the keyboard goes on where it was
    QVERIFY(!w->actions->busy());
}

void JobTest::cancelSendsSigtermAndShowsCancelled_data() {
    QTest::addColumn<QString>("direction");
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("status");
    // %D stands for the output folder. Encrypting puts it on the second line of the settings and
    // decrypting on the third, with the other lines empty.
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("encrypt, Cancel button")
        << "encrypt" << false << "Encryption cancelled" << QByteArray("\r\n%D\r\n\r\n");
    QTest::newRow("encrypt, Esc") << "encrypt" << true << "Encryption cancelled"
                                  << QByteArray("\r\n%D\r\n\r\n");
    QTest::newRow("decrypt, Cancel button")
        << "decrypt" << false << "Decryption cancelled" << QByteArray("\r\n\r\n%D\r\n");
    QTest::newRow("decrypt, Esc") << "decrypt" << true << "Decryption cancelled"
                                  << QByteArray("\r\n\r\n%D\r\n");
}

void JobTest::cancelSendsSigtermAndShowsCancelled() {
    QFETCH(QString, direction);
    QFETCH(bool, escape);
    QFETCH(QString, status);
    QFETCH(QByteArray, settings);
    // The steps stop at 10 percent, so the job is still unfinished when it is cancelled. The
    // second variable names the file that SignalLog reads.
    qputenv("QUILLOCK_FAKE_PROGRESS", "0 1000;100 1000");
    qputenv("QUILLOCK_FAKE_WAIT", signals_.toLocal8Bit());
    auto w = MakeWindow();
    QVERIFY(QTest::qWaitForWindowActive(w->state.main_window.get()));
    QVERIFY(StartFileJob(*w, direction, 10));
    QSignalSpy ended(w->actions.get(), &quillock::Actions::jobEnded);
    if (escape) {
        QTest::keyClick(w->state.main_window.get(), Qt::Key_Escape);
    } else {
        QTest::mouseClick(w->state.cancel_button, Qt::LeftButton);
    }
    QVERIFY(ended.wait(10000));
    // The whole log is compared, so a second logged signal would fail the test as well.
    QCOMPARE(SignalLog(), QStringLiteral("SIGTERM\n"));
    QCOMPARE(w->Status(), status);
    // The chosen output folder is remembered even though the job was cancelled.
    QCOMPARE(ReadBytes(w->settings), settings.replace("%D", folder_->Path("out/").toUtf8()));
    QVERIFY(AllEnabled(PanelControls(w->state)));
    QVERIFY(w->state.progress_bar->isHidden());
    QVERIFY(w->state.cancel_button->isHidden());
}

void JobTest::endRequestDuringAJobAsksFirst_data() {
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    const QString encrypting = QStringLiteral("A file is being encrypted. Cancel it and quit?");
    const QString decrypting = QStringLiteral("A file is being decrypted. Cancel it and quit?");
    // Closing the window is paired with encryption and Exit with decryption, so four rows cover
    // both ways to end, both answers and both question texts.
    QTest::newRow("window close, No") << "encrypt"
                                      << "close" << false << encrypting;
    QTest::newRow("window close, Yes") << "encrypt"
                                       << "close" << true << encrypting;
    QTest::newRow("Exit, No") << "decrypt"
                              << "exit" << false << decrypting;
    QTest::newRow("Exit, Yes") << "decrypt"
                               << "exit" << true << decrypting;
}

void JobTest::endRequestDuringAJobAsksFirst() {
    QFETCH(QString, direction);
    QFETCH(QString, request);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    qputenv("QUILLOCK_FAKE_PROGRESS", "0 1000;100 1000");
    qputenv("QUILLOCK_FAKE_WAIT", signals_.toLocal8Bit());
    auto w = MakeWindow();
    QSignalSpy quit(w->actions.get(), &quillock::Actions::quitRequested);
    // Starts as true so that the later check fails if the handler never ran. The handler records
    // the state at the moment of the signal, which proves that the job ended before the quit
    // request.
    bool job_ran_at_quit = true;
    connect(w->actions.get(), &quillock::Actions::quitRequested, this,
            [&] { job_ran_at_quit = w->actions->JobRunning(); });
    QVERIFY(StartFileJob(*w, direction, 10));
    const auto ask_to_end = [&] {
        if (request == QLatin1String("close")) {
            // close() returns false when the window refuses to close. A failed QVERIFY in a lambda
            // leaves only the lambda, though the test is still marked as failed.
            QVERIFY(!w->state.main_window->close());
        } else {
            w->state.exit_item->trigger();
        }
    };

    w->questions.answers = {yes};
    ask_to_end();
    QCOMPARE(w->questions.asked, std::vector<QString>{question});
    QVERIFY(w->state.main_window->isVisible());
    QVERIFY(quit.isEmpty());
    if (!yes) {
        // Gives a wrongly sent signal or quit request time to show up before the checks.
        QTest::qWait(300);  // the job goes on
        QVERIFY(w->actions->JobRunning());
        QCOMPARE(SignalLog(), QString());
        QVERIFY(quit.isEmpty());
        return;  // the fake tool is ended by the window's destruction
    }
    ask_to_end();  // asked once: the program ends with the job
    QCOMPARE(w->questions.asked.size(), std::size_t{1});
    QVERIFY(quit.wait(10000));
    QCOMPARE(quit.size(), 1);
    QVERIFY(!job_ran_at_quit);
    QCOMPARE(SignalLog(), QStringLiteral("SIGTERM\n"));
    QCOMPARE(w->Status(), direction == QLatin1String("encrypt")
                              ? QStringLiteral("Encryption cancelled")
                              : QStringLiteral("Decryption cancelled"));
}

// The job may end while the question is open (the window goes on handling events meanwhile):
// Yes then ends the program at once.
void JobTest::jobThatEndsWhileTheQuestionIsOpen() {
    // The last pair, 1000 of 1000, lets this job finish by itself, unlike the ones that stop at 10
    // percent.
    qputenv("QUILLOCK_FAKE_PROGRESS", "0 1000;100 1000;1000 1000");
    qputenv("QUILLOCK_FAKE_STEP_MS", "300");
    auto w = MakeWindow();
    QSignalSpy quit(w->actions.get(), &quillock::Actions::quitRequested);
    QVERIFY(StartFileJob(*w, QStringLiteral("encrypt"), 10));
    w->questions.answers = {true};
    // Runs while the question is open and holds it there until the job has ended, so the Yes
    // arrives when nothing is left to cancel.
    w->questions.while_asking = [&] {
        QVERIFY(QTest::qWaitFor([&] { return !w->actions->JobRunning(); }, 10000));
    };
    // With no job left the close is accepted and the quit request is already there when close()
    // returns, hence no wait. The saved status and the empty signal log show that the file was
    // completed, not cancelled.
    QVERIFY(w->state.main_window->close());
    QCOMPARE(quit.size(), 1);
    QCOMPARE(w->Status(), QStringLiteral("Encrypted file saved as ") + output_);
    QCOMPARE(SignalLog(), QString());
}

// Making a key takes a moment: no bar and no Cancel, the panels disabled meanwhile, and an end
// request waits for it without a question.
void JobTest::keyGenerationShowsNoBarAndHoldsAnEndRequest() {
    // Keeps the tool busy long enough for the checks up to the wait, which all need the job to be
    // running.
    qputenv("QUILLOCK_FAKE_SLEEP_MS", "600");
    auto w = MakeWindow();
    QSignalSpy quit(w->actions.get(), &quillock::Actions::quitRequested);
    const QString key_file = folder_->Path(QStringLiteral("new.key"));
    w->dialogs.Answer(key_file);
    QTest::mouseClick(w->state.key_generator->generate_button(), Qt::LeftButton);
    QVERIFY(w->actions->JobRunning());
    QVERIFY(NoneEnabled(PanelControls(w->state)));
    QVERIFY(w->state.progress_bar->isHidden());
    QVERIFY(w->state.cancel_button->isHidden());
    QCOMPARE(w->Status(), QStringLiteral("Writing key file new.key\u2026"));
    // Two end requests, one by closing and one through Exit, are both held back; the single quit
    // signal later shows that they don't add up.
    QVERIFY(!w->state.main_window->close());
    w->state.exit_item->trigger();
    QVERIFY(w->questions.asked.empty());
    QVERIFY(quit.isEmpty());

    QVERIFY(quit.wait(10000));
    QCOMPARE(quit.size(), 1);  // the held requests, honoured once after the job
    QCOMPARE(w->Status(), QStringLiteral("Keyfile saved as ") + key_file);
    QVERIFY(AllEnabled(PanelControls(w->state)));
    QVERIFY(!w->actions->busy());
}

// Supplies main() with a QApplication, which widgets need. The moc file must follow the class
// because a Q_OBJECT class defined in a .cpp has its meta-object code included there.
QTEST_MAIN(JobTest)
#include "job_test.moc"
