// The window program's command line: which tab opens, which fields are filled (absolute paths,
// relative ones against the starting folder, blanks and names outside ASCII whole), what the
// status line says, and what is refused. Nothing starts: no dialog, no job.
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "command_line.h"
#include "harness.h"
#include "main_window.h"

using quillock::FilePanel;

namespace {

constexpr int kNoField = 0;
constexpr int kKeyFileField = 1;
constexpr int kInputFileField = 2;
constexpr int kRunButton = 3;

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

  private slots:
    void opensAsAsked_data();
    void opensAsAsked();
    void refused_data();
    void refused();

  private:
    // "%R" stands for the temporary root, "%S" for the starting folder in it.
    QString Expand(QString text) const {
        return text.replace(QLatin1String("%S"), Start())
            .replace(QLatin1String("%R"), root_.path());
    }
    QString Start() const { return root_.path() + QStringLiteral("/start here \u00fc"); }
    // A path under the root as the window shows it.
    QString Shown(const QString& under_root) const {
        return under_root.isEmpty() ? QString()
                                    : QDir::toNativeSeparators(root_.path() + u'/' + under_root);
    }

    QTemporaryDir root_;
};

void CommandLineTest::opensAsAsked_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("keyFile");  // under the root; empty: the field stays empty
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("focus");
    const QString s = QStringLiteral("start here \u00fc/");
    QTest::newRow("nothing: the Key Generator tab")
        << QStringList{} << 0 << QString() << QString() << QString() << kNoField;
    QTest::newRow("a bare file: Encrypt") << QStringList{"report.pdf"} << 1 << QString()
                                          << s + "report.pdf" << QString() << kKeyFileField;
    QTest::newRow("--encrypt, a file and a key")
        << QStringList{"--encrypt", "--key", "k.key", "report.pdf"} << 1 << s + "k.key"
        << s + "report.pdf" << QString() << kRunButton;
    QTest::newRow("--decrypt with the key first, the file in a subfolder")
        << QStringList{"--key=keys/k.key", "--decrypt", "sub/report.pdf.enc"} << 2
        << s + "keys/k.key" << s + "sub/report.pdf.enc" << QString() << kRunButton;
    QTest::newRow("--decrypt alone")
        << QStringList{"--decrypt"} << 2 << QString() << QString() << QString() << kKeyFileField;
    QTest::newRow("--key alone: Encrypt") << QStringList{"--key", "k.key"} << 1 << s + "k.key"
                                          << QString() << QString() << kInputFileField;
    QTest::newRow("dots resolved, absolute names kept")
        << QStringList{"--key", "%R/keys/./k.key", "../up/x.bin"} << 1 << "keys/k.key"
        << "up/x.bin" << QString() << kRunButton;
    // Blanks, Latin-1, Cyrillic, CJK and a character past the Basic Multilingual Plane.
    const QString odd = QStringLiteral(
        " M\u00e4rz  \u043a\u043b\u044e\u0447 \u5831\u544a "
        "\U0001F600.txt ");
    QTest::newRow("blanks and names outside ASCII whole")
        << QStringList{odd} << 1 << QString() << s + odd << QString() << kKeyFileField;
    QTest::newRow("three files: all taken, in their order")
        << QStringList{"--decrypt", "c.enc", "a.enc", "b.enc"} << 2 << QString()
        << "3 files: c.enc, a.enc, b.enc" << QString() << kKeyFileField;
}

void CommandLineTest::opensAsAsked() {
    QFETCH(QStringList, arguments);
    QFETCH(int, tab);
    QFETCH(QString, keyFile);
    QFETCH(QString, file);
    QFETCH(QString, status);
    QFETCH(int, focus);
    QVERIFY(root_.isValid());
    QStringList line{QStringLiteral("quillock_gui")};
    for (const QString& argument : arguments) {
        line << Expand(argument);
    }
    const quillock::CommandLine parsed = quillock::ParseCommandLine(line, Start());
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));

    // No console program is run: any start of one would fail.
    quillock::test::Window w(root_.filePath(QStringLiteral("quillock_gui.ini")),
                             root_.filePath(QStringLiteral("no such tool")));
    w.actions->OpenAsRequested(parsed.request);
    QCOMPARE(w.state.tab_control->currentIndex(), tab);
    QCOMPARE(w.Status(), status);
    for (FilePanel* panel : {w.state.encrypt, w.state.decrypt}) {
        const bool opened = panel == w.state.panels[static_cast<std::size_t>(tab)];
        QCOMPARE(panel->key_file_field()->text(), opened ? Shown(keyFile) : QString());
        // Several files are shown by their names (their paths are batch_test's).
        const QString input = file.contains(QLatin1String(" files: ")) ? file : Shown(file);
        QCOMPARE(panel->input_file_field()->text(), opened ? input : QString());
    }
    if (focus != kNoField) {
        const FilePanel* panel = tab == 1 ? w.state.encrypt : w.state.decrypt;
        QWidget* const expected[] = {nullptr, panel->key_file_field(), panel->input_file_field(),
                                     panel->run_button()};
        QCOMPARE(w.state.main_window->focusWidget(), expected[focus]);
    }
    QVERIFY(w.dialogs.requests.empty());
    QVERIFY(!w.actions->busy());
}

void CommandLineTest::refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");  // a part of the error text
    QTest::newRow("unknown option") << QStringList{"--batch", "a.txt"} << "batch";
    QTest::newRow("--key without its file") << QStringList{"a.txt", "--key"} << "key";
    QTest::newRow("both directions")
        << QStringList{"--encrypt", "--decrypt", "a.txt"} << "--encrypt and --decrypt";
}

void CommandLineTest::refused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    const quillock::CommandLine parsed =
        quillock::ParseCommandLine(QStringList{"quillock_gui"} + arguments, Start());
    QVERIFY2(parsed.error.contains(named), qPrintable(parsed.error));
    QVERIFY(!parsed.request.tab);
}

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
