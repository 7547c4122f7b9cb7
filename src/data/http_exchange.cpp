#include "data/http_exchange.h"

#include "data/http_reply_reader.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

HttpExchange::HttpExchange(int transferTimeoutMs, int deadlineMs, QObject *parent)
    : QObject(parent)
    , transferTimeoutMs_(transferTimeoutMs)
    , deadlineMs_(deadlineMs)
    , deadline_(new QTimer(this))
    , idle_(new QTimer(this))
{
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this,
            [this] { finish(Failure::Timeout, QStringLiteral("no complete answer within %1 ms").arg(deadlineMs_)); });
    idle_->setSingleShot(true);
    connect(idle_, &QTimer::timeout, this,
            [this] { finish(Failure::Timeout, QStringLiteral("no data for %1 ms").arg(transferTimeoutMs_)); });
}

HttpExchange::~HttpExchange()
{
    running_ = false;
    teardown();
}

QByteArray HttpExchange::request(const QByteArray &method, const QUrl &target, const QByteArray &headerLines,
                                 const QByteArray &body)
{
    const bool secure = target.scheme() == QLatin1String("https");
    const int port = target.port(secure ? 443 : 80);
    const QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
    const QByteArray authority = host.contains(':') ? '[' + host + ']' : host; // an IPv6 literal
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\n" + "Host: " + authority
        + (target.port() >= 0 ? ':' + QByteArray::number(port) : QByteArray()) + "\r\n" + headerLines
        + "Connection: close\r\n";
    if (!body.isEmpty() || method != "GET")
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

void HttpExchange::start(const QUrl &target, const QByteArray &requestBytes, std::unique_ptr<HttpReplyReader> reader)
{
    running_ = false;
    teardown();
    running_ = true;
    reader_ = std::move(reader);
    request_ = requestBytes;

    const bool secure = target.scheme() == QLatin1String("https");
    const int port = target.port(secure ? 443 : 80);
    if (secure) {
        auto *tls = new QSslSocket(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
        tls->setSslConfiguration(configuration);
        socket_ = tls;
        // A certificate error ends the handshake (nothing is ignored), then errorOccurred.
        connect(tls, &QSslSocket::encrypted, this, &HttpExchange::onConnected);
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::connected, this, &HttpExchange::onConnected);
    }
    // The socket buffers little more than what one look at the reply needs.
    socket_->setReadBufferSize(HttpReplyReader::headLimit);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, idle_, qOverload<>(&QTimer::start));
    connect(socket_, &QTcpSocket::disconnected, this, &HttpExchange::onDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &HttpExchange::onSocketError);
    deadline_->start(deadlineMs_);
    idle_->start(transferTimeoutMs_);
    if (auto *tls = qobject_cast<QSslSocket *>(socket_))
        tls->connectToHostEncrypted(target.host(), quint16(port));
    else
        socket_->connectToHost(target.host(), quint16(port));
}

void HttpExchange::cancel()
{
    if (running_)
        finish(Failure::Cancelled, QStringLiteral("cancelled"));
}

void HttpExchange::onConnected()
{
    if (!running_ || !socket_)
        return;
    idle_->start();
    socket_->write(request_);
    request_.clear();
}

void HttpExchange::onReadyRead()
{
    if (!running_ || !socket_)
        return;
    idle_->start();
    while (running_ && socket_ && socket_->bytesAvailable() > 0) {
        if (reader_->feed(socket_->read(HttpReplyReader::headLimit)) != HttpReplyReader::State::Reading) {
            settle();
            return;
        }
    }
}

void HttpExchange::onDisconnected()
{
    if (!running_ || !socket_)
        return;
    onReadyRead(); // whatever arrived with the end
    if (!running_)
        return;
    reader_->close();
    settle();
}

void HttpExchange::onSocketError()
{
    if (!running_ || !socket_)
        return;
    // The peer closing the connection is the end of a reply framed by it.
    if (socket_->error() == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    finish(Failure::Connection, socket_->errorString());
}

void HttpExchange::settle()
{
    if (reader_->state() == HttpReplyReader::State::Reading)
        return;
    // A connection that closed early is the connection's fault, not the answer's.
    if (reader_->state() == HttpReplyReader::State::Broken && reader_->cutOff())
        finish(Failure::Connection, reader_->fault());
    else
        finish(Failure::None, reader_->fault());
}

void HttpExchange::finish(Failure failure, const QString &detail)
{
    if (!running_)
        return;
    running_ = false;
    teardown();
    emit ended(failure, detail);
}

void HttpExchange::teardown()
{
    deadline_->stop();
    idle_->stop();
    request_.clear();
    if (QTcpSocket *socket = socket_) {
        socket_ = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        disconnect(socket, nullptr, idle_, nullptr);
        // Closes the connection at once, whatever the peer is still sending. We may be
        // inside one of the socket's own signals, so the object goes from the event loop.
        socket->abort();
        socket->deleteLater();
    }
}
