#include "recommendation_service.h"

#include "build_info.h"
#include "routes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>

#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Whether the body arrives in a content coding (gzip and the like) that the network
// layer undoes: then "Content-Length" and the progress count measure the coded bytes,
// and only the decoded bytes read from the reply tell the body's size.
bool contentCoded(const QNetworkReply &reply)
{
    const QByteArray coding = reply.rawHeader("Content-Encoding").trimmed();
    return !coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0;
}

// The announced body length, checked strictly: every "Content-Length" value (Qt joins
// repeated headers with ", ") must be one run of ASCII digits within 64 bits, and all
// must agree. Nothing when the reply announces no length; an error text when the
// announcement is unusable, and then the reply cannot be framed safely at all.
struct Announced {
    std::optional<qint64> length;
    QString fault;
};

Announced announcedLength(const QNetworkReply &reply)
{
    Announced announced;
    if (!reply.hasRawHeader("Content-Length"))
        return announced;
    if (reply.hasRawHeader("Transfer-Encoding")) {
        announced.fault = QStringLiteral("both Content-Length and Transfer-Encoding");
        return announced;
    }
    const QList<QByteArray> values = reply.rawHeader("Content-Length").split(',');
    for (const QByteArray &raw : values) {
        const QByteArray text = raw.trimmed();
        const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        qint64 value = 0;
        const auto [end, code] = std::from_chars(text.constData(), text.constData() + text.size(), value);
        if (!digits || code != std::errc() || end != text.constData() + text.size()) {
            announced.fault = QStringLiteral("malformed Content-Length \"%1\"").arg(QString::fromLatin1(text));
            return announced;
        }
        if (announced.length && *announced.length != value) {
            announced.fault = QStringLiteral("conflicting Content-Length values");
            return announced;
        }
        announced.length = value;
    }
    return announced;
}

// The request body as a device that can be read once and never rewound. Qt's HTTP
// layer on its own sends a request again when the server closes the connection before
// answering; it cannot rewind this body, so instead of a second request the load ends
// with a transport error, and the retrying stays with the caller.
class OneShotBody final : public QIODevice {
public:
    OneShotBody(QByteArray bytes, QObject *parent) : QIODevice(parent), bytes_(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return bytes_.size() - read_ + QIODevice::bytesAvailable(); }
    bool seek(qint64) override { return false; }
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, bytes_.size() - read_);
        if (count <= 0)
            return -1; // the end
        std::memcpy(data, bytes_.constData() + read_, size_t(count));
        read_ += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 read_ = 0;
};

} // namespace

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
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            QStringLiteral("https://[a-z0-9-]+\\.") + QRegularExpression::escape(serviceDomain)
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

RecommendationService::RecommendationService(std::optional<QUrl> target, int timeoutMs, int deadlineMs,
                                             QObject *parent)
    : QObject(parent), target_(std::move(target)), transferTimeoutMs_(timeoutMs > 0 ? timeoutMs : transferTimeoutMs),
      deadlineMs_(deadlineMs > 0 ? deadlineMs : totalDeadlineMs), deadline_(new QTimer(this))
{
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, &RecommendationService::onDeadline);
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
    body_.clear();

    if (!target_) {
        fail(LoadResult::Error::UnsupportedUrl, QStringLiteral("no recommendation service endpoint"));
        return;
    }
    // A lone surrogate has no UTF-8 form; the name would not go out unchanged.
    if (!name.isValidUtf16()) {
        fail(LoadResult::Error::Serialization, QStringLiteral("the name is not valid Unicode text"));
        return;
    }

    QNetworkRequest request(*target_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("X-Maple-Client", "1");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs_);
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    if (target_->scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(tls);
    }
    // Compact form writes non-ASCII text as UTF-8, not as \u escapes.
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                      {QStringLiteral("refresh"), manual}})
                                .toJson(QJsonDocument::Compact);

    // A fresh manager per load: no connection, cookie or cache outlives the load.
    manager_ = new QNetworkAccessManager(this);
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    reply_ = manager_->post(request, new OneShotBody(body, manager_));
    // Never buffer much more than the largest body that is accepted.
    reply_->setReadBufferSize(bodyLimit);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &RecommendationService::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &RecommendationService::onReadyRead);
    connect(reply_, &QNetworkReply::downloadProgress, this, &RecommendationService::onProgress);
    connect(reply_, &QNetworkReply::finished, this, &RecommendationService::onFinished);
    deadline_->start(deadlineMs_);
}

void RecommendationService::cancel()
{
    if (done_)
        return;
    fail(LoadResult::Error::Transport, QStringLiteral("cancelled"));
}

void RecommendationService::onMetaData()
{
    if (done_ || !reply_)
        return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() < 200)
        return;
    // Any other status is refused as soon as it is known; its body is not read.
    if (status.toInt() != 200) {
        fail(LoadResult::Error::BadServerResponse, QStringLiteral("status %1").arg(status.toInt()));
        return;
    }
    const Announced announced = announcedLength(*reply_);
    if (!announced.fault.isEmpty()) {
        fail(LoadResult::Error::BadServerResponse, announced.fault);
        return;
    }
    if (contentCoded(*reply_))
        return;
    if (announced.length && *announced.length >= bodyLimit)
        fail(LoadResult::Error::BadServerResponse, QStringLiteral("announced body of %1 bytes").arg(*announced.length));
}

void RecommendationService::onDeadline()
{
    fail(LoadResult::Error::Transport, QStringLiteral("no complete answer within %1 ms").arg(deadlineMs_));
}

void RecommendationService::onReadyRead()
{
    while (!done_ && reply_ && reply_->bytesAvailable() > 0) {
        // Read at most up to the limit; reaching it is enough to refuse the body.
        const QByteArray piece = reply_->read(bodyLimit - body_.size());
        if (piece.isEmpty())
            return;
        body_ += piece;
        if (body_.size() >= bodyLimit) {
            fail(LoadResult::Error::BadServerResponse, QStringLiteral("body of %1 bytes or more").arg(bodyLimit));
            return;
        }
    }
}

void RecommendationService::onProgress(qint64 received, qint64 total)
{
    Q_UNUSED(total); // an announced length is checked with the headers
    if (done_ || !reply_ || contentCoded(*reply_))
        return;
    if (received >= bodyLimit)
        fail(LoadResult::Error::BadServerResponse, QStringLiteral("body of %1 bytes or more").arg(bodyLimit));
}

void RecommendationService::onFinished()
{
    if (done_ || !reply_)
        return;
    onReadyRead(); // whatever arrived with the end
    if (done_)
        return;

    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply_->error() == QNetworkReply::ContentReSendError)
            fail(LoadResult::Error::Transport, QStringLiteral("the connection closed before an answer arrived"));
        else if (reply_->error() != QNetworkReply::NoError)
            fail(LoadResult::Error::Transport, reply_->errorString());
        else
            fail(LoadResult::Error::BadServerResponse, QStringLiteral("not an HTTP response"));
        return;
    }
    if (status.toInt() != 200) {
        fail(LoadResult::Error::BadServerResponse, QStringLiteral("status %1").arg(status.toInt()));
        return;
    }
    if (const Announced announced = announcedLength(*reply_); !announced.fault.isEmpty()) {
        fail(LoadResult::Error::BadServerResponse, announced.fault);
        return;
    }
    // A 200 whose transfer broke off (cut connection, time-out) is a transport failure.
    if (reply_->error() != QNetworkReply::NoError) {
        fail(LoadResult::Error::Transport, reply_->errorString());
        return;
    }

    LoadResult result;
    result.ttl = parseTtl(reply_->hasRawHeader("X-Maple-TTL") ? std::optional(reply_->rawHeader("X-Maple-TTL"))
                                                              : std::nullopt);
    QString why;
    result.reply = Reply::decode(body_, &why);
    if (!result.reply) {
        fail(LoadResult::Error::Decoding, why);
        return;
    }
    complete(std::move(result));
}

void RecommendationService::fail(LoadResult::Error error, const QString &detail)
{
    LoadResult result;
    result.error = error;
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
    body_.clear();
    QNetworkReply *reply = reply_;
    reply_ = nullptr;
    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        // Ends the transfer and closes its connection now, whatever the service is still
        // sending; a reply that has finished is left alone.
        if (reply->isRunning())
            reply->abort();
    }
    // The manager's network thread may still be busy with the aborted transfer, and
    // destroying a manager waits for that thread. It is let go from the event loop, on
    // its own, never synchronously with this object.
    if (manager_) {
        manager_->setParent(nullptr);
        manager_->deleteLater();
        manager_ = nullptr;
    }
}
