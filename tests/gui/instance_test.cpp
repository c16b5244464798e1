// One window per session: later starts of the real window program hand their command lines to the
// window that runs and end; two racing starts leave one window; another account is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "harness.h"
#include "instance.h"

Q_DECLARE_METATYPE(QLocalServer::SocketOptions)

namespace {

const QString kGui = QStringLiteral(QUILLOCK_GUI);

// A start of the real window program, offscreen, in `folder`.
std::unique_ptr<QProcess> StartGui(const QString& folder, const QStringList& arguments) {
    auto program = std::make_unique<QProcess>();
    program->setWorkingDirectory(folder);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(kGui, arguments);
    return program;
}

// Connects to the socket `path` as the account `uid` and hands over an empty request; the client
// ends with status 0 when the server said it took it.
std::unique_ptr<QProcess> HandOverAs(uid_t uid, const QString& path) {
    const QString client = QStringLiteral(
        "import socket, struct, sys\n"
        "s = socket.socket(socket.AF_UNIX)\n"
        "try:\n"
        "    s.connect(sys.argv[1])\n"
        "    body = struct.pack('>II', 0, 0xffffffff)\n"
        "    s.sendall(struct.pack('>I', len(body)) + body)\n"
        "    taken = s.recv(1) == b'k'\n"
        "except OSError:\n"
        "    taken = False\n"
        "sys.exit(0 if taken else 3)\n");
    const QString id = QString::number(uid);
    auto run = std::make_unique<QProcess>();
    run->setProcessChannelMode(QProcess::ForwardedChannels);
    run->start(QStringLiteral("setpriv"), {"--reuid", id, "--regid", id, "--clear-groups",
                                           "/usr/bin/python3", "-c", client, path});
    return run;
}

}  // namespace

class InstanceTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void laterStartsHandOverAndEnd();
    void racingStartsLeaveOneWindow();
    void onlyThisAccountIsHeard_data();
    void onlyThisAccountIsHeard();

  private:
    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<QTemporaryDir> work_;
};

void InstanceTest::init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(::chmod(runtime_->path().toLocal8Bit().constData(), 0700) == 0);
    qputenv("XDG_RUNTIME_DIR", runtime_->path().toLocal8Bit());
}

void InstanceTest::cleanup() {
    qunsetenv("XDG_RUNTIME_DIR");
    work_.reset();
    runtime_.reset();
}

// Three starts close together, with names relative to their folder: each ends with status 0,
// and the window gets them at once, resolved against that folder: the two for the Encrypt tab
// in its field together, the one for the Decrypt tab in that tab's.
void InstanceTest::laterStartsHandOverAndEnd() {
    for (const char* name : {"a.txt", "b.enc", "c.txt"}) {
        QVERIFY(quillock::test::WriteBytes(work_->filePath(QString::fromLatin1(name)), "x"));
    }
    quillock::test::Window w(work_->filePath(QStringLiteral("quillock_gui.ini")), kGui);
    quillock::InstanceClaim first = quillock::ClaimInstance({{kGui}, work_->path()});
    QVERIFY(!first.handed_over);
    QVERIFY(first.server);
    QSignalSpy handed(first.server.get(), &quillock::InstanceServer::handedOver);
    connect(first.server.get(), &quillock::InstanceServer::handedOver, this,
            [&w](const std::vector<quillock::HandOver>& requests) {
                quillock::OpenHandedOver(*w.actions, w.state.main_window.get(), requests);
            });

    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> starts;
    starts.push_back(StartGui(work_->path(), {QStringLiteral("a.txt")}));
    starts.push_back(
        StartGui(work_->path(), {QStringLiteral("--decrypt"), QStringLiteral("b.enc")}));
    starts.push_back(StartGui(work_->path(), {QStringLiteral("c.txt")}));
    // Waited for with the event loop running: this process serves them.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(starts.begin(), starts.end(),
                    [](const auto& start) { return start->state() == QProcess::NotRunning; }),
        10000);
    for (const auto& start : starts) {
        QCOMPARE(start->exitStatus(), QProcess::NormalExit);
        QCOMPARE(start->exitCode(), 0);
    }
    const qint64 ended_ms = clock.elapsed();
    QVERIFY(handed.wait(5000));
    qInfo("later starts ended after %lld ms; their files in the window after %lld ms", ended_ms,
          clock.elapsed());
    QCOMPARE(handed.size(), 1);
    const auto requests = handed.front().front().value<std::vector<quillock::HandOver>>();
    QCOMPARE(requests.size(), std::size_t{3});
    for (const quillock::HandOver& request : requests) {
        QCOMPARE(request.start_folder, work_->path());
    }
    QCOMPARE(w.state.decrypt->Inputs(), QStringList{work_->filePath(QStringLiteral("b.enc"))});
    QStringList encrypt = w.state.encrypt->Inputs();
    encrypt.sort();
    QCOMPARE(encrypt, (QStringList{work_->filePath(QStringLiteral("a.txt")),
                                   work_->filePath(QStringLiteral("c.txt"))}));
}

// Two starts at once with no window running: exactly one ends (having handed over), the other is
// the window.
void InstanceTest::racingStartsLeaveOneWindow() {
    const std::unique_ptr<QProcess> one = StartGui(work_->path(), {QStringLiteral("a.txt")});
    const std::unique_ptr<QProcess> two = StartGui(work_->path(), {QStringLiteral("b.txt")});
    QTRY_VERIFY_WITH_TIMEOUT(
        one->state() == QProcess::NotRunning || two->state() == QProcess::NotRunning, 10000);
    QTest::qWait(2 * quillock::InstanceServer::kGatherMs);
    QProcess* ended = one->state() == QProcess::NotRunning ? one.get() : two.get();
    QProcess* window = ended == one.get() ? two.get() : one.get();
    QCOMPARE(ended->exitCode(), 0);
    QCOMPARE(window->state(), QProcess::Running);
    window->kill();
    QVERIFY(window->waitForFinished(5000));
}

void InstanceTest::onlyThisAccountIsHeard_data() {
    QTest::addColumn<uid_t>("uid");
    QTest::addColumn<QLocalServer::SocketOptions>("access");
    QTest::addColumn<bool>("taken");
    const QLocalServer::SocketOptions user_only = QLocalServer::UserAccessOption;
    const QLocalServer::SocketOptions world = QLocalServer::WorldAccessOption;
    QTest::newRow("this account") << ::geteuid() << user_only << true;
    QTest::newRow("another account, refused by the socket's mode")
        << uid_t{2001} << user_only << false;
    QTest::newRow("another account, refused by its credentials on a socket open to all")
        << uid_t{2001} << world << false;
}

// The server hears this account only, even where the socket's mode would let another in.
void InstanceTest::onlyThisAccountIsHeard() {
    if (::geteuid() != 0) {
        QSKIP("needs root, to connect as another account (setpriv)");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        QSKIP("setpriv is not installed");
    }
    QFETCH(uid_t, uid);
    QFETCH(QLocalServer::SocketOptions, access);
    QFETCH(bool, taken);
    // A folder every account may enter, so that only the socket and the server decide.
    QVERIFY(::chmod(work_->path().toLocal8Bit().constData(), 0755) == 0);
    const QString path = work_->filePath(QStringLiteral("instance"));
    quillock::InstanceServer server(access);
    QVERIFY(server.Listen(path));
    QSignalSpy handed(&server, &quillock::InstanceServer::handedOver);
    const std::unique_ptr<QProcess> client = HandOverAs(uid, path);
    QTRY_VERIFY_WITH_TIMEOUT(client->state() == QProcess::NotRunning, 15000);
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), taken ? 0 : 3);
    QTest::qWait(quillock::InstanceServer::kGatherMs + 200);
    QCOMPARE(handed.size(), taken ? 1 : 0);
}

QTEST_MAIN(InstanceTest)
#include "instance_test.moc"
