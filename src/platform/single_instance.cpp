#include "platform/single_instance.h"

#include "platform/app_settings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int answerTimeoutMs = 5000;
constexpr int lockTimeoutMs = 5000;
// How long a client of the socket may take to say its one line.
constexpr int clientTimeoutMs = 2000;
// How often the instance looks after its channels while one of them is missing, and
// while both are in place (what changes in the directories that hold them is seen at
// once; this slow look is for what no directory shows, such as a bus at an abstract
// address that went away and came back).
constexpr int repairIntervalMs = 2000;
constexpr int settledIntervalMs = 30000;
// The instance's own connection to the session bus, apart from Qt's shared one, so that
// it can be opened again when the bus comes back.
const QString busConnectionName = QStringLiteral("maple-hunt-instance");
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

// Why `path` cannot hold the program's socket and lock, or nothing: it must be a directory
// of this user that nobody else can write to (`privateOnly`: nor read or enter).
std::optional<QString> unsafeDirectory(const QString &path, bool privateOnly)
{
    struct stat info = {};
    const QByteArray name = QFile::encodeName(path);
    if ((privateOnly ? ::lstat(name.constData(), &info) : ::stat(name.constData(), &info)) != 0)
        return QStringLiteral("the runtime directory %1 cannot be used: %2")
            .arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("the runtime directory %1 is not a directory").arg(path);
    if (info.st_uid != ::geteuid())
        return QStringLiteral("the runtime directory %1 belongs to another user").arg(path);
    if ((info.st_mode & (privateOnly ? 077 : 022)) != 0)
        return QStringLiteral("the runtime directory %1 is open to other users").arg(path);
    return std::nullopt;
}

// The user's runtime directory: $XDG_RUNTIME_DIR when it is an absolute path to a
// directory of this user (a relative one is ignored, as XDG says), else a private
// directory of this user in the temporary directory, made when missing. A directory that
// somebody else owns or can write to is never used. Empty, and why in `problems`, when
// there is none.
QString runtimeDirectory(QStringList &problems)
{
    QString fromEnvironment = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!fromEnvironment.isEmpty()) {
        if (!QDir::isAbsolutePath(fromEnvironment)) {
            problems << QStringLiteral("XDG_RUNTIME_DIR %1 is not an absolute path and is ignored")
                            .arg(AppSettings::quoted(fromEnvironment));
        } else if (const std::optional<QString> unsafe = unsafeDirectory(fromEnvironment, false)) {
            problems << *unsafe;
        } else {
            return fromEnvironment;
        }
    }
    QString fallback = QDir(QDir::tempPath()).filePath(QStringLiteral("runtime-%1").arg(::geteuid()));
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    if (const std::optional<QString> unsafe = unsafeDirectory(fallback, true)) {
        problems << *unsafe;
        return {};
    }
    return fallback;
}

// The session bus named in the environment; without one, the bus a user session manager
// keeps in the runtime directory, once it is there. Never a bus started for the program.
QString sessionBusAddress(const QString &runtime)
{
    QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty() || runtime.isEmpty())
        return named;
    const QString userBus = QDir(runtime).filePath(QStringLiteral("bus"));
    struct stat info = {};
    if (::stat(QFile::encodeName(userBus).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        return QStringLiteral("unix:path=") + userBus;
    return {};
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
    dropBus();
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
    QStringList channels;
    if (onBus_)
        channels << QStringLiteral("D-Bus");
    if (server_ && server_->isListening())
        channels << socketPath_;
    return channels.join(QStringLiteral(" and "));
}

void SingleInstance::findChannels()
{
    runtime_ = runtimeDirectory(warnings_);
    socketPath_ = runtime_.isEmpty() ? QString() : QDir(runtime_).filePath(QStringLiteral("maple-hunt.socket"));
    busAddress_ = sessionBusAddress(runtime_);
}

bool SingleInstance::connectBus()
{
    if (busConnected_ || busAddress_.isEmpty())
        return busConnected_;
    const QDBusConnection bus = QDBusConnection::connectToBus(busAddress_, busConnectionName);
    busConnected_ = bus.isConnected() && bus.interface();
    if (!busConnected_)
        QDBusConnection::disconnectFromBus(busConnectionName);
    return busConnected_;
}

void SingleInstance::dropBus()
{
    if (!busConnected_)
        return;
    QDBusConnection bus(busConnectionName);
    if (onBus_ && bus.isConnected()) {
        bus.unregisterObject(QStringLiteral("/"));
        if (bus.interface())
            bus.interface()->unregisterService(serviceName);
    }
    QDBusConnection::disconnectFromBus(busConnectionName);
    busObject_.reset();
    onBus_ = false;
    busConnected_ = false;
}

SingleInstance::Outcome SingleInstance::claim(Request request)
{
    error_.clear();
    warnings_.clear();
    findChannels();
    connectBus();

    // Looking for a running instance and taking its place are one step: two programs
    // starting at the same moment must not both find the place empty. The lock is held
    // until this process is the instance, or knows it is not.
    std::unique_ptr<QLockFile> lock;
    bool socket = !socketPath_.isEmpty();
    if (socket) {
        if (const std::optional<Outcome> failed = lockSocket(lock, socket))
            return *failed;
    }
    if (const std::optional<Outcome> answered = askRunningInstance(request, socket))
        return *answered;
    return becomeInstance(request, socket);
}

std::optional<SingleInstance::Outcome> SingleInstance::lockSocket(std::unique_ptr<QLockFile> &lock, bool &socket)
{
    const QString lockPath = QDir(runtime_).filePath(QStringLiteral("maple-hunt.lock"));
    const QFileInfo lockInfo(lockPath);
    if ((lockInfo.exists() || lockInfo.isSymLink()) && !lockInfo.isFile()) {
        // Reading a FIFO would block, a directory cannot be a lock.
        warnings_ << QStringLiteral("the lock file %1 is not a regular file").arg(lockPath);
        socket = false;
        return std::nullopt;
    }
    lock = std::make_unique<QLockFile>(lockPath);
    if (takeLock(*lock))
        return std::nullopt;
    qint64 pid = 0;
    QString host;
    QString application;
    if (lock->error() == QLockFile::LockFailedError && lock->getLockInfo(&pid, &host, &application)) {
        error_ = QStringLiteral("%1 stays locked by another maple-hunt (process %2)").arg(lock->fileName()).arg(pid);
        return Outcome::Failed;
    }
    warnings_ << QStringLiteral("the lock file %1 cannot be used").arg(lockPath);
    socket = false;
    lock.reset();
    return std::nullopt;
}

bool SingleInstance::takeLock(QLockFile &lock)
{
    // A lock left by a process that died is taken over (QLockFile checks whether its
    // holder still runs).
    qint64 pid = 0;
    QString host;
    QString application;
    bool locked = lock.tryLock(0);
    if (!locked && lock.error() == QLockFile::LockFailedError && !lock.getLockInfo(&pid, &host, &application)) {
        // A lock file that does not say who holds it was not left by a program holding
        // it (QLockFile writes that as it takes the lock): a moment's grace for one being
        // written, then it goes.
        locked = lock.tryLock(200);
        if (!locked && !lock.getLockInfo(&pid, &host, &application) && lock.removeStaleLockFile())
            locked = lock.tryLock(0);
    }
    return locked || lock.tryLock(lockTimeoutMs);
}

std::optional<SingleInstance::Outcome> SingleInstance::askRunningInstance(Request request, bool socket)
{
    // A running instance may be reachable over either channel.
    if (busConnected_) {
        const Outcome asked = askOverBus(request);
        if (asked != Outcome::NotRunning)
            return asked;
    }
    if (socket) {
        const Outcome sent = sendOverSocket(request);
        if (sent != Outcome::NotRunning)
            return sent;
    }
    return std::nullopt;
}

SingleInstance::Outcome SingleInstance::becomeInstance(Request request, bool socket)
{
    // Nobody answers: this process becomes the instance on every channel it has.
    if (socket) {
        // Whatever socket file is there was left by an instance that ended without
        // removing it.
        QLocalServer::removeServer(socketPath_);
        if (!listen()) {
            warnings_ << QStringLiteral("cannot listen on %1: %2").arg(socketPath_, server_->errorString());
            server_.reset();
            socket = false;
        }
    }
    if (busConnected_ && !takeBusName()) {
        // The name was taken meanwhile by a start that sees only the bus.
        const Outcome asked = askOverBus(request);
        if (asked != Outcome::NotRunning) {
            server_.reset();
            return asked;
        }
    }
    if (!socket) {
        warnings_ << (onBus_
                          ? QStringLiteral("later starts find this one over the session bus only")
                          : QStringLiteral("running without a single instance: a later start runs a copy of its own"));
    }

    keeper_ = new QTimer(this);
    keeper_->setSingleShot(true);
    QObject::connect(keeper_, &QTimer::timeout, this, &SingleInstance::keepChannels);
    watchChannelDirectories();
    scheduleKeeping();
    return Outcome::First;
}

SingleInstance::Outcome SingleInstance::handOver(Request request)
{
    error_.clear();
    findChannels();
    // Only a process that becomes the instance reports what it could not set up.
    warnings_.clear();
    if (connectBus()) {
        const Outcome asked = askOverBus(request);
        if (asked != Outcome::NotRunning)
            return asked;
    }
    if (socketPath_.isEmpty())
        return Outcome::NotRunning;
    return sendOverSocket(request);
}

SingleInstance::Outcome SingleInstance::askOverBus(Request request)
{
    QDBusConnection bus(busConnectionName);
    const QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"), serviceName, methodOf(request));
    const QDBusMessage answer = bus.call(call, QDBus::Block, answerTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return Outcome::HandedOver;
    const QString name = answer.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return Outcome::NotRunning;
    error_ = QStringLiteral("the running instance did not answer on the session bus: ") + answer.errorMessage();
    return Outcome::Failed;
}

bool SingleInstance::takeBusName()
{
    QDBusConnection bus(busConnectionName);
    auto object = std::make_unique<SingleInstanceBusObject>(this);
    if (!bus.registerObject(QStringLiteral("/"), object.get(), QDBusConnection::ExportScriptableSlots))
        return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        busObject_ = std::move(object);
        onBus_ = true;
        return true;
    }
    bus.unregisterObject(QStringLiteral("/"));
    return false;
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

bool SingleInstance::listen()
{
    if (!server_) {
        server_ = std::make_unique<QLocalServer>();
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::answerSocket);
    }
    server_->close();
    if (!server_->listen(socketPath_))
        return false;
    struct stat info = {};
    if (::lstat(QFile::encodeName(socketPath_).constData(), &info) == 0)
        served_ = {info.st_dev, info.st_ino};
    return true;
}

bool SingleInstance::serving() const
{
    if (!server_ || !server_->isListening())
        return false;
    struct stat info = {};
    return ::lstat(QFile::encodeName(socketPath_).constData(), &info) == 0 && info.st_dev == served_.device
        && info.st_ino == served_.inode;
}

void SingleInstance::watchChannelDirectories()
{
    QStringList directories;
    if (!socketPath_.isEmpty())
        directories << QFileInfo(socketPath_).absolutePath();
    // Where a user bus appears, and the directory of a bus named by its socket's path.
    if (!runtime_.isEmpty())
        directories << runtime_;
    static const QString pathKey = QStringLiteral("unix:path=");
    if (busAddress_.startsWith(pathKey)) {
        const QString path
            = busAddress_.section(QLatin1Char(';'), 0, 0).mid(pathKey.size()).section(QLatin1Char(','), 0, 0);
        if (!path.isEmpty())
            directories << QFileInfo(path).absolutePath();
    }
    directories.removeDuplicates();
    directories.removeIf([](const QString &directory) { return !QFileInfo(directory).isDir(); });
    if (directories.isEmpty())
        return;
    directoryWatch_ = new QFileSystemWatcher(this);
    directoryWatch_->addPaths(directories);
    QObject::connect(directoryWatch_, &QFileSystemWatcher::directoryChanged, this, &SingleInstance::keepChannels);
}

bool SingleInstance::channelsInPlace() const
{
    const bool socketInPlace = socketPath_.isEmpty() || serving();
    const bool busInPlace = busAddress_.isEmpty() || (busConnected_ && onBus_);
    return socketInPlace && busInPlace;
}

void SingleInstance::scheduleKeeping()
{
    keeper_->start(channelsInPlace() && directoryWatch_ ? settledIntervalMs : repairIntervalMs);
}

void SingleInstance::keepChannels()
{
    // The socket: listened on again when its file went (removed by hand, or by Qt's
    // server, which stops when it cannot take a connection). A file somebody else put
    // there is left alone.
    if (!socketPath_.isEmpty() && !serving()) {
        struct stat info = {};
        if (::lstat(QFile::encodeName(socketPath_).constData(), &info) != 0 && errno == ENOENT)
            listen();
    }
    // The bus: opened when it appears, again after it went away, and the name taken
    // where it is free.
    if (busAddress_.isEmpty())
        busAddress_ = sessionBusAddress(runtime_);
    if (!busAddress_.isEmpty()) {
        if (busConnected_ && !QDBusConnection(busConnectionName).isConnected())
            dropBus();
        if (connectBus() && !onBus_)
            takeBusName();
    }
    scheduleKeeping();
}

void SingleInstance::answerSocket()
{
    while (QLocalSocket *client = server_->nextPendingConnection()) {
        if (clients_ >= clientLimit) {
            // A flood: its descriptors are given back at once, so the server can go on
            // taking connections.
            client->abort();
            client->deleteLater();
            continue;
        }
        ++clients_;
        QObject::connect(client, &QObject::destroyed, this, [this] { --clients_; });
        QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // A client that says nothing is not kept waiting on for ever.
        QTimer::singleShot(clientTimeoutMs, client, [client] {
            client->abort();
            client->deleteLater();
        });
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

} // namespace platform

#include "single_instance.moc"
