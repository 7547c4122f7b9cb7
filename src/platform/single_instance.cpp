#include "single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

namespace {

constexpr int answerTimeoutMs = 5000;
constexpr int lockTimeoutMs = 5000;
// A request is one short word and a line feed; anything longer is not one.
constexpr qint64 longestLine = 32;

std::optional<SingleInstance::Request> requestOf(const QString &word)
{
    for (SingleInstance::Request request :
         {SingleInstance::Request::Show, SingleInstance::Request::Toggle, SingleInstance::Request::Quit}) {
        if (word == SingleInstance::word(request))
            return request;
    }
    return std::nullopt;
}

// The bus method of a request: its word with a capital, as D-Bus methods are named.
QString methodOf(SingleInstance::Request request)
{
    QString method = SingleInstance::word(request);
    method[0] = method[0].toUpper();
    return method;
}

} // namespace

// The object the instance shows on the bus at "/": one method per request, answered at
// once; the request itself runs on a later turn of the event loop, after the answer left.
class SingleInstanceBusObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.wendrel.MapleHunt")

public:
    explicit SingleInstanceBusObject(SingleInstance *owner)
        : owner_(owner)
    {
    }

public slots:
    Q_SCRIPTABLE void Show() { queue(SingleInstance::Request::Show); }
    Q_SCRIPTABLE void Toggle() { queue(SingleInstance::Request::Toggle); }
    Q_SCRIPTABLE void Quit() { queue(SingleInstance::Request::Quit); }

private:
    void queue(SingleInstance::Request request)
    {
        QMetaObject::invokeMethod(
            owner_, [owner = owner_, request] { emit owner->requested(request); }, Qt::QueuedConnection);
    }

    SingleInstance *owner_;
};

const QString SingleInstance::serviceName = QStringLiteral("app.wendrel.MapleHunt");

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    if (onBus_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QStringLiteral("/"));
        if (bus.isConnected() && bus.interface())
            bus.interface()->unregisterService(serviceName);
    }
    // Closing the server removes its socket file.
    server_.reset();
}

QString SingleInstance::word(Request request)
{
    switch (request) {
    case Request::Show:
        return QStringLiteral("show");
    case Request::Toggle:
        return QStringLiteral("toggle");
    case Request::Quit:
        return QStringLiteral("quit");
    }
    return {};
}

QString SingleInstance::channel() const
{
    return onBus_ ? QStringLiteral("D-Bus") : socketPath_;
}

bool SingleInstance::busAvailable() const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface();
}

SingleInstance::Outcome SingleInstance::claim(Request request)
{
    return busAvailable() ? claimBus(request, true) : claimSocket(request, true);
}

SingleInstance::Outcome SingleInstance::handOver(Request request)
{
    return busAvailable() ? claimBus(request, false) : claimSocket(request, false);
}

SingleInstance::Outcome SingleInstance::claimBus(Request request, bool becomeFirst)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Two tries: an instance that ends between our look and our call leaves the name free.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (becomeFirst) {
            auto object = std::make_unique<SingleInstanceBusObject>(this);
            if (!bus.registerObject(QStringLiteral("/"), object.get(), QDBusConnection::ExportScriptableSlots)) {
                error_ = QStringLiteral("cannot show the instance on the session bus: ") + bus.lastError().message();
                return Outcome::Failed;
            }
            const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply
                = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                   QDBusConnectionInterface::DontAllowReplacement);
            if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
                busObject_ = std::move(object);
                onBus_ = true;
                return Outcome::First;
            }
            bus.unregisterObject(QStringLiteral("/"));
            if (!reply.isValid()) {
                error_ = QStringLiteral("cannot take the name %1 on the session bus: %2")
                             .arg(serviceName, reply.error().message());
                return Outcome::Failed;
            }
        }

        const QDBusMessage call
            = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"), serviceName, methodOf(request));
        const QDBusMessage answer = bus.call(call, QDBus::Block, answerTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return Outcome::HandedOver;
        const QString name = answer.errorName();
        const bool nobody = name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
        if (!nobody) {
            error_ = QStringLiteral("the running instance did not answer on the session bus: ") + answer.errorMessage();
            return Outcome::Failed;
        }
        if (!becomeFirst)
            return Outcome::NotRunning;
    }
    error_ = QStringLiteral("the name %1 on the session bus came and went").arg(serviceName);
    return Outcome::Failed;
}

SingleInstance::Outcome SingleInstance::claimSocket(Request request, bool becomeFirst)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        error_
            = QStringLiteral("no session bus and no runtime directory ($XDG_RUNTIME_DIR) to meet other instances in");
        return Outcome::Failed;
    }
    socketPath_ = QDir(runtime).filePath(QStringLiteral("maple-hunt.socket"));

    // Looking for a running instance and taking its place are one step: two programs
    // starting at the same moment must not both find the place empty. A lock left by a
    // process that died is taken over (QLockFile checks whether its holder still runs).
    QLockFile lock(QDir(runtime).filePath(QStringLiteral("maple-hunt.lock")));
    if (!lock.tryLock(lockTimeoutMs)) {
        error_ = QStringLiteral("%1 stays locked by another maple-hunt").arg(lock.fileName());
        return Outcome::Failed;
    }

    const Outcome sent = sendOverSocket(request);
    if (sent != Outcome::NotRunning || !becomeFirst)
        return sent;

    // Nobody answers: whatever socket file is there was left by an instance that ended
    // without removing it.
    QLocalServer::removeServer(socketPath_);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath_)) {
        error_ = QStringLiteral("cannot listen on %1: %2").arg(socketPath_, server->errorString());
        return Outcome::Failed;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::answerSocket);
    server_ = std::move(server);
    return Outcome::First;
}

SingleInstance::Outcome SingleInstance::sendOverSocket(Request request)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(answerTimeoutMs)) {
        const QLocalSocket::LocalSocketError failure = socket.error();
        if (failure == QLocalSocket::ServerNotFoundError || failure == QLocalSocket::ConnectionRefusedError)
            return Outcome::NotRunning;
        error_ = QStringLiteral("cannot reach the running instance at %1: %2").arg(socketPath_, socket.errorString());
        return Outcome::Failed;
    }
    socket.write((word(request) + u'\n').toLatin1());
    socket.flush();
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(answerTimeoutMs)) {
            error_ = QStringLiteral("the running instance at %1 did not answer").arg(socketPath_);
            return Outcome::Failed;
        }
    }
    if (socket.readLine(longestLine).trimmed() != "ok") {
        error_ = QStringLiteral("the running instance at %1 refused the request").arg(socketPath_);
        return Outcome::Failed;
    }
    return Outcome::HandedOver;
}

void SingleInstance::answerSocket()
{
    while (QLocalSocket *client = server_->nextPendingConnection()) {
        QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // A client that says nothing is not kept waiting on for ever.
        QTimer::singleShot(answerTimeoutMs, client, [client] { client->abort(); });
        const QPointer<SingleInstance> self(this);
        QObject::connect(client, &QLocalSocket::readyRead, client, [self, client] {
            if (!client->canReadLine()) {
                // A line longer than any request is not one.
                if (client->bytesAvailable() > longestLine)
                    client->abort();
                return;
            }
            const std::optional<Request> request
                = requestOf(QString::fromLatin1(client->readLine(longestLine).trimmed()));
            client->write(request ? "ok\n" : "unknown\n");
            client->flush();
            client->disconnectFromServer();
            if (request && self)
                QMetaObject::invokeMethod(
                    self, [self, r = *request] { emit self->requested(r); }, Qt::QueuedConnection);
        });
    }
}

#include "single_instance.moc"
