#include "recommendation_service.h"

#include "build_info.h"
#include "routes.h"

#include "http_reply_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

const std::optional<QUrl> &RecommendationService::endpoint()
{
    // A function-local static is initialised exactly once; a second thread asking at
    // the same time waits for the first one's value.
    static const std::optional<QUrl> resolved = [] {
        std::optional<QByteArray> local;
        if (qEnvironmentVariableIsSet("WENDREL_MAPLE_LOCAL_TEST"))
            local = qgetenv("WENDREL_MAPLE_LOCAL_TEST");
        return resolveEndpoint(QString::fromUtf8(BuildInfo::mapleServiceUrl),
                               QString::fromUtf8(BuildInfo::serviceDomain), local);
    }();
    return resolved;
}

std::optional<QUrl> RecommendationService::resolveEndpoint(const QString &infoValue, const QString &serviceDomain,
                                                           const std::optional<QByteArray> &localTestVariable)
{
    // Without a service domain no production host can qualify.
    if (!infoValue.isEmpty() && !serviceDomain.isEmpty()) {
        // anchoredPattern() anchors with \A and \z, so not even a final newline slips by.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("https://[a-z0-9-]+\\.")
                                                                             + QRegularExpression::escape(serviceDomain)
                                                                             + QStringLiteral("/v1/hunt")));
        if (pattern.match(infoValue).hasMatch()) {
            const QUrl url(infoValue, QUrl::StrictMode);
            if (!url.isValid())
                return std::nullopt;
            return url;
        }
    }
    if (localTestVariable && *localTestVariable == "1")
        return QUrl(QString::fromLatin1(localTestEndpoint));
    return std::nullopt;
}

qint64 RecommendationService::parseTtl(const std::optional<QByteArray> &header)
{
    if (!header || header->isEmpty())
        return defaultTtl;
    // Latin-1 keeps every byte one character, so no non-ASCII byte can pass for a digit.
    const std::optional<qint64> value = parseStrictInteger(QString::fromLatin1(*header));
    if (!value)
        return defaultTtl;
    return std::clamp(*value, minimumTtl, defaultTtl);
}

RecommendationService::RecommendationService(QObject *parent)
    : RecommendationService(endpoint(), transferTimeoutMs, parent)
{
}

RecommendationService::RecommendationService(std::optional<QUrl> target, int timeoutMs, QObject *parent)
    : RecommendationService(std::move(target), timeoutMs, totalDeadlineMs, parent)
{
}

RecommendationService::RecommendationService(std::optional<QUrl> target, int timeoutMs, int deadlineMs, QObject *parent)
    : QObject(parent)
    , target_(std::move(target))
    , transferTimeoutMs_(timeoutMs > 0 ? timeoutMs : transferTimeoutMs)
    , deadlineMs_(deadlineMs > 0 ? deadlineMs : totalDeadlineMs)
    , deadline_(new QTimer(this))
    , idle_(new QTimer(this))
{
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] {
        fail(LoadResult::Error::Transport, LoadResult::Cause::Timeout,
             QStringLiteral("no complete answer within %1 ms").arg(deadlineMs_));
    });
    idle_->setSingleShot(true);
    connect(idle_, &QTimer::timeout, this, [this] {
        fail(LoadResult::Error::Transport, LoadResult::Cause::Timeout,
             QStringLiteral("no data for %1 ms").arg(transferTimeoutMs_));
    });
}

RecommendationService::~RecommendationService()
{
    done_ = true;
    teardown();
}

void RecommendationService::load(const QString &name, bool manual)
{
    if (!done_)
        cancel();
    done_ = false;
    reader_.reset();

    if (!target_) {
        fail(LoadResult::Error::UnsupportedUrl, LoadResult::Cause::NoEndpoint,
             QStringLiteral("no recommendation service endpoint"));
        return;
    }
    // A lone surrogate has no UTF-8 form; the name would not go out unchanged.
    if (!name.isValidUtf16()) {
        fail(LoadResult::Error::Serialization, LoadResult::Cause::InvalidName,
             QStringLiteral("the name is not valid Unicode text"));
        return;
    }

    // Compact form writes non-ASCII text as UTF-8, not as \u escapes.
    const QByteArray body
        = QJsonDocument(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("refresh"), manual}})
              .toJson(QJsonDocument::Compact);
    const bool secure = target_->scheme() == QLatin1String("https");
    const int port = target_->port(secure ? 443 : 80);
    const QByteArray host = target_->host(QUrl::FullyEncoded).toLatin1();
    const QByteArray authority = host.contains(':') ? '[' + host + ']' : host; // an IPv6 literal
    QByteArray path = target_->path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target_->hasQuery())
        path += '?' + target_->query(QUrl::FullyEncoded).toLatin1();
    // One request per connection, closed after the answer: nothing outlives the load,
    // and no cache, cookie or credential is ever involved.
    request_ = "POST " + path + " HTTP/1.1\r\n" + "Host: " + authority
        + (target_->port() >= 0 ? ':' + QByteArray::number(port) : QByteArray()) + "\r\n"
        + "Content-Type: application/json\r\n" + "X-Maple-Client: 1\r\n" + "Accept-Encoding: gzip, deflate\r\n"
        + "Connection: close\r\n" + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;

    reader_ = std::make_unique<HttpReplyReader>(bodyLimit);
    if (secure) {
        auto *tls = new QSslSocket(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
        tls->setSslConfiguration(configuration);
        socket_ = tls;
        // A certificate error ends the handshake (nothing is ignored), then errorOccurred.
        connect(tls, &QSslSocket::encrypted, this, &RecommendationService::onConnected);
    } else {
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::connected, this, &RecommendationService::onConnected);
    }
    // The socket buffers little more than what one look at the reply needs.
    socket_->setReadBufferSize(HttpReplyReader::headLimit);
    connect(socket_, &QTcpSocket::readyRead, this, &RecommendationService::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, idle_, qOverload<>(&QTimer::start));
    connect(socket_, &QTcpSocket::disconnected, this, &RecommendationService::onDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &RecommendationService::onSocketError);
    deadline_->start(deadlineMs_);
    idle_->start(transferTimeoutMs_);
    if (auto *tls = qobject_cast<QSslSocket *>(socket_))
        tls->connectToHostEncrypted(target_->host(), quint16(port));
    else
        socket_->connectToHost(target_->host(), quint16(port));
}

void RecommendationService::cancel()
{
    if (done_)
        return;
    fail(LoadResult::Error::Transport, LoadResult::Cause::Cancelled, QStringLiteral("cancelled"));
}

void RecommendationService::onConnected()
{
    if (done_ || !socket_)
        return;
    idle_->start();
    socket_->write(request_);
    request_.clear();
}

void RecommendationService::onReadyRead()
{
    if (done_ || !socket_)
        return;
    idle_->start();
    while (!done_ && socket_ && socket_->bytesAvailable() > 0) {
        if (reader_->feed(socket_->read(HttpReplyReader::headLimit)) != HttpReplyReader::State::Reading) {
            judge();
            return;
        }
    }
}

void RecommendationService::onDisconnected()
{
    if (done_ || !socket_)
        return;
    onReadyRead(); // whatever arrived with the end
    if (done_)
        return;
    reader_->close();
    judge();
}

void RecommendationService::onSocketError()
{
    if (done_ || !socket_)
        return;
    // The peer closing the connection is the end of a reply framed by it.
    if (socket_->error() == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    fail(LoadResult::Error::Transport, LoadResult::Cause::Connection, socket_->errorString());
}

void RecommendationService::judge()
{
    using State = HttpReplyReader::State;
    switch (reader_->state()) {
    case State::Reading:
        return;
    case State::Refused: {
        const int status = reader_->status();
        LoadResult::Cause cause = LoadResult::Cause::Malformed; // a coding not understood
        if (reader_->oversize())
            cause = LoadResult::Cause::TooLarge;
        else if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
            cause = LoadResult::Cause::Redirect;
        else if (reader_->hasStatus() && status != 200)
            cause = LoadResult::Cause::Status;
        fail(LoadResult::Error::BadServerResponse, cause, reader_->fault());
        return;
    }
    case State::Broken:
        // A connection that closed early is a transport failure; bytes that are not a
        // well-formed reply are the service's fault.
        if (reader_->cutOff())
            fail(LoadResult::Error::Transport, LoadResult::Cause::Connection, reader_->fault());
        else
            fail(LoadResult::Error::BadServerResponse, LoadResult::Cause::Malformed, reader_->fault());
        return;
    case State::Complete:
        break;
    }
    LoadResult result;
    result.ttl = parseTtl(reader_->header("X-Maple-TTL"));
    QString why;
    std::optional<Reply> decoded = Reply::decode(reader_->body(), &why);
    if (!decoded) {
        fail(LoadResult::Error::Decoding, LoadResult::Cause::Malformed, why);
        return;
    }
    // The service's texts reach the card; none of them may steer its layout.
    result.reply = withoutControlCharacters(std::move(*decoded));
    complete(std::move(result));
}

void RecommendationService::fail(LoadResult::Error error, LoadResult::Cause cause, const QString &detail)
{
    LoadResult result;
    result.error = error;
    result.cause = cause;
    result.status = reader_ && reader_->hasStatus() ? reader_->status() : 0;
    result.detail = detail;
    complete(std::move(result));
}

void RecommendationService::complete(LoadResult result)
{
    if (done_)
        return;
    done_ = true;
    teardown();
    // Always from the event loop, so no caller sees finished() inside its own call.
    QMetaObject::invokeMethod(
        this, [this, result = std::move(result)] { emit finished(result); }, Qt::QueuedConnection);
}

void RecommendationService::teardown()
{
    deadline_->stop();
    idle_->stop();
    request_.clear();
    if (QTcpSocket *socket = socket_) {
        socket_ = nullptr;
        disconnect(socket, nullptr, this, nullptr);
        disconnect(socket, nullptr, idle_, nullptr);
        // Closes the connection at once, whatever the service is still sending. We may
        // be inside one of the socket's own signals, so the object goes from the event loop.
        socket->abort();
        socket->deleteLater();
    }
}
