#include "standin_service.h"

#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace standin {

namespace {

constexpr qsizetype headLimit = 64 * 1024;
constexpr qsizetype bodyLimit = 1024 * 1024;

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One optional-sign-free run of ASCII digits within 63 bits.
std::optional<qint64> parseLength(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<QByteArray> Received::header(QByteArrayView name) const
{
    std::optional<QByteArray> value;
    for (const auto &[key, text] : headers) {
        if (!sameName(key, name))
            continue;
        if (value)
            *value += ", " + text;
        else
            value = text;
    }
    return value;
}

Script Script::json(const QByteArray &body, const HeaderList &headers)
{
    Script script;
    script.headers = headers;
    script.headers.insert(script.headers.begin(), Header{"Content-Type", "application/json; charset=utf-8"});
    script.body = body;
    return script;
}

Script Script::withStatus(int status, const QByteArray &body)
{
    Script script;
    script.status = status;
    script.body = body;
    if (!body.isEmpty())
        script.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
    return script;
}

Script Script::redirect(int status, const QByteArray &location)
{
    Script script;
    script.status = status;
    script.headers.push_back({"Location", location});
    return script;
}

Script Script::dropped()
{
    Script script;
    script.drop = true;
    return script;
}

Script Script::flood(bool chunked)
{
    Script script;
    script.headers.push_back({"Content-Type", "application/json"});
    script.body = QByteArray(4096, ' ');
    script.endless = true;
    script.chunked = chunked;
    script.announceLength = false;
    return script;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

// One accepted connection: reads one request, answers it as scripted, then closes
// (or holds the connection open when the script says so).
class Server::Connection : public QObject {
public:
    Connection(Server *server, QTcpSocket *socket)
        : QObject(server)
        , server_(server)
        , socket_(socket)
        , timer_(new QTimer(this))
    {
        socket_->setParent(this);
        timer_->setSingleShot(true);
        QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        QObject::connect(socket_, &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
        QObject::connect(timer_, &QTimer::timeout, this, [this] { sendNextPiece(); });
        QObject::connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
            if (script_.endless)
                sendNextPiece();
        });
        server_->open_.push_back(this);
        ++server_->openCount_;
        onReadable();
    }

    ~Connection() override
    {
        auto &open = server_->open_;
        open.erase(std::remove(open.begin(), open.end(), this), open.end());
        --server_->openCount_;
    }

    void abort()
    {
        closing_ = true;
        socket_->abort();
    }

private:
    enum class Phase { Head, Body, Waiting, Answering, Held, Done };

    void onReadable()
    {
        if (phase_ != Phase::Head && phase_ != Phase::Body) {
            socket_->readAll(); // anything after the one request is not read as a request
            return;
        }
        buffer_ += socket_->readAll();
        if (phase_ == Phase::Head) {
            const qsizetype end = buffer_.indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffer_.size() > headLimit)
                    refuse(431);
                return;
            }
            if (end > headLimit) {
                refuse(431);
                return;
            }
            if (!parseHead(buffer_.left(end)))
                return;
            buffer_.remove(0, end + 4);
            phase_ = Phase::Body;
        }
        if (buffer_.size() < expected_)
            return;
        request_.body = buffer_.left(expected_);
        buffer_.clear();
        phase_ = Phase::Waiting;
        server_->received_.append(request_);
        const Script script = server_->answerFor(request_);
        emit server_->requestReceived(request_);
        if (script.delayMs > 0) {
            QTimer::singleShot(script.delayMs, this, [this, script] { answer(script); });
        } else {
            answer(script);
        }
    }

    // Reads the request line and the headers; answers and closes on a fault.
    bool parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        if (start.size() != 3 || start[0].isEmpty() || start[1].isEmpty() || !start[2].startsWith("HTTP/")) {
            refuse(400);
            return false;
        }
        request_.method = start[0];
        request_.target = start[1];
        request_.version = start[2];
        std::optional<qint64> length;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || line.left(colon).contains(' ') || line.left(colon).contains('\t')) {
                refuse(400);
                return false;
            }
            const QByteArray name = line.left(colon);
            const QByteArray value = line.mid(colon + 1).trimmed();
            request_.headers.push_back({name, value});
            if (sameName(name, "Transfer-Encoding")) {
                refuse(501);
                return false;
            }
            if (sameName(name, "Content-Length")) {
                const std::optional<qint64> parsed = parseLength(value);
                if (!parsed || (length && *length != *parsed)) {
                    refuse(400);
                    return false;
                }
                length = parsed;
            }
        }
        expected_ = length.value_or(0);
        if (expected_ > bodyLimit) {
            refuse(413);
            return false;
        }
        if (const auto expect = request_.header("Expect"); expect && sameName(*expect, "100-continue"))
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        return true;
    }

    void refuse(int status)
    {
        phase_ = Phase::Waiting;
        answer(Script::withStatus(status));
    }

    void answer(const Script &script)
    {
        if (phase_ == Phase::Done)
            return;
        script_ = script;
        if (script_.drop) {
            finish();
            return;
        }
        phase_ = Phase::Answering;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(script_.status) + ' '
            + (script_.reason.isEmpty() ? reasonPhrase(script_.status) : script_.reason) + "\r\n";
        bool connectionHeader = false;
        for (const auto &[name, value] : script_.headers) {
            head += name + ": " + value + "\r\n";
            connectionHeader = connectionHeader || sameName(name, "Connection");
        }
        if (script_.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (script_.announceLength)
            head += "Content-Length: " + QByteArray::number(script_.contentLength.value_or(script_.body.size()))
                + "\r\n";
        if (!connectionHeader)
            head += "Connection: close\r\n";
        head += "\r\n";
        socket_->write(head);
        sendNextPiece();
    }

    void sendNextPiece()
    {
        if (phase_ != Phase::Answering)
            return;
        if (script_.endless) {
            sendEndlessPieces();
            return;
        }
        const qsizetype left = script_.body.size() - sent_;
        const bool dripping = script_.dripBytes > 0 && script_.dripIntervalMs > 0;
        const qsizetype size = dripping ? std::min<qsizetype>(left, script_.dripBytes) : left;
        if (size > 0) {
            const QByteArray piece = script_.body.mid(sent_, size);
            if (script_.chunked)
                socket_->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            else
                socket_->write(piece);
            sent_ += size;
            server_->bodyBytesSent_ += size;
        }
        if (sent_ < script_.body.size()) {
            timer_->start(script_.dripIntervalMs);
            return;
        }
        if (script_.chunked)
            socket_->write("0\r\n\r\n");
        if (script_.holdOpen) {
            phase_ = Phase::Held;
            return;
        }
        finish();
    }

    // Keeps a few pieces queued in the socket; bytesWritten brings the next ones.
    void sendEndlessPieces()
    {
        constexpr qint64 queued = 64 * 1024;
        if (script_.body.isEmpty())
            return;
        const QByteArray piece = script_.chunked
            ? QByteArray::number(script_.body.size(), 16) + "\r\n" + script_.body + "\r\n"
            : script_.body;
        while (socket_->bytesToWrite() < queued && socket_->state() == QAbstractSocket::ConnectedState) {
            socket_->write(piece);
            server_->bodyBytesSent_ += script_.body.size();
        }
    }

    void finish()
    {
        phase_ = Phase::Done;
        closing_ = true;
        timer_->stop();
        socket_->disconnectFromHost();
    }

    void onDisconnected()
    {
        timer_->stop();
        if (!closing_ && phase_ != Phase::Done) {
            ++server_->closedByClient_;
            phase_ = Phase::Done;
            emit server_->clientClosed();
        }
        phase_ = Phase::Done;
        deleteLater();
    }

    Server *server_;
    QTcpSocket *socket_;
    QTimer *timer_;
    Phase phase_ = Phase::Head;
    QByteArray buffer_;
    qint64 expected_ = 0;
    Received request_;
    Script script_;
    qsizetype sent_ = 0;
    bool closing_ = false;
};

Server::Server(QObject *parent)
    : QObject(parent)
{
    fallback_ = Script::withStatus(500, "no reply scripted");
}

Server::~Server()
{
    // The connections unregister themselves, so they must go while open_ still exists.
    const std::vector<Connection *> open = open_;
    for (Connection *connection : open) {
        connection->abort();
        delete connection;
    }
}

void Server::setTls(const QSslConfiguration &configuration)
{
    tls_ = configuration;
}

bool Server::listen(quint16 port)
{
    if (!server_) {
        if (tls_) {
            auto *secure = new QSslServer(this);
            QSslConfiguration configuration = *tls_;
            // The stand-in speaks HTTP/1.1 only.
            configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
            secure->setSslConfiguration(configuration);
            connect(secure, &QSslServer::startedEncryptionHandshake, this, [this] { ++handshakesStarted_; });
            server_ = secure;
        } else {
            server_ = new QTcpServer(this);
        }
        // QSslServer offers a connection only once its handshake has succeeded.
        connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = server_->nextPendingConnection()) {
                ++connections_;
                new Connection(this, socket);
            }
        });
    }
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 Server::port() const
{
    return server_ ? server_->serverPort() : 0;
}

QUrl Server::url(const QString &path) const
{
    QUrl url;
    url.setScheme(tls_ ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port());
    url.setPath(path);
    return url;
}

QString Server::errorString() const
{
    return server_ ? server_->errorString() : QString();
}

void Server::enqueue(Script script)
{
    queue_.push_back(std::move(script));
}

void Server::setFallback(Script script)
{
    fallback_ = std::move(script);
}

void Server::setResponder(Responder responder)
{
    responder_ = std::move(responder);
}

void Server::closeAll()
{
    const std::vector<Connection *> open = open_;
    for (Connection *connection : open)
        connection->abort();
}

Script Server::answerFor(const Received &request)
{
    if (responder_)
        return responder_(request);
    if (!queue_.empty()) {
        Script script = std::move(queue_.front());
        queue_.pop_front();
        return script;
    }
    return fallback_;
}

class BackgroundServer::Thread : public QThread { };

BackgroundServer::BackgroundServer(Script script)
    : thread_(new Thread)
    , context_(new QObject)
{
    context_->moveToThread(thread_);
    thread_->start();
    QMetaObject::invokeMethod(
        context_,
        [this, script = std::move(script)] {
            server_ = new Server;
            server_->setFallback(script);
            listening_ = server_->listen();
            url_ = server_->url();
        },
        Qt::BlockingQueuedConnection);
}

void BackgroundServer::settle()
{
    // Each call returns after one turn of the thread's event loop; the loop checks its
    // sockets between turns, so after the second turn what they had signalled is handled.
    for (int turn = 0; turn < 2; ++turn)
        QMetaObject::invokeMethod(
            context_, [] {}, Qt::BlockingQueuedConnection);
}

BackgroundServer::~BackgroundServer()
{
    QMetaObject::invokeMethod(
        context_,
        [this] {
            delete server_;
            server_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete context_;
    delete thread_;
}

} // namespace standin
