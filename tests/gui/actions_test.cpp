// What the buttons and menu items do, against a fake console program: the exit-code table, the
// arguments handed over, the quiet paths, Browse, About, Exit and close.
#include <unistd.h>

#include <string_view>
#include <tuple>
#include <vector>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "fake_tool_folder.h"
#include "job.h"
#include "texts.h"

using quillock::Direction;
using quillock::Outcome;
using quillock::test::DialogRequest;
using quillock::test::FakeToolFolder;
using quillock::test::kFakeTool;
using quillock::test::ReadBytes;
using quillock::test::ReadFakeToolLog;
using quillock::test::Window;
using quillock::test::WriteBytes;

namespace {

// MakeWindow puts this text in the status bar, so a test can tell a status that was left alone or
// put back from one that was cleared or replaced.
const QString kEarlier = QStringLiteral("earlier status");

// Runs a job to its end and gives its outcome; kNothingToReport when it does not end in time.
Outcome RunToEnd(std::unique_ptr<quillock::Job> job) {
    // The spy has to exist before Start(), since it records only what is emitted after its
    // construction. wait() then runs the event loop and counts only signals that arrive while it
    // waits, so a job must report after Start() has returned, not from inside it.
    QSignalSpy finished(job.get(), &quillock::Job::finished);
    job->Start();
    // The limit is 20000 ms. On either return the job is destroyed here, because this function
    // took over the unique_ptr.
    if (!finished.wait(20000)) {
        return Outcome::kNothingToReport;
    }
    // The first front() is the first emission, the second its first argument, which the spy holds
    // as a QVariant.
    return finished.front().front().value<Outcome>();
}

}  // namespace

// QTestLib calls these slots by name: a slot ending in _data fills the table for the slot without
// that ending, which then runs once per row, with init() before and cleanup() after each run. The
// tests steer the fake program through QUILLOCK_FAKE_ environment variables, queue answers for the
// fake dialogs, click real buttons, and then compare the status line, the recorded dialog
// requests, the program's log and the settings file. A new test slot must be declared under
// private slots, or it is never run.
class ActionsTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void runRoutineMapsExitStatus_data();
    void runRoutineMapsExitStatus();
    void toolThatCannotStart();
    void toolRunsInASessionOfItsOwn();
    void statusAfterEachExitStatus_data();
    void statusAfterEachExitStatus();
    void everyTextArrivesWhole_data();
    void everyTextArrivesWhole();
    void folderRememberedBeforeOrAfterTheRun_data();
    void folderRememberedBeforeOrAfterTheRun();
    void cancelledSaveDialogChangesNothing_data();
    void cancelledSaveDialogChangesNothing();
    void blankKeyOrIvAsksForBoth_data();
    void blankKeyOrIvAsksForBoth();
    void invalidFieldsOpenNoDialog_data();
    void invalidFieldsOpenNoDialog();
    void browseFillsItsField_data();
    void browseFillsItsField();
    void keyModeButtonsSwitchLayouts();
    void droppedFileFillsAField_data();
    void droppedFileFillsAField();
    void droppedFileWhileBusyFillsNothing();
    void aboutOpensThePageAndChangesNothing();
    void exitAndCloseEndTheProgram();

  private:
    // A window with the earlier status in its status bar.
    std::unique_ptr<Window> MakeWindow(const QString& tool = kFakeTool);
    // Fields that pass the checks: an existing key file and input file.
    void FillValidFields(Window& w) { folder_->FillFileFields(w); }
    // The mouse events are delivered before this returns, so whatever the click handler does at
    // once, such as asking for a file name, has already happened on the next line.
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QAbstractButton* JobButton(Window& w, const QString& job);

    // Replaced for each test row. The windows are locals of the test functions, so they are gone
    // before cleanup() releases the folder they work in.
    std::unique_ptr<FakeToolFolder> folder_;
};

// A fresh folder for each row gives each an empty log and no settings from the row before, which
// is why tests can compare exact run counts and whole file contents.
void ActionsTest::init() {
    folder_ = std::make_unique<FakeToolFolder>();
    // When this fails, QTestLib skips the test function instead of running it without a usable
    // folder.
    QVERIFY(folder_->ready());
    // The environment belongs to the whole test process and outlasts a test, so an exit status set
    // by an earlier row, say "signal", has to be put back to success here.
    qputenv("QUILLOCK_FAKE_EXIT", "0");
}

void ActionsTest::cleanup() {
    // Runs after a failed row too, so a failure does not leave its folder object to the next row.
    folder_.reset();
}

std::unique_ptr<Window> ActionsTest::MakeWindow(const QString& tool) {
    auto w = folder_->MakeWindow(tool);
    // Comes after the window is built, so it replaces whatever status the window starts with.
    quillock::ShowStatus(w->state, kEarlier);
    return w;
}

// The button that starts a job: "random", "custom" (Generate in that mode), "encrypt", "decrypt".
QAbstractButton* ActionsTest::JobButton(Window& w, const QString& job) {
    // Asking for "custom" changes the window: it switches the layout and fills both texts, because
    // blank ones would be refused before the save dialog. A test that wants other texts must set
    // them after this call, or "k" and "i" overwrite them.
    if (job == QLatin1String("custom")) {
        Click(w.state.key_generator->custom_key_button());
        w.state.key_generator->key_field()->setText(QStringLiteral("k"));
        w.state.key_generator->iv_field()->setText(QStringLiteral("i"));
    }
    if (job == QLatin1String("encrypt")) {
        return w.state.encrypt->run_button();
    }
    if (job == QLatin1String("decrypt")) {
        return w.state.decrypt->run_button();
    }
    // Both key modes share this button. "random" does not click the random mode button, so it
    // relies on the window still being in the mode it opened in.
    return w.state.key_generator->generate_button();
}

// Linux keeps the low eight bits of the program's status: -1 to -5 arrive as 255 to 251.
void ActionsTest::runRoutineMapsExitStatus_data() {
    QTest::addColumn<QString>("routine");
    QTest::addColumn<QByteArray>("exit");
    QTest::addColumn<Outcome>("outcome");
    // A short name for the rows whose status has no meaning of its own: 250 lies just below the
    // known range, 1 is an ordinary failure, and "signal" ends the program without an exit status.
    constexpr Outcome kNothing = Outcome::kNothingToReport;
    const std::vector<std::pair<QByteArray, Outcome>> table{
        {"0", Outcome::kSuccess},
        {"255", Outcome::kNoPermissionBits},
        {"254", Outcome::kCipherFailed},
        {"253", Outcome::kKeyFileUnusable},
        {"252", Outcome::kInvalidCipher},
        {"251", Outcome::kKeyLengthError},  // makecustomkey's alone: the others report nothing
        {"250", kNothing},
        {"1", kNothing},
        {"signal", kNothing},
    };
    // Nine statuses times four routines make 36 rows.
    for (const auto& [exit, outcome] : table) {
        for (const char* routine : {"makekey", "makecustomkey", "encrypt", "decrypt"}) {
            // Status 251 counts for one routine alone: "makecustomkey exits 251" expects
            // kKeyLengthError, while "encrypt exits 251" expects kNothingToReport. The string_view
            // wrapping makes this a comparison of the characters; two plain const char pointers
            // would be compared by address.
            const bool reported =
                exit != "251" || std::string_view(routine) == std::string_view("makecustomkey");
            QTest::addRow("%s exits %s", routine, exit.constData())
                << QString::fromLatin1(routine) << exit << (reported ? outcome : kNothing);
        }
    }
}

void ActionsTest::runRoutineMapsExitStatus() {
    QFETCH(QString, routine);
    QFETCH(QByteArray, exit);
    QFETCH(Outcome, outcome);
    // Set before the job is started, because the child process gets its environment at that
    // moment. It replaces the "0" from init().
    qputenv("QUILLOCK_FAKE_EXIT", exit);
    const QString out = folder_->Path(QStringLiteral("out/x"));
    // These jobs are built directly, without a window, so the row checks the mapping from status
    // to Outcome alone; statusAfterEachExitStatus checks the step from there to the text shown.
    std::unique_ptr<quillock::Job> job;
    if (routine == QLatin1String("makekey")) {
        job = quillock::Job::MakeKey(out, QStringLiteral("aes"), kFakeTool);
    } else if (routine == QLatin1String("makecustomkey")) {
        job = quillock::Job::MakeCustomKey(out, QStringLiteral("aes"), QStringLiteral("k"),
                                           QStringLiteral("i"), kFakeTool);
    } else {
        const Direction direction =
            routine == QLatin1String("encrypt") ? Direction::kEncrypt : Direction::kDecrypt;
        job = quillock::Job::CipherFile(direction, folder_->InputFile(), out, folder_->KeyFile(),
                                        kFakeTool);
    }
    QCOMPARE(RunToEnd(std::move(job)), outcome);
    const auto runs = ReadFakeToolLog(folder_->Log());
    // This also guards the next line: QCOMPARE leaves the test on a mismatch, so front() is not
    // called on an empty log. One entry means the program was started once and not retried.
    QCOMPARE(runs.size(), std::size_t{1});
    // The first argument in the log is the routine's name, which shows that the outcome came from
    // the intended routine.
    QCOMPARE(runs.front().front(), routine);
}

void ActionsTest::toolThatCannotStart() {
    const QString missing = folder_->Path(QStringLiteral("no-such-program"));
    // The job alone comes first: a program that does not exist must still lead to finished, with
    // an outcome of its own, rather than leave the caller waiting.
    QCOMPARE(RunToEnd(quillock::Job::MakeKey(folder_->Path(QStringLiteral("k2")),
                                             QStringLiteral("aes"), missing)),
             Outcome::kToolNotStarted);
    // One key generation and one file job, since they take different ways to the start of the
    // program. Each gets a window of its own, so the earlier status is back in place before the
    // second.
    for (const QString job : {"random", "encrypt"}) {
        auto w = MakeWindow(missing);
        FillValidFields(*w);
        // The name is asked for before the program is started, so without a queued answer the test
        // would not get as far as the failing start.
        w->dialogs.Answer(folder_->Path(QStringLiteral("out/result")));
        QVERIFY(w->Run(JobButton(*w, job)));
        QCOMPARE(w->Status(), QStringLiteral("Cannot start quillock"));
    }
}

// Signals for the terminal the window was started from (Ctrl+C, hang-up) do not reach a job.
void ActionsTest::toolRunsInASessionOfItsOwn() {
    const QString ids = folder_->Path(QStringLiteral("ids"));
    // Names the file in which the fake program writes its process id, session id and process group
    // id, separated by blanks.
    qputenv("QUILLOCK_FAKE_SESSION", ids.toLocal8Bit());
    QCOMPARE(RunToEnd(quillock::Job::MakeKey(folder_->Path(QStringLiteral("k3")),
                                             QStringLiteral("aes"), kFakeTool)),
             Outcome::kSuccess);
    // Unset again because the variable would otherwise stay in the environment of the tests that
    // follow in this process.
    qunsetenv("QUILLOCK_FAKE_SESSION");
    const QList<QByteArray> fields = ReadBytes(ids).split(' ');
    // Checked before indexing: an empty or missing file splits into fewer than three fields, and
    // fields[1] would then be out of range.
    QCOMPARE(fields.size(), 3);
    const qint64 pid = fields[0].toLongLong();
    // toLongLong() gives 0 for text that is not a number, so three unreadable fields would
    // otherwise pass the two equality checks below as 0 == 0.
    QVERIFY(pid > 0);
    QCOMPARE(fields[1].toLongLong(), pid);  // the session's leader
    QCOMPARE(fields[2].toLongLong(), pid);  // and its process group's
    // getsid(0) is the session of the test process itself. The child's must differ, or a terminal
    // signal would reach both.
    QVERIFY(fields[1].toLongLong() != ::getsid(0));
}

void ActionsTest::statusAfterEachExitStatus_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<QByteArray>("exit");
    QTest::addColumn<QString>("status");  // empty: the earlier status stays
    const QString path = QStringLiteral("<path>");
    // The four texts in a row stand in the same order as the jobs array below, which supplies the
    // job's name by index; changing one order without the other would pair texts with the wrong
    // jobs.
    const std::vector<std::pair<QByteArray, std::array<QString, 4>>> table{
        // exit    random key, custom key, encrypt, decrypt
        {"0",
         {"Keyfile saved as <path>", "Keyfile saved as <path>", "Encrypted file saved as <path>",
          "Decrypted file saved as <path>"}},
        {"255",
         {"File not found error", "File not found error", "File not found error",
          "File not found error"}},
        {"254", {"Encryption error", "Encryption error", "Encryption error", "Decryption error"}},
        {"253", {"Keyfile error", "Keyfile error", "Keyfile error", "Keyfile error"}},
        {"252", {"Cipher error", "Cipher error", "", ""}},
        {"251", {"", "Key length error", "", ""}},
        {"9", {"", "", "", ""}},
        {"signal", {"", "", "", ""}},
    };
    // Eight statuses times four jobs make 32 rows. The text depends on job and status together:
    // 254 gives "Encryption error" at index 2 but "Decryption error" at index 3, and 252 has a
    // text for key generation while encrypt and decrypt get the empty string.
    const std::array<const char*, 4> jobs{"random", "custom", "encrypt", "decrypt"};
    for (const auto& [exit, statuses] : table) {
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            QTest::addRow("%s exits %s", jobs[j], exit.constData())
                << QString::fromLatin1(jobs[j]) << exit << statuses[j];
        }
    }
}

// While the job runs the status line says what is being done, with the name of the file worked on
// (the key file written, the input read); then the job's own text replaces it, or, for an outcome
// without one, the earlier status comes back.
void ActionsTest::statusAfterEachExitStatus() {
    QFETCH(QString, job);
    QFETCH(QByteArray, exit);
    QFETCH(QString, status);
    qputenv("QUILLOCK_FAKE_EXIT", exit);
    auto w = MakeWindow();
    FillValidFields(*w);
    // The blank in the name shows that the status line takes the whole file name and does not stop
    // at the first word.
    const QString out = folder_->Path(QStringLiteral("out/result file"));
    w->dialogs.Answer(out);
    // A plain click, not Run(), because the running text has to be read before the job ends. The
    // queued answer closes the save dialog within the click, so the job is under way on the next
    // line.
    Click(JobButton(*w, job));
    QVERIFY(w->actions->JobRunning());
    // The running text has the bare file name, while the final text has the full path: first
    // "Writing key file result file…", then "Keyfile saved as" followed by all of out.
    const QString running = job == QLatin1String("encrypt") ? "Encrypting plain.txt\u2026"
                            : job == QLatin1String("decrypt")
                                ? "Decrypting plain.txt\u2026"
                                : "Writing key file result file\u2026";
    QCOMPARE(w->Status(), running);
    // Waiting this way keeps the event loop turning, which the window needs to learn that the
    // program has ended. A sleep would block that.
    QVERIFY(QTest::qWaitFor([&] { return !w->actions->JobRunning(); }, 20000));
    QCOMPARE(ReadFakeToolLog(folder_->Log()).size(), std::size_t{1});
    // An empty expectation stands for the earlier status. It is looked up here rather than written
    // in the table, where an empty text would look like a cleared status bar.
    QCOMPARE(w->Status(), status.isEmpty() ? kEarlier : status.replace("<path>", out));
}

// Each path reaches the program as one argument, and a custom key's texts as two lines on the
// secrets descriptor, never on the command line; all unchanged apart from the trimming of
// characters up to code 32 at both ends. The argument order is the program's, and each job's
// environment names only the descriptors it hands over.
void ActionsTest::everyTextArrivesWhole_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<QStringList>("arguments");  // with %K key file, %I input, %O output
    QTest::addColumn<QByteArray>("secrets");     // what the secrets descriptor carried
    QTest::addColumn<QStringList>("descriptors");
    QTest::newRow("makekey") << "random" << QStringList{"makekey", "cast5", "%O"} << QByteArray()
                             << QStringList{};
    // The two "-" take the places of key and IV on the command line. The secrets are the trimmed
    // key, a newline, the trimmed IV and a newline, in UTF-8; the backslash that ends each text
    // must arrive as a plain character and not swallow the newline after it.
    QTest::newRow("makecustomkey")
        << "custom" << QStringList{"makecustomkey", "cast5", "-", "-", "%O"}
        << QStringLiteral("a b\"c d*?ü ключ\\\ni\"v \\\n").toUtf8()
        << QStringList{"QUILLOCK_SECRETS_FD=4"};
    QTest::newRow("encrypt") << "encrypt" << QStringList{"encrypt", "%I", "%O", "%K"}
                             << QByteArray() << QStringList{"QUILLOCK_PROGRESS_FD=3"};
    QTest::newRow("decrypt") << "decrypt" << QStringList{"decrypt", "%I", "%O", "%K"}
                             << QByteArray() << QStringList{"QUILLOCK_PROGRESS_FD=3"};
}

void ActionsTest::everyTextArrivesWhole() {
    QFETCH(QString, job);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, secrets);
    QFETCH(QStringList, descriptors);
    // Inherited values the window must not pass on.
    qputenv("QUILLOCK_SECRETS_FD", "0");
    // The values 0 and 1 differ from the 4 and 3 expected in the table, so a variable passed on
    // unchanged would show up in the comparison at the end.
    qputenv("QUILLOCK_PROGRESS_FD", "1");
    const QString env_log = folder_->Path(QStringLiteral("env"));
    const QString secrets_log = folder_->Path(QStringLiteral("secrets"));
    // The fake program writes its environment to one file and what it read from the secrets
    // descriptor to the other, so both are checked as the child saw them.
    qputenv("QUILLOCK_FAKE_ENV", env_log.toLocal8Bit());
    qputenv("QUILLOCK_FAKE_SECRETS", secrets_log.toLocal8Bit());
    auto w = MakeWindow();
    // Row 2, counted from 0, is the third cipher; it must reach the program as the "cast5" of the
    // two key rows. Choosing a row by hand shows that the selection is passed on.
    w->state.key_generator->cipher_list()->setCurrentRow(2);
    // Paths with blanks, quotes and a trailing backslash in a name; fields padded with blanks.
    const QString odd = folder_->Path(QStringLiteral("my \"odd\" folder\\"));
    QVERIFY(QDir().mkdir(odd));
    const QString key_file = odd + QStringLiteral("/key file.key");
    const QString input = odd + QStringLiteral("/input *.txt");
    // The files must exist, since encrypt and decrypt refuse fields that do not name an existing
    // file.
    QVERIFY(WriteBytes(key_file, "k"));
    QVERIFY(WriteBytes(input, "i"));
    // File fields are checked untrimmed, so they hold the bare paths; key and IV text are padded.
    for (quillock::FilePanel* panel : {w->state.encrypt, w->state.decrypt}) {
        panel->key_file_field()->setText(key_file);
        panel->input_file_field()->setText(input);
    }
    const QString out = odd + QStringLiteral("/out ü.bin");
    w->dialogs.Answer(out);
    // Fetched before the texts below are set, because for "custom" this call writes its own short
    // key and IV into the fields.
    QAbstractButton* button = JobButton(*w, job);
    // Trimming takes the two blanks in front and the tab and blank at the end. The blanks inside
    // stay, and so does the final backslash, giving the first line of the expected secrets.
    const QString typed_key = QStringLiteral("  a b\"c d*?ü ключ\\\t ");
    if (job == QLatin1String("custom")) {
        w->state.key_generator->key_field()->setText(typed_key);
        w->state.key_generator->iv_field()->setText(QStringLiteral("\ti\"v \\"));
    }
    QVERIFY(w->Run(button));
    // The placeholders are filled in here because the folder is new for each row and not known
    // when the table is built. Each path takes the place of a whole list entry, so a path split at
    // its blanks would make the lists differ.
    arguments.replaceInStrings("%K", key_file);
    arguments.replaceInStrings("%I", input);
    arguments.replaceInStrings("%O", out);
    const auto runs = ReadFakeToolLog(folder_->Log());
    QCOMPARE(runs.size(), std::size_t{1});
    QCOMPARE(runs.front(), arguments);
    // For the three jobs without secrets both sides must be empty, so this also shows that nothing
    // was sent to them.
    QCOMPARE(ReadBytes(secrets_log), secrets);
    const QStringList environment = quillock::test::ReadNulEnded(env_log);
    // Without this check an empty or unwritten log would pass for makekey, whose list of
    // descriptors is empty too.
    QVERIFY(!environment.isEmpty());
    // The pattern leaves out the QUILLOCK_FAKE_ variables, which the child also inherits, and
    // keeps just the two names under test.
    QStringList handed =
        environment.filter(QRegularExpression(QStringLiteral("^QUILLOCK_(SECRETS|PROGRESS)")));
    QCOMPARE(handed, descriptors);
    if (job == QLatin1String("custom")) {
        QCOMPARE(w->state.key_generator->key_field()->text(),
                 typed_key);  // the field keeps what was typed
    }
}

// Key generation remembers its folder after the run, encryption and decryption before it; the
// program sees the settings file as it stands during the run.
void ActionsTest::folderRememberedBeforeOrAfterTheRun_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<QByteArray>("during");
    QTest::addColumn<QByteArray>("after");
    // The settings file is three lines ended by CR LF: the key folder, the encryption folder and
    // the decryption folder. %D stands for the folder of the chosen file with its trailing slash.
    // Only the key row differs between the two columns, because its folder is written after the
    // run.
    QTest::newRow("key generation")
        << "random" << QByteArray("\r\n\r\n\r\n") << QByteArray("%D\r\n\r\n\r\n");
    QTest::newRow("encryption") << "encrypt" << QByteArray("\r\n%D\r\n\r\n")
                                << QByteArray("\r\n%D\r\n\r\n");
    QTest::newRow("decryption") << "decrypt" << QByteArray("\r\n\r\n%D\r\n")
                                << QByteArray("\r\n\r\n%D\r\n");
}

void ActionsTest::folderRememberedBeforeOrAfterTheRun() {
    QFETCH(QString, job);
    QFETCH(QByteArray, during);
    QFETCH(QByteArray, after);
    qputenv("QUILLOCK_FAKE_EXIT", "254");  // a failed run remembers its folder all the same
    auto w = MakeWindow();
    FillValidFields(*w);
    const QString seen = folder_->Path(QStringLiteral("seen.ini"));
    // The first variable names the file the fake program looks at, the second the file it copies
    // the contents to. That copy is how the test sees the settings as they were in mid-run.
    qputenv("QUILLOCK_FAKE_WATCH", w->settings.toLocal8Bit());
    qputenv("QUILLOCK_FAKE_SEEN", seen.toLocal8Bit());
    // The slash at the end belongs to the expected value: from "out/result" the window remembers
    // "out/", not "out".
    const QString folder = folder_->Path(QStringLiteral("out/"));
    w->dialogs.Answer(folder + QStringLiteral("result"));
    QVERIFY(w->Run(JobButton(*w, job)));
    QCOMPARE(ReadBytes(seen), during.replace("%D", folder.toLatin1()));
    QCOMPARE(ReadBytes(w->settings), after.replace("%D", folder.toLatin1()));
}

void ActionsTest::cancelledSaveDialogChangesNothing_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("title");
    QTest::newRow("random key") << "random"
                                << "Save keyfile as";
    QTest::newRow("custom key") << "custom"
                                << "Save keyfile as";
    QTest::newRow("encrypt") << "encrypt"
                             << "Save encrypted file as";
    QTest::newRow("decrypt") << "decrypt"
                             << "Save decrypted file as";
}

void ActionsTest::cancelledSaveDialogChangesNothing() {
    QFETCH(QString, job);
    QFETCH(QString, title);
    // Three different folders, one for each line of the settings file, so that an overwritten line
    // would be seen whichever job wrote it.
    const QByteArray before("/k/\r\n/e/\r\n/d/\r\n");
    auto w = MakeWindow();
    QVERIFY(WriteBytes(w->settings, before));  // after loading: a write would replace it
    FillValidFields(*w);
    // One cancel for each of the two clicks. The second click shows that a cancelled dialog leaves
    // the window ready for the next action.
    w->dialogs.Cancel();
    w->dialogs.Cancel();
    QAbstractButton* button = JobButton(*w, job);
    Click(button);
    Click(button);
    QCOMPARE(w->dialogs.requests.size(), std::size_t{2});  // asked again after a cancel
    for (const DialogRequest& request : w->dialogs.requests) {
        QVERIFY(request.save);
        QCOMPARE(request.title, title);
        QCOMPARE(request.filter, QStringLiteral("*"));
    }
    // The program must not have been started, as there is no name to write to.
    QVERIFY(ReadFakeToolLog(folder_->Log()).empty());
    QCOMPARE(w->Status(), kEarlier);
    QCOMPARE(ReadBytes(w->settings), before);
    // The window was built before the file was written, so its own folders are still empty; a
    // cancelled dialog must leave them so.
    QCOMPARE(w->actions->folders(), quillock::RememberedFolders{});
}

void ActionsTest::blankKeyOrIvAsksForBoth_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iv");
    QTest::newRow("both empty") << ""
                                << "";
    QTest::newRow("IV empty") << "key"
                              << "";
    QTest::newRow("IV only blanks") << "key"
                                    << "   ";
    // Characters up to code 32 are trimmed, so tab (9), newline (10) and blank (32) leave nothing
    // and the key counts as missing although the field is not empty.
    QTest::newRow("key only control characters") << "\t\n "
                                                 << "iv";
}

void ActionsTest::blankKeyOrIvAsksForBoth() {
    QFETCH(QString, key);
    QFETCH(QString, iv);
    auto w = MakeWindow();
    Click(w->state.key_generator->custom_key_button());
    w->state.key_generator->key_field()->setText(key);
    w->state.key_generator->iv_field()->setText(iv);
    // No dialog answer is queued, and none should be needed: the texts are checked before a file
    // name is asked for.
    Click(w->state.key_generator->generate_button());
    QCOMPARE(w->Status(), QStringLiteral("Please enter a Key and IV"));
    QVERIFY(w->dialogs.requests.empty());
    QVERIFY(ReadFakeToolLog(folder_->Log()).empty());

    // Back in random mode the same button opens the dialog.
    Click(w->state.key_generator->random_key_button());
    // The two fields still hold the refused texts, so a dialog here shows that random mode does
    // not check them. The count covers the window's whole life; 1 therefore also confirms that the
    // refused click asked for nothing.
    w->dialogs.Cancel();
    Click(w->state.key_generator->generate_button());
    QCOMPARE(w->dialogs.requests.size(), std::size_t{1});
}

void ActionsTest::invalidFieldsOpenNoDialog_data() {
    QTest::addColumn<QString>("job");
    QTest::addColumn<QString>("key");  // %K a key file, %D a folder, %I the input file
    QTest::addColumn<QString>("input");
    // Each case spoils one field and leaves the other valid, so a refusal can be traced to that
    // field. The last one relies on file fields being taken as typed: with a blank in front, the
    // path names no existing file.
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"empty key file field", "", "%I"},
        {"missing key file", "%D/missing.key", "%I"},
        {"key file field names a folder", "%D", "%I"},
        {"empty input field", "%K", ""},
        {"input field names a folder", "%K", "%D"},
        {"key file with a blank before it", " %K", "%I"},
    };
    for (const char* job : {"encrypt", "decrypt"}) {
        for (const auto& [name, key, input] : cases) {
            QTest::addRow("%s: %s", job, name) << job << key << input;
        }
    }
}

void ActionsTest::invalidFieldsOpenNoDialog() {
    QFETCH(QString, job);
    QFETCH(QString, key);
    QFETCH(QString, input);
    auto w = MakeWindow();
    // Turns a table entry into a real path, so "%D/missing.key" becomes a name inside the test
    // folder where no file exists. Empty entries stay empty.
    const auto expand = [&](QString text) {
        return text.replace("%K", folder_->KeyFile())
            .replace("%I", folder_->InputFile())
            .replace("%D", folder_->Root());
    };
    const bool encrypting = job == QLatin1String("encrypt");
    const quillock::FilePanel* panel = encrypting ? w->state.encrypt : w->state.decrypt;
    panel->key_file_field()->setText(expand(key));
    panel->input_file_field()->setText(expand(input));
    Click(panel->run_button());
    // The message is the same whichever of the two fields is at fault and differs only by job.
    QCOMPARE(w->Status(),
             encrypting
                 ? QStringLiteral("Please select valid keyfile and file to be encrypted...")
                 : QStringLiteral("Please select valid keyfile and file to be decrypted..."));
    QVERIFY(w->dialogs.requests.empty());
    QVERIFY(ReadFakeToolLog(folder_->Log()).empty());
}

void ActionsTest::browseFillsItsField_data() {
    // The number is the panel's tab index: 1 for Encrypt, 2 for Decrypt.
    QTest::addColumn<int>("panel");
    QTest::addColumn<bool>("keyFile");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("startsInKeyFolder");
    QTest::newRow("Encrypt key file") << 1 << true << "Select keyfile" << true;
    QTest::newRow("Encrypt input file") << 1 << false << "Select file to encrypt" << false;
    QTest::newRow("Decrypt key file") << 2 << true << "Select keyfile" << true;
    QTest::newRow("Decrypt input file") << 2 << false << "Select file to decrypt" << false;
}

void ActionsTest::browseFillsItsField() {
    QFETCH(int, panel);
    QFETCH(bool, keyFile);
    QFETCH(QString, title);
    QFETCH(bool, startsInKeyFolder);
    const QByteArray settings("/keys/\r\n/enc/\r\n/dec/\r\n");
    // Written before MakeWindow, because the window loads its folders when it is built; written
    // later, "/keys/" would not be known to the dialog.
    QVERIFY(WriteBytes(folder_->Path(QStringLiteral("quillock_gui.ini")), settings));
    auto w = MakeWindow();
    const quillock::FilePanel* controls = panel == 1 ? w->state.encrypt : w->state.decrypt;
    QPushButton* button =
        keyFile ? controls->key_file_browse_button() : controls->input_file_browse_button();
    QLineEdit* field = keyFile ? controls->key_file_field() : controls->input_file_field();
    QLineEdit* other = keyFile ? controls->input_file_field() : controls->key_file_field();
    // Both fields start with text, so the test can see three things apart: a cancel keeps it, a
    // choice replaces all of it, and the neighbouring field is not touched.
    field->setText(QStringLiteral("typed before"));
    other->setText(QStringLiteral("other field"));

    w->dialogs.Cancel();
    Click(button);
    QCOMPARE(field->text(), QStringLiteral("typed before"));
    // No such file exists. Browse puts the chosen path in the field as it is, and the check for a
    // valid file comes when the job's button is pressed.
    w->dialogs.Answer(QStringLiteral("/chosen/some file"));
    Click(button);
    QCOMPARE(field->text(), QStringLiteral("/chosen/some file"));
    QCOMPARE(other->text(), QStringLiteral("other field"));

    QCOMPARE(w->dialogs.requests.size(), std::size_t{2});
    const DialogRequest& request = w->dialogs.requests.back();
    QVERIFY(!request.save);
    QCOMPARE(request.title, title);
    QCOMPARE(request.filter, QStringLiteral("*"));
    // Only key file dialogs start in a remembered folder. For input files the start path is empty,
    // although the settings hold "/enc/" and "/dec/".
    QCOMPARE(request.start_path, startsInKeyFolder ? QStringLiteral("/keys/") : QString());
    QCOMPARE(w->Status(), kEarlier);
    // Choosing a file under "/chosen/" must not change the remembered folders, neither in the file
    // nor in the window's own copy.
    QCOMPARE(ReadBytes(w->settings), settings);
    QCOMPARE(w->actions->folders().KeyFileFolder, QStringLiteral("/keys/"));
}

// The radio buttons keep one of them selected and switch the layout on every click; the Generate
// button acts in both layouts.
void ActionsTest::keyModeButtonsSwitchLayouts() {
    auto w = MakeWindow();
    quillock::MainWindowState& s = w->state;
    // The second round clicks the button that is already selected, which must neither deselect it
    // nor shift the layout again.
    for (int i = 0; i < 2; ++i) {
        Click(s.key_generator->custom_key_button());
        QVERIFY(s.key_generator->custom_key_button()->isChecked());
        QVERIFY(!s.key_generator->random_key_button()->isChecked());
        QVERIFY(s.key_generator->key_field()->isVisible());
        // The custom layout puts the button 100 pixels lower than the random one (246 against
        // 146), making room for the two text fields. A shift added on each click would fail in the
        // second round.
        QCOMPARE(s.key_generator->generate_button()->y(), 246);
    }
    // Still two text fields after repeated switching, so the layout shows and hides them instead
    // of creating new ones.
    QCOMPARE(s.panels[0]->findChildren<QLineEdit*>().size(), 2);
    s.key_generator->key_field()->setText(QStringLiteral("key"));
    s.key_generator->iv_field()->setText(QStringLiteral("iv"));
    // Both texts are filled, so Generate gets as far as the dialog; cancelling it there avoids
    // starting the program.
    w->dialogs.Cancel();
    Click(s.key_generator->generate_button());
    QCOMPARE(w->dialogs.requests.size(), std::size_t{1});

    for (int i = 0; i < 2; ++i) {
        Click(s.key_generator->random_key_button());
        QVERIFY(s.key_generator->random_key_button()->isChecked());
        QVERIFY(!s.key_generator->custom_key_button()->isChecked());
        QVERIFY(s.key_generator->key_field()->isHidden());
        QCOMPARE(s.key_generator->generate_button()->y(), 146);
    }
    w->dialogs.Cancel();
    Click(s.key_generator->generate_button());
    QCOMPARE(w->dialogs.requests.size(), std::size_t{2});
    // There is one push button in the panel in either mode, so both layouts move the same Generate
    // button.
    QCOMPARE(s.panels[0]->findChildren<QPushButton*>().size(), 1);
}

void ActionsTest::droppedFileFillsAField_data() {
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("target");   // a field, a label or button by its text, "panel"
    QTest::addColumn<QString>("payload");  // "file", "two files", "web page", "text"
    QTest::addColumn<QString>("filled");   // "key file field", "input file field" or "none"
    // One drop: the tab index of the panel, the control it lands on and what is dragged.
    struct Drop {
        int panel;
        const char* target;
        const char* payload;
    };
    // The field each drop fills.
    const std::vector<std::pair<const char*, std::vector<Drop>>> cases{
        {"key file field", {{1, "key file field", "file"}, {2, "key file field", "file"}}},
        {"input file field",
         {{1, "input file field", "file"},
          {1, "Browse...", "file"},
          {1, "panel", "file"},
          {2, "Decrypt file...", "file"}}},
        {"none",
         {{1, "key file field", "two files"},
          {1, "Select key file", "web page"},
          {1, "panel", "text"},
          {0, "Select encryption algorithm (cipher)", "file"}}},
    };
    for (const auto& [filled, drops] : cases) {
        for (const Drop& drop : drops) {
            QTest::addRow("panel %d, %s, %s", drop.panel, drop.target, drop.payload)
                << drop.panel << QString::fromUtf8(drop.target) << QString::fromUtf8(drop.payload)
                << QString::fromUtf8(filled);
        }
    }
}

// A drag enters where the pointer is and goes up to the first control that takes drops; the drop
// goes where the drag was taken.
void ActionsTest::droppedFileFillsAField() {
    QFETCH(int, panel);
    QFETCH(QString, target);
    QFETCH(QString, payload);
    QFETCH(QString, filled);
    auto w = MakeWindow();
    w->state.tab_control->setCurrentIndex(panel);
    QWidget* panel_widget = w->state.panels[panel];
    // Stays the panel itself for the target "panel"; the branches below replace it with a field or
    // with a control found by its text.
    QWidget* receiver = panel_widget;
    if (target.endsWith(QLatin1String("field"))) {
        const quillock::FilePanel* controls = panel == 1 ? w->state.encrypt : w->state.decrypt;
        receiver = target.startsWith(QLatin1String("key")) ? controls->key_file_field()
                                                           : controls->input_file_field();
    } else if (target != QLatin1String("panel")) {
        for (QWidget* control : panel_widget->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(control);
            const auto* button = qobject_cast<QAbstractButton*>(control);
            if ((label && label->text() == target) || (button && button->text() == target)) {
                receiver = control;
                break;
            }
        }
        // If no label or button has the wanted text, the drop would go to the bare panel and test
        // something else under this row's name, so the row fails here.
        QVERIFY(receiver != panel_widget);
    }

    // The events below keep a pointer to this object and do not own it, so it has to outlive them
    // both.
    QMimeData data;
    if (payload == QLatin1String("file")) {
        data.setUrls({QUrl::fromLocalFile(folder_->InputFile())});
    } else if (payload == QLatin1String("two files")) {
        data.setUrls(
            {QUrl::fromLocalFile(folder_->InputFile()), QUrl::fromLocalFile(folder_->KeyFile())});
    } else if (payload == QLatin1String("web page")) {
        data.setUrls({QUrl(QStringLiteral("http://quillock.example/k.key"))});
    } else {
        data.setText(QStringLiteral("plain text"));
    }
    // For the panel, a point two pixels in from the left and bottom edges; for other targets, the
    // centre of the control.
    const QPoint at = panel_widget == receiver ? QPoint(2, panel_widget->height() - 2)
                                               : receiver->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The enter event has to go first: Qt remembers the widget that accepted it and hands the drop
    // to that widget. A drop without an accepted enter reaches no one.
    QCoreApplication::sendEvent(receiver, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &drop);

    // The fields of both file panels and the key text are looked at, so a path that ends up in the
    // wrong panel is noticed too.
    const std::vector<QLineEdit*> fields{
        w->state.encrypt->key_file_field(), w->state.encrypt->input_file_field(),
        w->state.decrypt->key_file_field(), w->state.decrypt->input_file_field(),
        w->state.key_generator->key_field()};
    QLineEdit* expected = nullptr;
    if (filled != QLatin1String("none")) {
        const quillock::FilePanel* controls = panel == 1 ? w->state.encrypt : w->state.decrypt;
        expected = filled.startsWith(QLatin1String("key")) ? controls->key_file_field()
                                                           : controls->input_file_field();
    }
    // Exactly the expected field may hold the path; with expected null, none may. A line edit
    // takes dropped plain text by itself, so a field that received text directly is left out of
    // the check for emptiness.
    for (QLineEdit* field : fields) {
        if (field == expected) {
            QCOMPARE(field->text(), folder_->InputFile());
        } else if (payload != QLatin1String("text") || field != receiver) {
            QVERIFY2(field->text().isEmpty(), qPrintable(field->text()));
        }
    }
    // The drop must be reported as accepted just when a field was filled, since the program the
    // file is dragged from learns the result this way.
    QCOMPARE(drop.isAccepted(), expected != nullptr);
    QCOMPARE(w->Status(), kEarlier);
}

// While a dialog is open or a job runs, a drop is refused like every other action; afterwards,
// taken.
void ActionsTest::droppedFileWhileBusyFillsNothing() {
    // Makes the fake program stay for 1000 ms, so the job is still running when the second drop
    // arrives.
    qputenv("QUILLOCK_FAKE_SLEEP_MS", "1000");
    auto w = MakeWindow();
    QLineEdit* field = w->state.decrypt->key_file_field();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder_->KeyFile())});
    // Builds new events for each call, because an event keeps its accepted state. The target is
    // the Decrypt key field, which neither the Browse click nor the key generation below fills, so
    // text in it can come only from a drop.
    const auto drop = [&] {
        const QPoint at = field->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(field, &dropped);
    };
    // The fake dialogs call this while they are open, which puts the drop in the middle of the
    // Browse action.
    w->dialogs.while_open = drop;
    Click(w->state.encrypt->key_file_browse_button());  // the dialog cancelled
    QCOMPARE(w->dialogs.requests.size(), std::size_t{1});
    QVERIFY2(field->text().isEmpty(), qPrintable(field->text()));

    // Cleared so that the save dialog below does not drop as well; the next drop should meet a
    // running job and no dialog.
    w->dialogs.while_open = nullptr;
    w->dialogs.Answer(folder_->Path(QStringLiteral("out/new.key")));
    Click(w->state.key_generator->generate_button());
    QVERIFY(w->actions->JobRunning());
    drop();
    QVERIFY2(field->text().isEmpty(), qPrintable(field->text()));
    // Waits for the job to end. The same drop is then taken, which shows that the refusals came
    // from the busy state and not from the event or the field.
    QVERIFY(QTest::qWaitFor([&] { return !w->actions->JobRunning(); }, 20000));
    drop();
    QCOMPARE(field->text(), folder_->KeyFile());
}

void ActionsTest::aboutOpensThePageAndChangesNothing() {
    auto w = MakeWindow();
    // The tab, the typed text and the geometry are set or noted first, so that a change to them by
    // About would be seen.
    w->state.tab_control->setCurrentIndex(1);
    w->state.encrypt->key_file_field()->setText(QStringLiteral("typed"));
    const QRect geometry = w->state.main_window->geometry();
    w->state.about_item->trigger();
    // The address goes to a recorder in the test window, so it can be compared here.
    QCOMPARE(w->urls.opened.size(), std::size_t{1});
    // Written out here rather than taken from the program's texts: the maker's page, over http,
    // path "/software.php", fragment "quillock", and nothing else (no query, no user).
    QCOMPARE(w->urls.opened.front().toString(QUrl::FullyEncoded),
             QStringLiteral("http://quillock.example/software.php#quillock"));
    QCOMPARE(w->Status(), kEarlier);
    QCOMPARE(w->state.tab_control->currentIndex(), 1);
    QCOMPARE(w->state.encrypt->key_file_field()->text(), QStringLiteral("typed"));
    QCOMPARE(w->state.main_window->geometry(), geometry);
    QVERIFY(w->dialogs.requests.empty());
}

void ActionsTest::exitAndCloseEndTheProgram() {
    auto w = MakeWindow();
    QSignalSpy quit(w->actions.get(), &quillock::Actions::quitRequested);
    w->state.exit_item->trigger();
    // Exit sends the request once and leaves the window usable, so closing it can be tested next
    // on the same window.
    QCOMPARE(quit.size(), 1);

    // close() returns true only if the window accepted the close event. It must send the same
    // request as Exit, which brings the count to 2.
    QVERIFY(w->state.main_window->close());  // accepted when no job runs
    QCOMPARE(quit.size(), 2);
    QVERIFY(!w->state.main_window->isVisible());
}

// Supplies main() with an application object, which the widgets need, and runs the slots of the
// class. The .moc file is included after it because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_MAIN(ActionsTest)
#include "actions_test.moc"
