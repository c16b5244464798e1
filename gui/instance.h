// One window per desktop session. The first start serves a local socket whose name is scoped to
// the user and the session (platform/instance.h) and which only the user can open; a later start
// hands it its command line and start folder, waits for the word that it was taken, and ends. A
// lock file settles which of two racing starts serves. Where the session has no private place,
// or the hand-over fails, a start opens its own window as before.
#pragma once

#include <memory>
#include <vector>

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QLocalSocket;
class QWidget;

namespace quillock {

// What a start hands over: its arguments (the program's name first) and the folder it was
// started in, against which relative names resolve.
struct HandOver {
    QStringList arguments;
    QString start_folder;

    friend bool operator==(const HandOver&, const HandOver&) = default;
};

// The serving start's end: takes hand-overs from this user only, gathers those that arrive close
// together, and hands them on in arrival order once none has come for a moment.
class InstanceServer : public QObject {
    Q_OBJECT
  public:
    // How long the server waits after a hand-over for more to join it.
    static constexpr int kGatherMs = 1000;

    explicit InstanceServer(QLocalServer::SocketOptions access = QLocalServer::UserAccessOption);
    ~InstanceServer() override;
    bool Listen(const QString& name);

  signals:
    void handedOver(const std::vector<quillock::HandOver>& requests);

  private:
    void Accept();
    void Read(QLocalSocket& socket, QByteArray& received);

    QLocalServer server_;
    QTimer gather_;
    std::vector<HandOver> pending_;
};

// How this start goes on: it handed its request over and is to end with status 0; or it opens its
// window, serving the session when `server` is set.
struct InstanceClaim {
    bool handed_over = false;
    std::unique_ptr<InstanceServer> server;
};

// Hands `mine` to the session's running window, or becomes it.
InstanceClaim ClaimInstance(const HandOver& mine);

// The session's meeting point: the lock file's path and the server's name; both empty when the
// session has none.
struct InstancePlaceNames {
    QString lock_path;
    QString server_name;
};
InstancePlaceNames SessionInstancePlace();

class Actions;
// Opens the requests as the command lines of their starts would (ParseCommandLine, then
// Actions::OpenAsRequested; a command line that does not parse is passed over), requests in a row
// for the same tab and key file joined into one with all their files, then brings `window` to the
// front.
void OpenHandedOver(Actions& actions, QWidget* window, const std::vector<HandOver>& requests);

// Brings `window` to the front: shown, not minimised, raised and active.
void BringToFront(QWidget* window);

}  // namespace quillock
