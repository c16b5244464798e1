// Several files as one job, against the fake console program: the output names, the input field
// holding several files, the folder dialog, the replace question, the order of the runs, a failure
// and Cancel in the middle, the outcome texts, and files handed over while the window is in use.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "batch.h"
#include "command_line.h"
#include "fake_tool_folder.h"

using quillock::Direction;
using quillock::FilePanel;
using quillock::Questions;
using quillock::StartRequest;
using quillock::test::FakeToolFolder;
using quillock::test::ReadFakeToolLog;
using quillock::test::Window;
using quillock::test::WriteBytes;

class BatchTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void outputNames_data();
    void outputNames();
    void fieldHoldsSeveralFiles();
    void droppedFilesAndFolders();
    void runsEachFileInOrderIntoTheChosenFolder();
    void replaceQuestion_data();
    void replaceQuestion();
    void outputsThatClashRunNothing();
    void failureInTheMiddle();
    void cancelInTheMiddle();
    void requestsJoinTheFieldOrWaitForTheJob();

  private:
    // Three inputs of 100, 300 and 600 bytes, in a folder "in".
    QStringList MakeInputs() {
        QDir().mkdir(folder_->Path(QStringLiteral("in")));
        QStringList inputs;
        // The sizes add up to 1000 bytes, so progress over the whole job comes out in round
        // percentages: a.txt finished is 10, a.txt and b.txt finished are 40.
        const std::vector<std::pair<QString, int>> files{{QStringLiteral("a.txt"), 100},
                                                         {QStringLiteral("b.txt"), 300},
                                                         {QStringLiteral("c.txt"), 600}};
        for (const auto& [name, size] : files) {
            const QString path =
                QDir::toNativeSeparators(folder_->Path(QStringLiteral("in/") + name));
            // QVERIFY returns without a value and so cannot be used in a function that returns a
            // list. An empty list reports the failure instead, and the callers check for it.
            if (!WriteBytes(path, QByteArray(size, 'x'))) {
                return {};
            }
            inputs << path;
        }
        return inputs;
    }
    // The slash is added after the conversion, so it stays a forward slash on Windows too. Tests
    // append bare file names to this text and compare it letter for letter with the status line
    // and the remembered folder.
    QString Out() const {
        return QDir::toNativeSeparators(folder_->Path(QStringLiteral("out"))) + u'/';
    }
    // A window with the key file and `inputs` on the Encrypt tab, the folder "out" chosen.
    std::unique_ptr<Window> Ready(const QStringList& inputs) {
        auto w = folder_->MakeWindow();
        w->state.encrypt->key_file_field()->setText(folder_->KeyFile());
        w->state.encrypt->FillInputs(inputs);
        // Queued before any click, because the folder dialog is answered from the script while the
        // click is still being handled.
        w->dialogs.Answer(Out());
        return w;
    }
    // The input of each run, in order.
    std::vector<QString> RunInputs() const {
        std::vector<QString> inputs;
        for (const QStringList& run : ReadFakeToolLog(folder_->Log())) {
            // A run is logged as its arguments: the command at 0, the input at 1, the output at 2
            // and the key file at 3. value() gives an empty string for a shorter line, so a
            // malformed run shows up as a failed comparison, not a crash.
            inputs.push_back(run.value(1));
        }
        return inputs;
    }

    std::unique_ptr<FakeToolFolder> folder_;
};

// Qt Test calls this before every test function and every data row. If the check fails, that row
// is not run, so the tests may use folder_ without testing it.
void BatchTest::init() {
    folder_ = std::make_unique<FakeToolFolder>();
    QVERIFY(folder_->ready());
}

// Runs after a failed test as well. The windows are locals of the test functions and are already
// destroyed here, so none still uses the folder.
void BatchTest::cleanup() {
    folder_.reset();
}

// Encrypting adds ".enc" even to a name that has it. Decrypting takes one ".enc" off the end, in
// lower case only, and adds ".dec" where it cannot: "a.enc.enc" becomes "a.enc", "a.ENC" becomes
// "a.ENC.dec", and ".enc" becomes ".enc.dec" because nothing would be left of the name.
void BatchTest::outputNames_data() {
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    const QString beyond = QStringLiteral("\U0001F600 M\u00e4rz");  // outside the BMP, Latin-1
    const std::vector<std::tuple<bool, QString, QString>> rows{
        {true, "a.txt", "a.txt.enc"},   {true, "a.txt.enc", "a.txt.enc.enc"},
        {true, "no dot", "no dot.enc"}, {true, beyond + ".txt", beyond + ".txt.enc"},
        {false, "a.txt.enc", "a.txt"},  {false, "a.bin", "a.bin.dec"},
        {false, "a.enc.enc", "a.enc"},  {false, "my report.v2.pdf.enc", "my report.v2.pdf"},
        {false, "a.ENC", "a.ENC.dec"},  {false, "a.enc.bak", "a.enc.bak.dec"},
        {false, ".enc", ".enc.dec"},    {false, beyond + ".enc", beyond},
    };
    for (const auto& [encrypt, input, output] : rows) {
        QTest::addRow("%s %s", encrypt ? "encrypt" : "decrypt", qPrintable(input))
            << encrypt << input << output;
    }
}

void BatchTest::outputNames() {
    QFETCH(bool, encrypt);
    QFETCH(QString, input);
    QFETCH(QString, output);
    const Direction direction = encrypt ? Direction::kEncrypt : Direction::kDecrypt;
    QCOMPARE(quillock::OutputName(direction, input), output);
    // The plan must use the same naming rule: the input's own folder "/in/" is dropped and the
    // name put behind the output folder.
    const auto files = quillock::PlanBatch(direction, {QStringLiteral("/in/") + input}, "/out/");
    QCOMPARE(files.size(), std::size_t{1});
    QCOMPARE(QDir::fromNativeSeparators(files.front().output), QStringLiteral("/out/") + output);
}

// Several files are shown by name, the paths in the tooltip; typing makes the text the one input;
// the open dialog's multi-selection fills it.
void BatchTest::fieldHoldsSeveralFiles() {
    auto w = folder_->MakeWindow();
    FilePanel* panel = w->state.encrypt;
    QLineEdit* field = panel->input_file_field();
    // None of these paths exists; filling the field does not depend on the disk.
    const QStringList inputs{"/x/a.txt", "/y/b b.txt", "/z/\U0001F600.txt"};
    panel->FillInputs(inputs);
    QCOMPARE(field->text(), QStringLiteral("3 files: a.txt, b b.txt, \U0001F600.txt"));
    QCOMPARE(field->toolTip(), inputs.join(u'\n'));
    QCOMPARE(panel->Inputs(), inputs);
    QCOMPARE(panel->Request().inputs, inputs);

    field->setFocus();
    // The summary text has to be selected, or the typed characters would be added to it instead of
    // replacing it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("/typed.txt"));
    QCOMPARE(panel->Inputs(), QStringList{"/typed.txt"});
    // A single typed path is reported by Inputs() but leaves the request's list empty, unlike the
    // three files above. Code reading a request must not take an empty list for an empty field.
    QVERIFY(panel->Request().inputs.isEmpty());
    QVERIFY(field->toolTip().isEmpty());

    w->dialogs.AnswerFiles({"/d/one", "/d/two"});
    QTest::mouseClick(panel->input_file_browse_button(), Qt::LeftButton);
    QCOMPARE(panel->Inputs(), (QStringList{"/d/one", "/d/two"}));
    QCOMPARE(w->dialogs.requests.back().title, QStringLiteral("Select file to encrypt"));
}

// Several files dropped on the input field are taken; a folder among them is refused by name.
void BatchTest::droppedFilesAndFolders() {
    const QStringList inputs = MakeInputs();
    QVERIFY(!inputs.isEmpty());
    auto w = folder_->MakeWindow();
    w->state.tab_control->setCurrentIndex(2);
    QLineEdit* field = w->state.decrypt->input_file_field();
    // The two events below keep only a pointer to this object, so it must outlive both.
    QMimeData data;
    // The folder stands between two files, which shows that refusing it loses neither the file
    // before it nor the one after it.
    data.setUrls({QUrl::fromLocalFile(inputs[0]), QUrl::fromLocalFile(folder_->Path("out")),
                  QUrl::fromLocalFile(inputs[2])});
    const QPoint at = field->rect().center();
    // A real drag enters a widget before it is dropped there, so the events are sent in that
    // order.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(w->state.decrypt->Inputs(), (QStringList{inputs[0], inputs[2]}));
    QCOMPARE(w->Status(), QStringLiteral("Folders are not taken: out"));
}

// One run per file, in the field's order, into the folder chosen (which is remembered); the field
// keeps its files for the next job.
void BatchTest::runsEachFileInOrderIntoTheChosenFolder() {
    // The lines are the remembered folders for keys, encrypted files and decrypted files. The file
    // must be written before Ready builds the window that reads it; the second line is then where
    // the dialog starts.
    QVERIFY(
        WriteBytes(folder_->Path(QStringLiteral("quillock_gui.ini")), "/k/\r\n/enc/\r\n/dec/\r\n"));
    QStringList inputs = MakeInputs();
    QVERIFY(!inputs.isEmpty());
    // The order becomes c, b, a, so a job that sorted its files by name would fail the comparison
    // of the runs.
    std::swap(inputs[0], inputs[2]);
    auto w = Ready(inputs);
    QVERIFY(w->Run(w->state.encrypt->run_button()));
    // Three files, but a single dialog: the folder is asked for once per job.
    QCOMPARE(w->dialogs.requests.size(), std::size_t{1});
    QCOMPARE(w->dialogs.requests.front().title, QStringLiteral("Save encrypted files in"));
    QCOMPARE(w->dialogs.requests.front().start_path, QStringLiteral("/enc/"));
    // The chosen folder replaces "/enc/" both in memory and in the settings file.
    QCOMPARE(w->actions->folders().EncryptedFileFolder, Out());
    QVERIFY(quillock::test::ReadBytes(w->settings).contains(Out().toUtf8()));
    const std::vector<QStringList> runs = ReadFakeToolLog(folder_->Log());
    QCOMPARE(runs.size(), std::size_t{3});
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const QString input = inputs[static_cast<qsizetype>(i)];
        QCOMPARE(runs[i],
                 (QStringList{"encrypt", input, Out() + QFileInfo(input).fileName() + ".enc",
                              folder_->KeyFile()}));
    }
    QCOMPARE(w->Status(), "3 files encrypted into " + Out());
    QCOMPARE(w->state.encrypt->Inputs(), inputs);
    QVERIFY(w->questions.asked.empty());
}

void BatchTest::replaceQuestion_data() {
    QTest::addColumn<int>("answer");  // -1: no question expected
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("run");
    QTest::addColumn<QString>("status");
    // Qt Test calls a data function before init(), when there is no folder_ yet and Out() cannot
    // be used. The test puts the real path in place of "%O".
    const QString out = QStringLiteral("%O");
    QTest::newRow("nothing there: no question")
        << -1 << QStringList{} << QStringList{"a.txt", "b.txt", "c.txt"}
        << "3 files encrypted into %O";
    QTest::newRow("Cancel: nothing runs") << int(Questions::Replace::kCancel)
                                          << QStringList{"b.txt.enc"} << QStringList{} << "earlier";
    QTest::newRow("Skip existing")
        << int(Questions::Replace::kSkipExisting) << QStringList{"a.txt.enc", "c.txt.enc"}
        << QStringList{"b.txt"}
        << "1 of 3 files encrypted into %O; skipped, existing: a.txt.enc, c.txt.enc";
    QTest::newRow("Replace all") << int(Questions::Replace::kReplaceAll)
                                 << QStringList{"a.txt.enc", "c.txt.enc"}
                                 << QStringList{"a.txt", "b.txt", "c.txt"}
                                 << "3 files encrypted into %O";
}

// One question for the whole job, before anything runs; what exists is kept unless replaced.
void BatchTest::replaceQuestion() {
    QFETCH(int, answer);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, run);
    QFETCH(QString, status);
    const QStringList inputs = MakeInputs();
    QVERIFY(!inputs.isEmpty());
    for (const QString& name : existing) {
        QVERIFY(WriteBytes(Out() + name, "keep"));
    }
    auto w = Ready(inputs);
    // A marker for the Cancel row, which expects this text to be still there afterwards. The other
    // rows expect it to be overwritten by the outcome.
    quillock::ShowStatus(w->state, QStringLiteral("earlier"));
    if (answer >= 0) {
        w->questions.replace_answers.push_back(static_cast<Questions::Replace>(answer));
    }
    QVERIFY(w->Run(w->state.encrypt->run_button()));
    // One question at most, however many outputs exist: with a.txt.enc and c.txt.enc there, it
    // reads "2 of the 3 files".
    QCOMPARE(w->questions.asked.size(), std::size_t{answer >= 0 ? 1u : 0u});
    if (answer >= 0) {
        QCOMPARE(w->questions.asked.front(), QString::number(existing.size()) +
                                                 " of the 3 files to be saved exist already in " +
                                                 Out() + ".");
        for (const QString& name : existing) {
            QVERIFY(w->questions.replace_details.front().contains(Out() + name));
        }
    }
    std::vector<QString> expected;
    for (const QString& name : run) {
        expected.push_back(QDir::toNativeSeparators(folder_->Path("in/" + name)));
    }
    QCOMPARE(RunInputs(), expected);
    // replace() changes the string it is called on, so it works on a copy.
    QCOMPARE(w->Status(), QString(status).replace(QLatin1String("%O"), Out()));
}

// Two inputs of one name, or an output on an input: nothing runs, nothing is asked.
void BatchTest::outputsThatClashRunNothing() {
    const QStringList inputs = MakeInputs();
    QVERIFY(!inputs.isEmpty());
    QDir().mkdir(folder_->Path("other"));
    // Differs from a.txt in case alone. The outputs a.txt.enc and A.TXT.enc count as the same file
    // on every system, also where the file system would keep them apart.
    const QString twin = QDir::toNativeSeparators(folder_->Path("other/A.TXT"));
    QVERIFY(WriteBytes(twin, "twin"));
    auto w = Ready({inputs[0], twin});
    QVERIFY(w->Run(w->state.encrypt->run_button()));
    QVERIFY(RunInputs().empty());
    QVERIFY(w->questions.asked.empty());
    QCOMPARE(w->Status(),
             "Nothing was run: two files of the job would be saved as " + Out() + "A.TXT.enc");

    // Decrypting a.txt.enc and a.txt into their own folder would write over a.txt.
    const QString encrypted = inputs[0] + ".enc";
    QVERIFY(WriteBytes(encrypted, "x"));
    auto d = folder_->MakeWindow();
    d->state.decrypt->key_file_field()->setText(folder_->KeyFile());
    // a.txt would become a.txt.dec, which is free, but a.txt.enc would become a.txt, the job's own
    // first input. Ready is not used here because it fills the Encrypt tab.
    d->state.decrypt->FillInputs({inputs[0], encrypted});
    d->dialogs.Answer(QFileInfo(inputs[0]).absolutePath() + u'/');
    QVERIFY(d->Run(d->state.decrypt->run_button()));
    // Both windows write to the same log, so an empty one proves that neither job started a run.
    QVERIFY(RunInputs().empty());
    QVERIFY(d->Status().startsWith("Nothing was run"));
}

// A failure does not stop the others; the outcome names it with its message.
void BatchTest::failureInTheMiddle() {
    // The fake inherits the test's environment, so these are set before the job starts. The first
    // confines the failure to b.txt; a.txt and c.txt still succeed.
    qputenv("QUILLOCK_FAKE_ONLY", "b.txt");
    qputenv("QUILLOCK_FAKE_EXIT", "-3");
    const QStringList inputs = MakeInputs();
    QVERIFY(!inputs.isEmpty());
    auto w = Ready(inputs);
    QVERIFY(w->Run(w->state.encrypt->run_button()));
    QCOMPARE(RunInputs(), (std::vector<QString>{inputs[0], inputs[1], inputs[2]}));
    QCOMPARE(w->Status(), QStringLiteral("2 of 3 files encrypted; failed: b.txt (Keyfile error)"));
    QCOMPARE(w->state.status_text->toolTip(), w->Status());
}

// Cancel during the second file ends it and starts no third; the bar counts the bytes of all.
void BatchTest::cancelInTheMiddle() {
    qputenv("QUILLOCK_FAKE_ONLY", "b.txt");
    qputenv("QUILLOCK_FAKE_PROGRESS", "150 300");
    qputenv("QUILLOCK_FAKE_WAIT", folder_->Path("signals").toLocal8Bit());
    const QStringList inputs = MakeInputs();
    QVERIFY(!inputs.isEmpty());
    auto w = Ready(inputs);
    // A plain click, because Run returns only after the job has ended and this test has to act in
    // the middle of it.
    QTest::mouseClick(w->state.encrypt->run_button(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->state.progress_bar->value() == 25, 10000);  // (100 + 150) of 1000
    QCOMPARE(w->Status(), QStringLiteral("File 2 of 3: Encrypting b.txt\u2026"));
    QTest::mouseClick(w->state.cancel_button, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !w->actions->JobRunning(); }, 20000));
    // b.txt is in the log because its run had started; the outcome below counts only a.txt, which
    // was finished.
    QCOMPARE(RunInputs(), (std::vector<QString>{inputs[0], inputs[1]}));
    QCOMPARE(w->Status(), "Encryption cancelled; 1 of 3 files encrypted into " + Out());
}

// Files handed to an idle window join its field; during a job they wait, and the line says so.
void BatchTest::requestsJoinTheFieldOrWaitForTheJob() {
    const QStringList inputs = MakeInputs();
    QVERIFY(!inputs.isEmpty());
    auto w = Ready({inputs[0], inputs[1]});
    StartRequest request;
    request.tab = Direction::kEncrypt;
    // b.txt is in the field already and is not added twice: a, b joined by b, c gives a, b, c.
    request.files = QStringList{inputs[1], inputs[2]};
    w->actions->OpenAsRequested(request);
    QCOMPARE(w->state.encrypt->Inputs(), inputs);
    QCOMPARE(w->state.tab_control->currentIndex(), 1);

    // Slows the runs down, so that the second request arrives while the job is still going.
    qputenv("QUILLOCK_FAKE_SLEEP_MS", "300");
    QTest::mouseClick(w->state.encrypt->run_button(), Qt::LeftButton);
    QVERIFY(w->actions->JobRunning());
    StartRequest later;
    later.tab = Direction::kEncrypt;
    // One file and one folder. The waiting line counts both as files; the folder is told apart
    // only when the request is taken up after the job.
    later.files = QStringList{folder_->InputFile(), folder_->Path("out")};
    w->actions->OpenAsRequested(later);
    QVERIFY2(w->Status().endsWith("; 2 files wait for the running job"), qPrintable(w->Status()));
    QCOMPARE(w->state.encrypt->Inputs(), inputs);  // not yet
    // The note about waiting files has to survive the change of the line from one file to the
    // next.
    QTRY_VERIFY_WITH_TIMEOUT(w->Status().contains("File 2 of 3"), 10000);
    QVERIFY2(w->Status().endsWith("; 2 files wait for the running job"), qPrintable(w->Status()));
    QVERIFY(QTest::qWaitFor([&] { return !w->actions->JobRunning(); }, 20000));
    QCOMPARE(w->state.encrypt->Inputs(), inputs + QStringList{folder_->InputFile()});
    // The refused folder is reported last, so its message takes the place of the job's outcome.
    QCOMPARE(w->Status(), QStringLiteral("Folders are not taken: out"));
    // Still three runs: the file that waited joined the field, but neither the running job nor a
    // new one.
    QCOMPARE(RunInputs().size(), std::size_t{3});
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(BatchTest)
#include "batch_test.moc"
