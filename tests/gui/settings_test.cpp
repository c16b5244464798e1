// The settings file: its bytes, the line rule, the folder rule, where the file lives and what it
// may be.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <tuple>
#include <vector>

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

// Runs the settings functions against real files in temporary folders and checks the folders that
// come back and the exact bytes left on disk. A typical test puts bytes at a path, calls a load, a
// default creation or a save, then compares. Loads and saves are checked against fixed bytes as
// well as against each other, so a mistake made alike in both directions still shows. Further
// tests cover the choice of the file's place and of the working folder, and names at which
// something other than a regular file stands.
Q_DECLARE_METATYPE(RememberedFolders)

namespace {

// Builds the expected file by plain joining. It applies neither the length limit nor the ban on
// line ends and NUL, so it suits only folders that a save would remember.
QByteArray EncodedLines(const RememberedFolders& folders) {
    return folders.KeyFileFolder.toUtf8() + "\r\n" + folders.EncryptedFileFolder.toUtf8() + "\r\n" +
           folders.DecryptedFileFolder.toUtf8() + "\r\n";
}

// The bytes this process has read through read(2) and its kin so far.
qint64 BytesReadSoFar() {
    // The text read here is itself counted by the kernel, so the difference between two calls
    // includes a little of this function's own reading.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        // If both calls fail, their difference is -1 - (-1) = 0, which the caller's check for more
        // than zero turns into a test failure.
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: ")) {
            // "rchar: " is seven characters long, so "rchar: 5120" yields 5120.
            return line.mid(7).toLongLong();
        }
    }
    return -1;
}

// The bytes of a literal, NUL bytes inside it included.
template <std::size_t N>
QByteArray Bytes(const char (&literal)[N]) {
    // N counts the NUL that ends the literal, so it is taken off: "a\0b" has N = 4 and gives 3
    // bytes. Constructing from the pointer alone would stop at the first NUL and give 1.
    return QByteArray(literal, N - 1);
}

}  // namespace

// Qt Test calls the private slots in the order declared here, and a slot with a _data partner once
// for each row. They share one object, so a file left at Path() by one test or row is still there
// for the next; a test that depends on the starting contents must write or remove the file first.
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
    void installedCopyRule_data();
    void installedCopyRule();
    void foldersInAnyScriptComeBack();
    void loadAndSaveDrawTheLineAlike_data();
    void loadAndSaveDrawTheLineAlike();
    void oversizedFileIsReadOnlyAtItsStart();
    void linkToARegularFileHasThatFileRewritten();
    void onlyARegularFileIsReadOrReplaced_data();
    void onlyARegularFileIsReadOrReplaced();

  private:
    QTemporaryDir dir_;
    QString Path() const { return dir_.filePath(QStringLiteral("quillock_gui.ini")); }
};

// The rows pin down how bytes become three folders, in the order key, encrypted, decrypted. LF or
// NUL ends a line, CR is dropped wherever it stands, and lines that are missing give empty
// folders. The column names must match those fetched in the test.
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
    // Bytes() is needed here: a QByteArray made from the bare literal would end after
    // "/home/a/keys/", and the row would no longer test the NUL.
    QTest::newRow("NUL inside line 1 starts line 2")
        << Bytes("/home/a/keys/\0/srv/enc/\r\n/tmp/dec/\r\n") << RememberedFolders{k, e, d};
    QTest::newRow("five lines, three used")
        << QByteArray("/home/a/keys/\r\n/srv/enc/\r\n/tmp/dec/\r\n/four/\r\n/five/\r\n")
        << RememberedFolders{k, e, d};
    QTest::newRow("empty file") << QByteArray() << RememberedFolders{};
    // E4 followed by FF is not valid UTF-8, so each byte of the line becomes the character of the
    // same number: U+00E4 and U+00FF.
    QTest::newRow("a line that is not UTF-8 is Latin-1, one character a byte")
        << QByteArray("/home/\xe4\xff/\r\n")
        << RememberedFolders{QStringLiteral("/home/äÿ/"), {}, {}};
    QTest::newRow("UTF-8 and Latin-1 lines side by side")
        << QByteArray("/home/a/\xd0\x94\xd0\xbe\xd0\xba/\r\n/srv/caf\xe9/\r\n/tmp/caf\xc3\xa9/\r\n")
        << RememberedFolders{QStringLiteral("/home/a/Док/"), QStringLiteral("/srv/café/"),
                             QStringLiteral("/tmp/café/")};
    // Exactly at the limit. In the file a CR follows, so a length check made before the CR is
    // dropped would wrongly refuse this folder.
    const QByteArray longest(quillock::kLongestFolderBytes, 'a');
    QTest::newRow("the longest folder, its CR not counted")
        << QByteArray("/k/\r\n" + longest + "\r\n/d/\r\n")
        << RememberedFolders{QStringLiteral("/k/"), QString::fromLatin1(longest),
                             QStringLiteral("/d/")};
    QTest::newRow("a longer folder is none and ends the reading")
        << QByteArray("/k/\r\n" + longest + "a\r\n/d/\r\n")
        << RememberedFolders{QStringLiteral("/k/"), {}, {}};
    // CR bytes count towards the bytes read, not towards the folder: a line they stretch past the
    // longest file a save writes is cut there, and is no folder rather than a cut one.
    QTest::newRow("a line not ended within the bytes read is none")
        << QByteArray("/k/\r\n/e" + QByteArray(quillock::kMaxSettingsBytes, '\r') + "x/\n/d/\n")
        << RememberedFolders{QStringLiteral("/k/"), {}, {}};
}

// Each row overwrites the same file, so no row depends on the one before it.
void SettingsTest::loadReadsByTheLineRule() {
    QFETCH(QByteArray, bytes);
    QFETCH(RememberedFolders, expected);
    QVERIFY(WriteBytes(Path(), bytes));
    QCOMPARE(quillock::LoadSettings(Path()), expected);
    QCOMPARE(ReadBytes(Path()), bytes);  // loading never rewrites an existing file
}

void SettingsTest::missingFileGetsTheSixByteDefault() {
    // The rows of the test before leave a file at this path; without removing it the load would
    // return that file's folders.
    QFile::remove(Path());
    QCOMPARE(quillock::LoadSettings(Path()), RememberedFolders{});
    QVERIFY(!QFileInfo::exists(Path()));  // loading alone writes nothing
    quillock::CreateDefaultSettingsFile(Path());
    // Three empty lines of CR LF, 3 x 2 = 6 bytes, which load as three empty folders just as a
    // missing file does.
    QCOMPARE(ReadBytes(Path()), QByteArray("\r\n\r\n\r\n"));
    QCOMPARE(quillock::LoadSettings(Path()), RememberedFolders{});

    // An existing file is left as it is.
    QVERIFY(WriteBytes(Path(), "/k/\r\n"));
    quillock::CreateDefaultSettingsFile(Path());
    // The five bytes stay five: a short file is not filled up to three lines.
    QCOMPARE(ReadBytes(Path()), QByteArray("/k/\r\n"));
}

void SettingsTest::folderOfThatNameIsNeitherReadNorReplaced() {
    // A temporary folder of its own, because a directory left at Path() would keep later tests
    // from writing their file there.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quillock_gui.ini"));
    QVERIFY(QDir().mkdir(path));
    quillock::CreateDefaultSettingsFile(path);
    QCOMPARE(quillock::LoadSettings(path), RememberedFolders{});
    quillock::SaveSettings({QStringLiteral("/k/"), {}, {}}, path);
    QVERIFY(QFileInfo(path).isDir());
    // The listing must hold this one name, which also shows that the save left no temporary file
    // beside it.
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
    // The characters take two bytes each in the first two folders, the slashes aside, and three in
    // the last (U+263A is E2 98 BA). The last folder has no slash at its end and none is added.
    QTest::newRow("UTF-8") << RememberedFolders{QStringLiteral("/ä/"),
                                                QStringLiteral("/Документы/"),
                                                QString(QChar(0x263A))}
                           << QByteArray(
                                  "/\xc3\xa4/\r\n/\xd0\x94\xd0\xbe\xd0\xba\xd1\x83\xd0\xbc"
                                  "\xd0\xb5\xd0\xbd\xd1\x82\xd1\x8b/\r\n\xe2\x98\xba\r\n");
    // Folders the line rule could not give back are not remembered.
    QTest::newRow("line ends and NUL inside a folder")
        << RememberedFolders{QStringLiteral("/a\nb/"), QStringLiteral("/a\rb/"),
                             QStringLiteral("/a") + QChar(0) + QStringLiteral("b/")}
        << QByteArray("\r\n\r\n\r\n");
    QTest::newRow("a folder longer than the longest")
        << RememberedFolders{QString(quillock::kLongestFolderBytes + 1, u'a'),
                             QString(quillock::kLongestFolderBytes, u'b'),
                             {}}
        << QByteArray("\r\n" + QByteArray(quillock::kLongestFolderBytes, 'b') + "\r\n\r\n");
}

void SettingsTest::saveWritesThreeLinesWithCrLf() {
    QFETCH(RememberedFolders, folders);
    QFETCH(QByteArray, bytes);
    // For the short rows, a save that wrote over the start of the file without cutting it would
    // leave a tail of this text behind, and the comparison of bytes would fail.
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
    // The path could exist only if a call had replaced the blocking file by a folder. Beyond that,
    // the test shows that creating, loading and saving all return normally when the place cannot
    // be used.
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
    // The current folder belongs to the whole process. It is put back before the temporary folder
    // is deleted, or later relative paths would start from a folder that is gone.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // A relative answer would point to another file as soon as the current folder changed.
    QCOMPARE(quillock::SettingsLocation(QStringLiteral(".")),
             dir.filePath(QStringLiteral("quillock_gui.ini")));  // always absolute
    QDir::setCurrent(before);
}

// The folder is everything up to and including the last slash, and empty where there is no slash.
// The text alone decides: none of these paths has to exist.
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
    // The last slash is the one after "home", which gives "/home/". Taking the backslash for a
    // separator would give "/home/a\b\" instead.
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
// An installed copy keeps its file in the user's configuration folder and works in the home
// folder; a save there is read back by the next start.
void SettingsTest::installedCopyUsesTheConfigurationFolder() {
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    // Both variables are pointed into the temporary folder before the first call, so that the
    // files below are made there and not in the configuration of whoever runs the tests.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    // Two ways to count as installed: "/usr/bin" does so by its place, even for root who may write
    // there, and the missing folder does so because nothing can be written into it.
    for (const QString& installed :
         {QStringLiteral("/usr/bin"), home.filePath(QStringLiteral("no such folder"))}) {
        QCOMPARE(quillock::SettingsLocation(installed),
                 config + QStringLiteral("/quillock/quillock_gui.ini"));
        QCOMPARE(quillock::WorkingFolder(installed), home.path());
    }
    const QString path = quillock::SettingsLocation(QStringLiteral("/usr/bin"));
    // The test itself never makes the folder "config" or "quillock" inside it; the file can appear
    // only if they are made on the way.
    quillock::CreateDefaultSettingsFile(path);
    QCOMPARE(ReadBytes(path), QByteArray("\r\n\r\n\r\n"));
    const RememberedFolders saved{QStringLiteral("/home/a/keys/"), QStringLiteral("/srv/enc/"), {}};
    quillock::SaveSettings(saved, path);
    QCOMPARE(ReadBytes(path), QByteArray("/home/a/keys/\r\n/srv/enc/\r\n\r\n"));
    QCOMPARE(quillock::LoadSettings(path), saved);
    qunsetenv("XDG_CONFIG_HOME");
}

void SettingsTest::installedCopyRule_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("installed");
    // Each case is folder, writable, expected answer. A folder at or below /usr or /opt is
    // installed even if writable; elsewhere only a folder that cannot be written is. The match is
    // on whole path parts from the root: "/usrlocal/bin" and "/optional/bin" begin with the same
    // letters and "/home/a/usr/bin" contains the part further down, yet none of them counts.
    const std::vector<std::tuple<const char*, bool, bool>> cases{
        {"/usr/bin", true, true},          {"/usr/local/bin", true, true},
        {"/opt/quillock/bin", true, true}, {"/usr", true, true},
        {"/usr/lib/../bin/", true, true},  {"/home/a/quillock/build/bin", true, false},
        {"/home/a/bin", false, true},      {"/usrlocal/bin", true, false},
        {"/optional/bin", true, false},    {"/home/a/usr/bin", true, false},
    };
    for (const auto& [folder, writable, installed] : cases) {
        QTest::addRow("%s %s", folder, writable ? "writable" : "read-only")
            << QString::fromLatin1(folder) << writable << installed;
    }
}

void SettingsTest::installedCopyRule() {
    QFETCH(QString, folder);
    QFETCH(bool, writable);
    QFETCH(bool, installed);
    // Whether the folder is writable is passed in, so the rule is tested without touching the disk
    // and gives the same answers for root.
    QCOMPARE(quillock::IsInstalledCopy(folder, writable), installed);
}

// The folder emoji lies outside the 16-bit range: two QChars in memory, four bytes in UTF-8.
// Converting one QChar at a time would break it.
void SettingsTest::foldersInAnyScriptComeBack() {
    const RememberedFolders folders{QStringLiteral("/home/a/Документы/"),
                                    QStringLiteral("/home/a/Ünterlagen café/"),
                                    QStringLiteral("/home/a/書類 📁/")};
    quillock::SaveSettings(folders, Path());
    QCOMPARE(ReadBytes(Path()), EncodedLines(folders));
    QCOMPARE(quillock::LoadSettings(Path()), folders);

    // A file of an earlier version, one byte per character, reads as it did and is saved as UTF-8.
    QVERIFY(WriteBytes(Path(), "/home/a/caf\xe9/\r\n/srv/\xc4rger/\r\n\r\n"));
    // E9 before a slash and C4 before "r" are not valid UTF-8, so both lines are read as Latin-1.
    const RememberedFolders legacy = quillock::LoadSettings(Path());
    QCOMPARE(legacy, (RememberedFolders{
                         QStringLiteral("/home/a/café/"), QStringLiteral("/srv/Ärger/"), {}}));
    // The save turns E9 into C3 A9 and C4 into C3 84, so from the next load on these lines are
    // read as UTF-8 and give the same folders.
    quillock::SaveSettings(legacy, Path());
    QCOMPARE(ReadBytes(Path()), QByteArray("/home/a/caf\xc3\xa9/\r\n/srv/\xc3\x84rger/\r\n\r\n"));
}

// Around the longest folder, whatever the line ends and however many bytes a character takes: a
// folder that loads is saved again, one that saves loads back, and one past the limit does neither.
void SettingsTest::loadAndSaveDrawTheLineAlike_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("fits");
    // The limit counts bytes of UTF-8, not characters.
    const qsizetype limit = quillock::kLongestFolderBytes;
    const QString e_acute(QChar(0xe9));  // two bytes of UTF-8
    QTest::newRow("one byte short") << QString(limit - 1, u'a') << true;
    QTest::newRow("the longest") << QString(limit, u'a') << true;
    QTest::newRow("one byte over") << QString(limit + 1, u'a') << false;
    // (limit - 4) + 2 + 2 bytes is exactly the limit, though the folder has only limit - 2
    // characters.
    QTest::newRow("the longest, ending in two-byte characters")
        << QString(limit - 4, u'a') + e_acute + e_acute << true;
    // limit - 1 + 2 is one byte over, although the folder has exactly limit characters: a check of
    // QString's length would let it through.
    QTest::newRow("one byte over through a two-byte character")
        << QString(limit - 1, u'a') + e_acute << false;
}

void SettingsTest::loadAndSaveDrawTheLineAlike() {
    QFETCH(QString, folder);
    QFETCH(bool, fits);
    // A folder that does not fit comes back empty, never shortened, since a cut path would name a
    // different folder.
    const RememberedFolders expected{fits ? folder : QString(), {}, {}};
    for (const char* end : {"\n", "\r\n"}) {
        QVERIFY(WriteBytes(Path(), folder.toUtf8() + end + "\r\n\r\n"));
        QCOMPARE(quillock::LoadSettings(Path()), expected);
    }
    quillock::SaveSettings({folder, {}, {}}, Path());
    QCOMPARE(quillock::LoadSettings(Path()), expected);
    // Loading and saving again must change nothing, neither for a folder that fits nor for the
    // empty one that took the place of one that does not.
    quillock::SaveSettings(quillock::LoadSettings(Path()), Path());
    QCOMPARE(quillock::LoadSettings(Path()), expected);
}

// A file far larger than three lines is not read whole: loading reads a few kilobytes of a
// 256 MiB file (counted by the kernel, /proc/self/io).
void SettingsTest::oversizedFileIsReadOnlyAtItsStart() {
    QVERIFY(WriteBytes(Path(), "/k/\r\n/e/\r\n/d/\r\n"));
    QFile file(Path());
    QVERIFY(file.resize(qint64{256} << 20));  // sparse: no disk space taken
    const qint64 read_before = BytesReadSoFar();
    QCOMPARE(
        quillock::LoadSettings(Path()),
        (RememberedFolders{QStringLiteral("/k/"), QStringLiteral("/e/"), QStringLiteral("/d/")}));
    const qint64 read = BytesReadSoFar() - read_before;
    // The lower bound catches a failed reading of the counter, which gives 0; the upper one, 65536
    // bytes, is far below the 268435456 of the file.
    QVERIFY2(read > 0 && read < 64 * 1024, qPrintable(QString::number(read)));
    // Cuts the file back so that later tests do not find 256 MiB at Path().
    QVERIFY(file.resize(0));
}

void SettingsTest::linkToARegularFileHasThatFileRewritten() {
    const QString real = dir_.filePath(QStringLiteral("real.ini"));
    QVERIFY(WriteBytes(real, "/old/\r\n"));
    // Making a link fails where the name is already taken.
    QFile::remove(Path());
    QVERIFY(QFile::link(real, Path()));
    QCOMPARE(quillock::LoadSettings(Path()).KeyFileFolder, QStringLiteral("/old/"));
    quillock::SaveSettings({QStringLiteral("/new/"), {}, {}}, Path());
    // The link must still be a link. A save that renamed a new file over this name would replace
    // it and leave the old folder in real.ini.
    QCOMPARE(QFileInfo(Path()).symLinkTarget(), real);
    QCOMPARE(ReadBytes(real), QByteArray("/new/\r\n\r\n\r\n"));
    // This removes the link, not real.ini, so later saves to Path() do not go through to that
    // file.
    QFile::remove(Path());
}

// A folder, a FIFO, a device or a dangling link at the settings file's name, directly or behind a
// link: nothing is read, created or replaced.
void SettingsTest::onlyARegularFileIsReadOrReplaced_data() {
    // Four kinds, each directly and behind a link, less the one skipped below, make seven rows.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("behindALink");
    for (const char* kind : {"folder", "FIFO", "device", "nothing"}) {
        for (const bool link : {false, true}) {
            if (QLatin1String(kind) == QLatin1String("nothing") && !link) {
                continue;  // nothing at all gets the default file
            }
            const QByteArray row = QByteArray(kind) + (link ? " behind a link" : "");
            QTest::newRow(row.constData()) << QString::fromLatin1(kind) << link;
        }
    }
}

void SettingsTest::onlyARegularFileIsReadOrReplaced() {
    QFETCH(QString, kind);
    QFETCH(bool, behindALink);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("quillock_gui.ini"));
    // The odd thing is made at the target: the settings name itself, or a second name that the
    // settings name links to. For "nothing" no branch below makes anything, which leaves a
    // dangling link.
    const QString target = behindALink ? dir.filePath(QStringLiteral("target")) : name;
    const QByteArray target_bytes = QFile::encodeName(target);
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(target));
    } else if (kind == QLatin1String("FIFO")) {
        // Opening a FIFO for reading normally waits for a writer, so a load that opened first and
        // checked the kind afterwards could hang here.
        QCOMPARE(::mkfifo(target_bytes.constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        // A node of our own, like /dev/null; only root may make one.
        if (::mknod(target_bytes.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
            QSKIP("cannot make a device node here");
        }
    }
    if (behindALink) {
        QVERIFY(QFile::link(target, name));
    }
    // Without QDir::System, Qt leaves FIFOs, devices and dangling links out of the listing, and
    // the comparison would miss them.
    const auto entries = [&dir] {
        return QDir(dir.path())
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    };
    const QFileInfoList before = entries();
    struct stat target_before {};
    // lstat does not follow links, so this describes the target itself. It is false only in the
    // "nothing" row.
    const bool target_exists = ::lstat(target_bytes.constData(), &target_before) == 0;

    quillock::CreateDefaultSettingsFile(name);
    QCOMPARE(quillock::LoadSettings(name), RememberedFolders{});
    quillock::SaveSettings({QStringLiteral("/k/"), {}, {}}, name);

    QCOMPARE(entries(), before);
    QCOMPARE(QFileInfo(name).isSymLink(), behindALink);
    struct stat target_after {};
    // In the "nothing" row the target must still be missing: a save through the dangling link
    // would have created it.
    QCOMPARE(::lstat(target_bytes.constData(), &target_after) == 0, target_exists);
    if (target_exists) {
        // The same inode and mode mean that the thing was not swapped for a new file; the mode
        // holds the kind as well as the permissions.
        QCOMPARE(target_after.st_ino, target_before.st_ino);
        QCOMPARE(target_after.st_mode, target_before.st_mode);
    }
}

// These tests need no window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
