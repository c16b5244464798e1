// The window program driving the real console program: clicking real buttons, with scripted
// dialogs, through key generation, encryption and decryption, and the settings file after each.
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QOperatingSystemVersion>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "common/ciphers.h"
#include "harness.h"

using quillock::test::ReadBytes;
using quillock::test::VersionText;
using quillock::test::Window;
using quillock::test::WriteBytes;

namespace {

// Puts the window and the real console program through whole jobs and compares the bytes they
// leave on disk: key files, encrypted and decrypted files, and the settings. A test queues its
// dialog answers, presses a button through Window::Run, then checks the status line and the files.
// Windows built in one test share a settings path, so a later one starts from what an earlier one
// saved. The last test differs: it starts the window program as a process of its own. The path of
// the console program is compiled in by the build.
const QString kTool = QStringLiteral(QUILLOCK_TOOL);

}  // namespace

// Works in a temporary directory that is new for each test row and deleted after it, so no
// settings or key files pass from one row to the next.
class EndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup() { dir_.reset(); }

    void randomKeyForEachCipher_data();
    void randomKeyForEachCipher();
    void customKeyEncryptDecryptAndRestart();
    void customKeyOfWrongLength();
    void customKeyTextIsItsUtf8_data();
    void customKeyTextIsItsUtf8();
    void cancelledEncryptionLeavesNothing();
    void commandLine_data();
    void commandLine();

  private:
    // May be called again for the same name, since mkpath accepts a folder that exists. The ending
    // slash matches the form in which the window saves folders and hands them to dialogs, so
    // results compare directly.
    QString Folder(const QString& name) {
        const QString path = dir_->filePath(name);
        QDir().mkpath(path);
        return path + u'/';
    }
    // Only the path. No test writes this file itself; what it holds comes from the windows.
    QString Settings() const { return dir_->filePath(QStringLiteral("quillock_gui.ini")); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void EndToEndTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
}

void EndToEndTest::randomKeyForEachCipher_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("ivLength");
    QTest::addColumn<QByteArray>("cipherName");
    // Counts along with WindowCiphers(), because the test uses the number as a row of the window's
    // cipher list. Both must keep the same order.
    int row = 0;
    for (const quillock::CipherFacts* cipher : quillock::WindowCiphers()) {
        // Built from pointer and length, so no terminating zero is relied on; the QByteArray adds
        // the one that newRow needs.
        const QByteArray identifier(cipher->identifier.data(),
                                    static_cast<qsizetype>(cipher->identifier.size()));
        QTest::newRow(identifier.constData())
            << row++ << static_cast<int>(cipher->generated_key_length)
            << static_cast<int>(cipher->generated_iv_length)
            << QByteArray(cipher->name.data(), static_cast<qsizetype>(cipher->name.size()));
    }
}

void EndToEndTest::randomKeyForEachCipher() {
    QFETCH(int, row);
    QFETCH(int, keyLength);
    QFETCH(int, ivLength);
    QFETCH(QByteArray, cipherName);
    Window w(Settings(), kTool);
    w.state.key_generator->cipher_list()->setCurrentRow(row);
    const QString folder = Folder(QStringLiteral("my keys"));
    // Blanks in both the folder and the file name show that the path reaches the console program
    // as one argument.
    const QString key_file = folder + QStringLiteral("key ") + QString::number(row) + ".key";
    w.dialogs.Answer(key_file);
    QVERIFY(w.Run(w.state.key_generator->generate_button()));

    QCOMPARE(w.Status(), QStringLiteral("Keyfile saved as ") + key_file);
    const QByteArray key = ReadBytes(key_file);
    // Three lines, for key, IV and cipher name, each ended by two bytes, which makes the 6. A key
    // of 32, an IV of 16 and a name of 11 bytes would give 65.
    QCOMPARE(key.size(), keyLength + ivLength + cipherName.size() + 6);
    // The key and IV are random, so only the length and the last line can be checked.
    QVERIFY(key.endsWith("\r\n" + cipherName + "\r\n"));
    // One line per remembered folder: keys, encrypted, decrypted. The last two are empty until
    // such a file has been saved.
    QCOMPARE(ReadBytes(Settings()), folder.toUtf8() + "\r\n\r\n\r\n");

    w.dialogs.Cancel();
    QVERIFY(w.Run(w.state.key_generator->generate_button()));
    QCOMPARE(w.dialogs.requests.back().start_path, folder);
    QCOMPARE(w.Status(), QStringLiteral("Keyfile saved as ") + key_file);  // a cancel keeps it
}

void EndToEndTest::customKeyEncryptDecryptAndRestart() {
    const QString keys = Folder(QStringLiteral("keys"));
    const QString encrypted = Folder(QStringLiteral("encrypted"));
    const QString decrypted = Folder(QStringLiteral("decrypted"));
    const QString key_file = keys + QStringLiteral("custom.key");
    const QString original = dir_->filePath(QStringLiteral("original.txt"));
    QByteArray plain;
    for (int i = 0; i < 5000; ++i) {
        // 7 and 256 have no common factor, so every byte value occurs, including zero, carriage
        // return and line feed. A step that treated the data as text would change it.
        plain.append(static_cast<char>(i * 7 % 256));
    }
    QVERIFY(WriteBytes(original, plain));
    {
        // The block ends this window before the second one is built, so the second can know the
        // folders only from the settings file.
        Window w(Settings(), kTool);
        QVERIFY(w.Run(w.state.key_generator->custom_key_button()));
        const QString key = QStringLiteral("0123456789abcdef0123456789ABCDEF");
        const QString iv = QStringLiteral("fedcba9876543210");
        // The blanks around the key are there to be trimmed: the key file below holds the bare 32
        // characters.
        w.state.key_generator->key_field()->setText(QStringLiteral("  ") + key +
                                                    QStringLiteral(" "));
        w.state.key_generator->iv_field()->setText(iv);
        w.dialogs.Answer(key_file);
        QVERIFY(w.Run(w.state.key_generator->generate_button()));
        QCOMPARE(w.Status(), QStringLiteral("Keyfile saved as ") + key_file);
        QCOMPARE(ReadBytes(key_file), (key + "\r\n" + iv + "\r\naes_256_cbc\r\n").toLatin1());
        QCOMPARE(ReadBytes(Settings()), keys.toUtf8() + "\r\n\r\n\r\n");

        w.state.tab_control->setCurrentIndex(1);
        w.dialogs.Answer(key_file);
        QVERIFY(w.Run(w.state.encrypt->key_file_browse_button()));
        w.dialogs.Answer(original);
        QVERIFY(w.Run(w.state.encrypt->input_file_browse_button()));
        // Request 0 was the save dialog for the key file; request 1 is the browse dialog, which
        // starts where that key was saved.
        QCOMPARE(w.dialogs.requests.at(1).start_path, keys);
        const QString secret = encrypted + QStringLiteral("secret.bin");
        w.dialogs.Answer(secret);
        QVERIFY(w.Run(w.state.encrypt->run_button()));
        QCOMPARE(w.Status(), QStringLiteral("Encrypted file saved as ") + secret);
        QVERIFY(ReadBytes(secret) != plain);
        // 5000 is not a multiple of 16 (312 blocks and 8 bytes over), so this holds only if the
        // last block was padded.
        QCOMPARE(ReadBytes(secret).size() % 16, 0);
        // The input was picked from the temporary root, yet that folder appears nowhere: choosing
        // an input file is not remembered.
        QCOMPARE(ReadBytes(Settings()), (keys + "\r\n" + encrypted + "\r\n\r\n").toUtf8());

        w.state.tab_control->setCurrentIndex(2);
        w.state.decrypt->key_file_field()->setText(key_file);
        w.state.decrypt->input_file_field()->setText(secret);
        const QString back = decrypted + QStringLiteral("back.txt");
        w.dialogs.Answer(back);
        QVERIFY(w.Run(w.state.decrypt->run_button()));
        QCOMPARE(w.Status(), QStringLiteral("Decrypted file saved as ") + back);
        QCOMPARE(ReadBytes(back), plain);
        QCOMPARE(ReadBytes(Settings()),
                 (keys + "\r\n" + encrypted + "\r\n" + decrypted + "\r\n").toUtf8());

        // Decrypting the plain text is a cipher step that fails.
        w.state.decrypt->input_file_field()->setText(original);
        // The plain text is 5000 bytes long, not a whole number of 16-byte blocks, so decryption
        // must fail and cannot pass by a chance match of the padding.
        w.dialogs.Answer(decrypted + QStringLiteral("garbage.txt"));
        QVERIFY(w.Run(w.state.decrypt->run_button()));
        QCOMPARE(w.Status(), QStringLiteral("Decryption error"));
        // A failed run must not leave a partial output behind.
        QVERIFY(!QFileInfo::exists(decrypted + QStringLiteral("garbage.txt")));
    }

    // A new window built from the saved file starts each save dialog in its remembered folder.
    Window again(Settings(), kTool);
    // The fields are filled so that the run buttons get as far as their save dialogs. The files
    // are never processed, as each dialog is cancelled.
    again.state.encrypt->key_file_field()->setText(key_file);
    again.state.encrypt->input_file_field()->setText(original);
    again.state.decrypt->key_file_field()->setText(key_file);
    again.state.decrypt->input_file_field()->setText(original);
    // One cancel for each of the four clicks below; the expected list follows the order of those
    // clicks.
    for (int i = 0; i < 4; ++i) {
        again.dialogs.Cancel();
    }
    QVERIFY(again.Run(again.state.key_generator->generate_button()));
    QVERIFY(again.Run(again.state.encrypt->run_button()));
    QVERIFY(again.Run(again.state.decrypt->run_button()));
    QVERIFY(again.Run(again.state.decrypt->key_file_browse_button()));
    const std::vector<std::pair<QString, QString>> expected{
        {QStringLiteral("Save keyfile as"), keys},
        {QStringLiteral("Save encrypted file as"), encrypted},
        {QStringLiteral("Save decrypted file as"), decrypted},
        {QStringLiteral("Select keyfile"), keys},
    };
    QCOMPARE(again.dialogs.requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(again.dialogs.requests[i].title, expected[i].first);
        QCOMPARE(again.dialogs.requests[i].start_path, expected[i].second);
    }
    // Cancelled dialogs are no outcome, so a new window's status line stays empty.
    QVERIFY(again.Status().isEmpty());
}

void EndToEndTest::customKeyOfWrongLength() {
    Window w(Settings(), kTool);
    QVERIFY(w.Run(w.state.key_generator->custom_key_button()));
    // Five characters, while the IV has its proper 16, so only the key can be the cause of the
    // error.
    w.state.key_generator->key_field()->setText(QStringLiteral("short"));
    w.state.key_generator->iv_field()->setText(QStringLiteral("fedcba9876543210"));
    const QString key_file = Folder(QStringLiteral("keys")) + QStringLiteral("short.key");
    w.dialogs.Answer(key_file);
    QVERIFY(w.Run(w.state.key_generator->generate_button()));
    QCOMPARE(w.Status(), QStringLiteral("Key length error"));
    QVERIFY(!QFileInfo::exists(key_file));
    // Remembered all the same.
    QCOMPARE(ReadBytes(Settings()), Folder(QStringLiteral("keys")).toUtf8() + "\r\n\r\n\r\n");
}

void EndToEndTest::customKeyTextIsItsUtf8_data() {
    // In UTF-8 these keys take 18, 18 and 12 bytes. Blowfish accepts keys of varying length, so
    // the texts need no padding to a fixed size.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iv");  // eight bytes of UTF-8, Blowfish's IV
    // The IVs reach eight bytes in different ways: 2+2+4, then 3+5, then 4+4. Counting characters
    // instead of bytes would find fewer than eight and refuse them.
    QTest::newRow("Latin-1 range") << QStringLiteral("clé über ñandú") << QStringLiteral("çà1234");
    QTest::newRow("CJK") << QStringLiteral("鍵の言葉秘密") << QStringLiteral("鍵12345");
    QTest::newRow("outside the BMP") << QStringLiteral("🔑𝄞 key") << QStringLiteral("🔑1234");
}

// A key text typed into the window and the same text on the console program's command line give
// the same key file: the text's UTF-8, on every system.
void EndToEndTest::customKeyTextIsItsUtf8() {
    QFETCH(QString, key);
    QFETCH(QString, iv);
    const QString keys = Folder(QStringLiteral("keys"));
    Window w(Settings(), kTool);
    int row = 0;
    // Finds the row by identifier, so the order of the list does not matter. The loop has no other
    // end, so the list must contain "blowfish".
    while (quillock::WindowCiphers()[static_cast<std::size_t>(row)]->identifier != "blowfish") {
        ++row;
    }
    w.state.key_generator->cipher_list()->setCurrentRow(row);
    QVERIFY(w.Run(w.state.key_generator->custom_key_button()));
    w.state.key_generator->key_field()->setText(key);
    w.state.key_generator->iv_field()->setText(iv);
    const QString from_window = keys + QStringLiteral("window.key");
    w.dialogs.Answer(from_window);
    QVERIFY(w.Run(w.state.key_generator->generate_button()));
    QCOMPARE(w.Status(), QStringLiteral("Keyfile saved as ") + from_window);

    const QString from_console = keys + QStringLiteral("console.key");
    QProcess console;
    // The arguments go to the program as a list, without a shell, so blanks inside the key need no
    // quoting.
    console.start(kTool, {QStringLiteral("makecustomkey"), QStringLiteral("blowfish"), key, iv,
                          from_console});
    QVERIFY(console.waitForFinished(30000));
    QCOMPARE(console.exitCode(), 0);
    QCOMPARE(ReadBytes(from_window), ReadBytes(from_console));
    // Equal files could still be wrong in the same way, so the bytes are also compared with the
    // expected text. The last line holds the cipher's name, bf_cbc, not the identifier used on the
    // command line.
    QCOMPARE(ReadBytes(from_window), key.toUtf8() + "\r\n" + iv.toUtf8() + "\r\nbf_cbc\r\n");
}

// The real program's progress moves the bar, and Cancel ends the job with nothing left behind:
// no output file, no temporary file.
void EndToEndTest::cancelledEncryptionLeavesNothing() {
    const QString folder = Folder(QStringLiteral("work"));
    const QString key_file = folder + QStringLiteral("rc2.key");
    const QString input = folder + QStringLiteral("large input");
    // The output gets a folder of its own, so anything found there afterwards was left by the
    // cancelled job.
    const QString output = Folder(QStringLiteral("out")) + QStringLiteral("encrypted");
    QByteArray plain(64 * 1024 * 1024, '\0');  // RC2 takes seconds for this
    for (qsizetype i = 0; i < plain.size(); i += 4096) {
        plain[i] = static_cast<char>(i / 4096);
    }
    QVERIFY(WriteBytes(input, plain));
    Window w(Settings(), kTool);
    // A fixed row, which must stay RC2's place in the list: with a faster cipher the job could end
    // before Cancel is pressed.
    w.state.key_generator->cipher_list()->setCurrentRow(4);
    w.dialogs.Answer(key_file);
    QVERIFY(w.Run(w.state.key_generator->generate_button()));
    QCOMPARE(w.Status(), QStringLiteral("Keyfile saved as ") + key_file);

    w.state.tab_control->setCurrentIndex(1);
    w.state.encrypt->key_file_field()->setText(key_file);
    w.state.encrypt->input_file_field()->setText(input);
    w.dialogs.Answer(output);
    // Run would wait for the end of the job; a plain click returns while it is going.
    QTest::mouseClick(w.state.encrypt->run_button(), Qt::LeftButton);
    QVERIFY(w.actions->JobRunning());
    // Waiting for the bar to move makes sure that Cancel meets an encryption in progress and not
    // one that is just starting.
    QTRY_VERIFY_WITH_TIMEOUT(w.state.progress_bar->value() > 0, 20000);
    QTest::mouseClick(w.state.cancel_button, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w.actions->JobRunning(), 20000);
    QCOMPARE(w.Status(), QStringLiteral("Encryption cancelled"));
    // Hidden entries are listed too, so a temporary file with a leading dot would be found.
    QCOMPARE(QDir(Folder(QStringLiteral("out")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// "%D" stands for the temporary directory, which does not exist yet when Qt Test calls this
// function; the test fills it in.
void EndToEndTest::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");  // offscreen; without it, no window system at all
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("output");  // what standard output starts with; empty: nothing
    const QString version = QStringLiteral("quillock_gui ") + VersionText() + "\n";
    QTest::newRow("--version, no display") << QStringList{"--version"} << false << 0 << version;
    QTest::newRow("-v, no display") << QStringList{"-v"} << false << 0 << version;
    QTest::newRow("--help, no display") << QStringList{"--help"} << false << 0 << "Usage: ";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << true << 1 << "";
    QTest::newRow("--screenshot is no option")
        << QStringList{"--screenshot", "%D/shot.png"} << true << 1 << "";
    QTest::newRow("--key without its file") << QStringList{"some file", "--key"} << true << 1 << "";
    QTest::newRow("both directions")
        << QStringList{"--encrypt", "--decrypt", "some file"} << true << 1 << "Usage: ";
}

// The window program's command line: answers and refusals end it before any window is shown.
void EndToEndTest::commandLine() {
    if (QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows) {
        QSKIP(
            "Linux only: on Windows a window program has no console, and Qt answers its "
            "command line in a message box");
    }
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitStatus);
    QFETCH(QString, output);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three are removed so that nothing leaks in from the system running the test. In the rows
    // without a display, a program that set up its window system before answering would fail.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (display) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUILLOCK_GUI), arguments.replaceInStrings("%D", dir_->path()));
    QVERIFY(program.waitForFinished(30000));
    // Checked first, because an exit code means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitStatus);
    const QString printed = QString::fromLocal8Bit(program.readAllStandardOutput());
    // Every string starts with an empty one, so the rows expecting no output need a test of their
    // own. Only standard output is read; error messages on the other stream are not compared.
    QVERIFY2(output.isEmpty() ? printed.isEmpty() : printed.startsWith(output),
             qPrintable(printed));
    // The directory must still be empty, which also shows that the refused --screenshot wrote no
    // picture.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Gives the tests the application object their windows need; the program started by commandLine
// creates its own.
QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
