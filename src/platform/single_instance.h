#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include <sys/types.h>

class QFileSystemWatcher;
class QLocalServer;
class QLockFile;
class QTimer;

namespace platform {

// One running program per session. The first process to claim the session becomes the
// instance and hears the requests of later ones; a later process hands its request over
// and ends. The instance is met over both channels a session may offer, since a start
// before the session bus, over ssh -X or in a terminal with a stale bus address sees only
// one of them: the session bus (the well-known name app.wendrel.MapleHunt), and a local
// socket in the user's runtime directory ($XDG_RUNTIME_DIR). A later start asks on both.
// The instance serves the socket for as long as it runs (listening again when the socket
// goes), and takes the name again when a bus appears or comes back: at once where the
// change shows in a directory it watches, otherwise at its next look.
// Both go away with the process that held them, so a crashed instance never blocks the
// next start: the bus drops the name itself, and a socket nobody answers on is replaced.
// Where neither channel can be set up, the program runs alone and warning() says why.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Request { Show, Toggle, Quit };
    enum class Outcome {
        First, // this process is now the instance
        HandedOver, // a running instance took the request
        NotRunning, // no instance runs (handOver only)
        Failed, // neither: error() says why
    };

    // The D-Bus name, object path and interface of the instance.
    static const QString serviceName;
    // Clients served on the socket at once; more are closed as they come. A request
    // takes a few milliseconds, so only a flood fills these.
    static constexpr int clientLimit = 8;

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the instance unless one runs already; then hands `request` to it.
    Outcome claim(Request request);
    // Hands `request` to the running instance, if any, without ever becoming one.
    Outcome handOver(Request request);
    QString error() const { return error_; }
    // After claim() made this process the instance: what could not be set up for later
    // starts to find it, as one line for the log, or empty.
    QString warning() const { return warnings_.join(QStringLiteral("; ")); }
    // How the instances of this session meet: "D-Bus", the socket's path, or both.
    QString channel() const;

    // The words of the requests on the socket and over the bus.
    static QString word(Request request);

signals:
    // A later process asked this instance for `request`.
    void requested(SingleInstance::Request request);

private:
    struct SocketFile {
        dev_t device = 0;
        ino_t inode = 0;
    };

    // Finds the runtime directory and the bus address; notes what is missing.
    void findChannels();
    // The steps of claim(): the lock beside the socket (when it cannot be used, `socket`
    // goes false; Failed when another instance keeps it), asking a running instance, and
    // becoming the instance on every channel there is.
    std::optional<Outcome> lockSocket(std::unique_ptr<QLockFile> &lock, bool &socket);
    static bool takeLock(QLockFile &lock);
    std::optional<Outcome> askRunningInstance(Request request, bool socket);
    Outcome becomeInstance(Request request, bool socket);
    bool connectBus();
    void dropBus();
    Outcome askOverBus(Request request);
    bool takeBusName();
    Outcome sendOverSocket(Request request);
    bool listen();
    bool serving() const;
    void answerSocket();
    // Serves the socket again when it went, and takes the bus name again when it can.
    void keepChannels();
    // Looks after the channels whenever the directories that hold their files change.
    void watchChannelDirectories();
    bool channelsInPlace() const;
    // The next look: soon while a channel is missing, seldom while both are in place.
    void scheduleKeeping();

    QString error_;
    QStringList warnings_;
    QString runtime_;
    QString socketPath_;
    QString busAddress_;
    bool busConnected_ = false;
    bool onBus_ = false;
    std::unique_ptr<QLocalServer> server_;
    SocketFile served_;
    int clients_ = 0;
    std::unique_ptr<QObject> busObject_;
    QTimer *keeper_ = nullptr;
    QFileSystemWatcher *directoryWatch_ = nullptr;
};

} // namespace platform
