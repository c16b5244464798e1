/*
 * Lets a later start pass its command line to the window already open. ClaimInstance takes the
 * lock, offers the request through HandTo and, if nobody takes it, starts listening itself. On the
 * serving side Accept checks who connected, Read collects bytes until Unframe yields a request,
 * and a timer gathers requests into one handedOver signal. OpenHandedOver parses and joins such a
 * batch for the window. The serving side answers from its event loop, so a client gets its reply
 * only while that loop runs.
 */
#include "instance.h"

#include <memory>
#include <optional>

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

#include "actions.h"
#include "command_line.h"
#include "platform/instance.h"
#include "texts.h"

namespace quillock {
namespace {

// A hand-over is one frame: its length (4 bytes, big-endian), then the arguments and the start
// folder as a QDataStream writes them. The server answers one byte once it has taken it.
constexpr qsizetype kLongestFrame = 1 << 20;
constexpr char kTaken = 'k';
// Limits each wait by itself, not their sum: the lock, the connection, the write and the reply,
// and on the server a connection's whole life.
constexpr int kWaitMs = 3000;
// Fixed so that two starts running with different Qt releases still read each other's frames.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

QByteArray Frame(const HandOver& request) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << request.arguments << request.start_folder;
    QByteArray frame;
    QDataStream head(&frame, QIODevice::WriteOnly);
    // A body of 40 bytes gets the head 00 00 00 28, 44 bytes in all. The head needs no stream
    // version, as a quint32 is written alike in each.
    head << static_cast<quint32>(body.size());
    return frame + body;
}

// The hand-over in `bytes` once they hold a whole frame; nothing while they do not. `broken` is
// set for bytes that are no frame.
std::optional<HandOver> Unframe(const QByteArray& bytes, bool& broken) {
    if (bytes.size() < 4) {
        return std::nullopt;
    }
    QDataStream head(bytes);
    quint32 length = 0;
    head >> length;
    // Refused on the head alone, without waiting for the body; exactly 1048576 bytes still pass.
    if (length > kLongestFrame) {
        broken = true;
        return std::nullopt;
    }
    if (bytes.size() < 4 + static_cast<qsizetype>(length)) {
        return std::nullopt;
    }
    QDataStream in(bytes.mid(4, length));
    in.setVersion(kStreamVersion);
    HandOver request;
    in >> request.arguments >> request.start_folder;
    // Surplus bytes break the frame too, since a connection carries one request: with a length of
    // 40, 43 bytes wait for more, 44 are read and 45 are refused.
    broken = in.status() != QDataStream::Ok || bytes.size() != 4 + static_cast<qsizetype>(length);
    return broken ? std::nullopt : std::optional<HandOver>(request);
}

// Hands `request` to the server `name`: true once it has said it took it.
bool HandTo(const QString& name, const HandOver& request) {
    QLocalSocket socket;
    socket.connectToServer(name);
    // The client checks the server's account as well, before its arguments leave this process.
    if (!socket.waitForConnected(kWaitMs) || !platform::PeerIsThisUser(socket.socketDescriptor())) {
        return false;
    }
    // Comes before the write, so it has run by the time the server can act on the request.
    platform::LetOthersTakeForeground();
    socket.write(Frame(request));
    if (!socket.waitForBytesWritten(kWaitMs)) {
        return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(kWaitMs)) {
            return false;
        }
    }
    return socket.read(1) == QByteArray(1, kTaken);
}

}  // namespace

InstanceServer::InstanceServer(QLocalServer::SocketOptions access) {
    // Socket options have to be set before listen() to take effect.
    server_.setSocketOptions(access);
    gather_.setSingleShot(true);
    gather_.setInterval(kGatherMs);
    connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::Accept);
    connect(&gather_, &QTimer::timeout, this, [this] {
        std::vector<HandOver> requests;
        // Empties `pending_` before the signal, so a request that arrives while a slot runs
        // belongs to the next batch.
        requests.swap(pending_);
        emit handedOver(requests);
    });
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::Listen(const QString& name) {
    return server_.listen(name);
}

void InstanceServer::Accept() {
    // Takes all waiting connections, as several may be queued by the time this runs.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        // Connected ahead of the check, so that an aborted socket is deleted as well.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!platform::PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();  // another account: not a byte is read
            continue;
        }
        // A frame may arrive in pieces; the lambda keeps this buffer alive between the calls to
        // Read.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, received] { Read(*socket, *received); });
        // Ends a connection that never completes its frame. With the socket as context, the timer
        // lapses if the socket is deleted sooner.
        QTimer::singleShot(kWaitMs, socket, [socket] { socket->abort(); });
    }
}

void InstanceServer::Read(QLocalSocket& socket, QByteArray& received) {
    received += socket.readAll();
    bool broken = false;
    const std::optional<HandOver> request = Unframe(received, broken);
    if (broken) {
        socket.abort();
        return;
    }
    if (!request) {
        return;  // more to come
    }
    // Stored before the answer goes out, so the client hears "taken" only for a request that is
    // kept.
    pending_.push_back(*request);
    socket.write(QByteArray(1, kTaken));
    // Unlike abort(), this lets the answer byte be sent before closing.
    socket.disconnectFromServer();
    // Restarts a running timer: hand-overs at 0, 0.6 and 1.2 seconds come out together at about
    // 2.2.
    gather_.start();  // from now on, or from the latest one: a moment for more to join
}

InstancePlaceNames SessionInstancePlace() {
    const QString base_name = texts::kAppTitle;
    const platform::InstancePlace place =
        platform::SessionInstancePlace(base_name.toUtf8().toStdString());
    if (place.folder.empty()) {
        return {};
    }
    const QString folder = QString::fromStdString(place.folder);
    return {QDir(folder).filePath(base_name + QStringLiteral(".lock")),
            QString::fromStdString(place.name)};
}

InstanceClaim ClaimInstance(const HandOver& mine) {
    const InstancePlaceNames place = SessionInstancePlace();
    if (place.server_name.isEmpty()) {
        // Neither handed over nor serving: this start just opens its own window.
        return {};
    }
    QLockFile lock(place.lock_path);
    // Held until the function returns, over both the offer and the listen, so a racing start waits
    // and then finds the first one's server.
    if (!lock.tryLock(kWaitMs)) {
        return {};
    }
    if (HandTo(place.server_name, mine)) {
        return {true, nullptr};
    }
    // Nobody answered while we hold the lock: a socket left there is a dead server's.
    QLocalServer::removeServer(place.server_name);
    auto server = std::make_unique<InstanceServer>();
    // A failed listen leaves `server` null, and the window opens without serving.
    if (!server->Listen(place.server_name)) {
        server.reset();
    }
    return {false, std::move(server)};
}

void OpenHandedOver(Actions& actions, QWidget* window, const std::vector<HandOver>& requests) {
    std::vector<StartRequest> joined;
    for (const HandOver& handed : requests) {
        CommandLine line = ParseCommandLine(handed.arguments, handed.start_folder);
        if (!line.error.isEmpty()) {
            continue;
        }
        StartRequest& request = line.request;
        // Compares with the latest entry only, which keeps arrival order: Encrypt a, Encrypt b,
        // Decrypt c, Encrypt d with equal keys become three requests, the first holding a and b.
        if (!joined.empty() && joined.back().tab == request.tab &&
            joined.back().key_file == request.key_file) {
            joined.back().files += request.files;
        } else {
            joined.push_back(std::move(request));
        }
    }
    for (const StartRequest& request : joined) {
        actions.OpenAsRequested(request);
    }
    // Runs even if no request parsed, so the later start still brings the window up.
    BringToFront(window);
}

void BringToFront(QWidget* window) {
    window->show();
    // Clears just the minimised flag, so a maximised window stays maximised.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

}  // namespace quillock
