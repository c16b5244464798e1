// The settings file: its bytes, the line rule, the folder rule and where the file lives.
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "harness.h"
#include "settings.h"

using quillock::RememberedFolders;
using quillock::test::ReadBytes;
using quillock::test::WriteBytes;

Q_DECLARE_METATYPE(RememberedFolders)

namespace {

// The bytes of a literal, NUL bytes inside it included.
template <std::size_t N>
QByteArray Bytes(const char (&literal)[N]) {
    return QByteArray(literal, N - 1);
}

}  // namespace

class SettingsTest : public QObject {
    Q_OBJECT

  private slots:
    void loadReadsByTheLineRule_data();
    void loadReadsByTheLineRule();
    void missingFileGetsTheSixByteDefault();
    void folderOfThatNameIsNeitherReadNorReplaced();
    void saveWritesThreeLinesWithCrLf_data();
    void saveWritesThreeLinesWithCrLf();
    void saveAfterFiveLinesLeavesThree();
    void unwritableFolderKeepsFoldersInMemory();
    void writableCopyKeepsItsFileBesideItself();
    void folderOfPath_data();
    void folderOfPath();
    void installedCopyUsesTheConfigurationFolder();

  private:
    QTemporaryDir dir_;
    QString Path() const { return dir_.filePath(QStringLiteral("quillock_gui.ini")); }
};

void SettingsTest::loadReadsByTheLineRule_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<RememberedFolders>("expected");
    const QString k = QStringLiteral("/home/a/keys/");
    const QString e = QStringLiteral("/srv/enc/");
    const QString d = QStringLiteral("/tmp/dec/");
    QTest::newRow("three CR LF lines")
        << QByteArray("/home/a/keys/\r\n/srv/enc/\r\n/tmp/dec/\r\n") << RememberedFolders{k, e, d};
    QTest::newRow("one line without an end")
        << QByteArray("/home/a/keys/") << RememberedFolders{k, {}, {}};
    QTest::newRow("LF-only line ends")
        << QByteArray("/home/a/keys/\n/srv/enc/\n/tmp/dec/\n") << RememberedFolders{k, e, d};
    QTest::newRow("CR inside a line vanishes")
        << QByteArray("/home/\ra/keys/\r\n/srv/e\rnc/\r\n") << RememberedFolders{k, e, {}};
    QTest::newRow("NUL inside line 1 starts line 2")
        << Bytes("/home/a/keys/\0/srv/enc/\r\n/tmp/dec/\r\n") << RememberedFolders{k, e, d};
    QTest::newRow("five lines, three used")
        << QByteArray("/home/a/keys/\r\n/srv/enc/\r\n/tmp/dec/\r\n/four/\r\n/five/\r\n")
        << RememberedFolders{k, e, d};
    QTest::newRow("empty file") << QByteArray() << RememberedFolders{};
    QTest::newRow("bytes above 127 are characters of that code")
        << QByteArray("/home/\xe4\xff/\r\n")
        << RememberedFolders{QStringLiteral("/home/äÿ/"), {}, {}};
}

void SettingsTest::loadReadsByTheLineRule() {
    QFETCH(QByteArray, bytes);
    QFETCH(RememberedFolders, expected);
    QVERIFY(WriteBytes(Path(), bytes));
    QCOMPARE(quillock::LoadSettings(Path()), expected);
    QCOMPARE(ReadBytes(Path()), bytes);  // loading never rewrites an existing file
}

void SettingsTest::missingFileGetsTheSixByteDefault() {
    QFile::remove(Path());
    QCOMPARE(quillock::LoadSettings(Path()), RememberedFolders{});
    QVERIFY(!QFileInfo::exists(Path()));  // loading alone writes nothing
    quillock::CreateDefaultSettingsFile(Path());
    QCOMPARE(ReadBytes(Path()), QByteArray("\r\n\r\n\r\n"));
    QCOMPARE(quillock::LoadSettings(Path()), RememberedFolders{});

    // An existing file is left as it is.
    QVERIFY(WriteBytes(Path(), "/k/\r\n"));
    quillock::CreateDefaultSettingsFile(Path());
    QCOMPARE(ReadBytes(Path()), QByteArray("/k/\r\n"));
}

void SettingsTest::folderOfThatNameIsNeitherReadNorReplaced() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillock_gui.ini"));
    QVERIFY(QDir().mkdir(path));
    quillock::CreateDefaultSettingsFile(path);
    QCOMPARE(quillock::LoadSettings(path), RememberedFolders{});
    quillock::SaveSettings({QStringLiteral("/k/"), {}, {}}, path);
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("quillock_gui.ini")});
}

void SettingsTest::saveWritesThreeLinesWithCrLf_data() {
    QTest::addColumn<RememberedFolders>("folders");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("all empty") << RememberedFolders{} << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("key folder only") << RememberedFolders{QStringLiteral("/home/a/"), {}, {}}
                                     << QByteArray("/home/a/\r\n\r\n\r\n");
    QTest::newRow("all three") << RememberedFolders{QStringLiteral("/k/"), QStringLiteral("/e/"),
                                                    QStringLiteral("/d/")}
                               << QByteArray("/k/\r\n/e/\r\n/d/\r\n");
    QTest::newRow("low eight bits of each character")
        << RememberedFolders{QStringLiteral("/ä/"), QString(QChar(0x263A)), {}}
        << QByteArray("/\xe4/\r\n\x3a\r\n\r\n");
}

void SettingsTest::saveWritesThreeLinesWithCrLf() {
    QFETCH(RememberedFolders, folders);
    QFETCH(QByteArray, bytes);
    QVERIFY(WriteBytes(Path(), "old contents that are longer than the new ones\r\n"));
    quillock::SaveSettings(folders, Path());
    QCOMPARE(ReadBytes(Path()), bytes);
}

void SettingsTest::saveAfterFiveLinesLeavesThree() {
    QVERIFY(WriteBytes(Path(), "/1/\r\n/2/\r\n/3/\r\n/4/\r\n/5/\r\n"));
    RememberedFolders folders = quillock::LoadSettings(Path());
    folders.EncryptedFileFolder = QStringLiteral("/new/");
    quillock::SaveSettings(folders, Path());
    QCOMPARE(ReadBytes(Path()), QByteArray("/1/\r\n/new/\r\n/3/\r\n"));
}

void SettingsTest::unwritableFolderKeepsFoldersInMemory() {
    // Tests may run as root, who may write into any folder: a regular file standing where the
    // folder should be makes one that nobody can write into.
    const QString blocker = dir_.filePath(QStringLiteral("blocker"));
    QVERIFY(WriteBytes(blocker, "x"));
    const QString path = blocker + QStringLiteral("/quillock_gui.ini");
    quillock::CreateDefaultSettingsFile(path);
    QCOMPARE(quillock::LoadSettings(path), RememberedFolders{});
    QVERIFY(!QFileInfo::exists(path));
    const RememberedFolders folders{QStringLiteral("/k/"), {}, {}};
    quillock::SaveSettings(folders, path);
    QVERIFY(!QFileInfo::exists(path));
}

// A copy that can write into its own folder keeps the file there and works in that folder.
void SettingsTest::writableCopyKeepsItsFileBesideItself() {
    QTemporaryDir dir;
    QCOMPARE(quillock::SettingsLocation(dir.path()),
             dir.filePath(QStringLiteral("quillock_gui.ini")));
    QCOMPARE(quillock::WorkingFolder(dir.path()), dir.path());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    QCOMPARE(quillock::SettingsLocation(QStringLiteral(".")),
             dir.filePath(QStringLiteral("quillock_gui.ini")));  // always absolute
    QDir::setCurrent(before);
}

void SettingsTest::folderOfPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::newRow("file in a folder") << "/home/a/k.key"
                                      << "/home/a/";
    QTest::newRow("file in the root") << "/k.key"
                                      << "/";
    QTest::newRow("bare name") << "k.key"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("relative path") << "keys/k.key"
                                   << "keys/";
    QTest::newRow("backslash is part of a name") << "/home/a\\b\\k.key"
                                                 << "/home/";
    QTest::newRow("blanks and non-ASCII") << "/home/ü x/my key"
                                          << "/home/ü x/";
}

void SettingsTest::folderOfPath() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QCOMPARE(quillock::FolderOfPath(path), folder);
}

// An installed copy cannot write beside its executable: the same file then lives in the user's
// configuration folder, and a save there is read back by the next start.
void SettingsTest::installedCopyUsesTheConfigurationFolder() {
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString path =
        quillock::SettingsLocation(config.filePath(QStringLiteral("no such folder")));
    QCOMPARE(path, config.path() + QStringLiteral("/quillock/quillock_gui.ini"));

    quillock::CreateDefaultSettingsFile(path);
    QCOMPARE(ReadBytes(path), QByteArray("\r\n\r\n\r\n"));
    const RememberedFolders saved{QStringLiteral("/home/a/keys/"), QStringLiteral("/srv/enc/"), {}};
    quillock::SaveSettings(saved, path);
    QCOMPARE(ReadBytes(path), QByteArray("/home/a/keys/\r\n/srv/enc/\r\n\r\n"));
    QCOMPARE(quillock::LoadSettings(path), saved);
    qunsetenv("XDG_CONFIG_HOME");
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
