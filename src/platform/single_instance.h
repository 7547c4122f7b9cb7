#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running program per session. The first process to claim the session becomes the
// instance and hears the requests of later ones; a later process hands its request over
// and ends. Over the session bus (the well-known name app.wendrel.MapleHunt) where one
// runs, else over a local socket in the user's runtime directory ($XDG_RUNTIME_DIR).
// Both go away with the process that held them, so a crashed instance never blocks the
// next start: the bus drops the name itself, and a socket nobody answers on is replaced.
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

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the instance unless one runs already; then hands `request` to it.
    Outcome claim(Request request);
    // Hands `request` to the running instance, if any, without ever becoming one.
    Outcome handOver(Request request);
    QString error() const { return error_; }
    // How the instances of this session meet: "D-Bus" or the socket's path.
    QString channel() const;

    // The words of the requests on the socket and over the bus.
    static QString word(Request request);

signals:
    // A later process asked this instance for `request`.
    void requested(SingleInstance::Request request);

private:
    Outcome claimBus(Request request, bool becomeFirst);
    Outcome claimSocket(Request request, bool becomeFirst);
    Outcome sendOverSocket(Request request);
    void answerSocket();

    bool busAvailable() const;

    QString error_;
    bool onBus_ = false;
    QString socketPath_;
    std::unique_ptr<QLocalServer> server_;
    std::unique_ptr<QObject> busObject_;
};
