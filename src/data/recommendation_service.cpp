#include "data/recommendation_service.h"

#include "data/ground_table.h"
#include "platform/build_info/build_info.h"

#include "data/http_reply_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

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
    , exchange_(new HttpExchange(timeoutMs > 0 ? timeoutMs : transferTimeoutMs,
                                 deadlineMs > 0 ? deadlineMs : totalDeadlineMs, this))
{
    connect(exchange_, &HttpExchange::ended, this, &RecommendationService::judge);
}

RecommendationService::~RecommendationService()
{
    done_ = true;
}

void RecommendationService::load(const QString &name, bool manual)
{
    if (!done_)
        cancel();
    done_ = false;
    sent_ = false;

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
    // One request per connection, closed after the answer: nothing outlives the load,
    // and no cache, cookie or credential is ever involved.
    const QByteArray request = HttpExchange::request(
        "POST", *target_, "Content-Type: application/json\r\nX-Maple-Client: 1\r\nAccept-Encoding: gzip, deflate\r\n",
        body);
    sent_ = true;
    exchange_->start(*target_, request, std::make_unique<HttpReplyReader>(bodyLimit));
}

void RecommendationService::cancel()
{
    if (done_)
        return;
    if (exchange_->running())
        exchange_->cancel();
    else
        fail(LoadResult::Error::Transport, LoadResult::Cause::Cancelled, QStringLiteral("cancelled"));
}

void RecommendationService::judge(HttpExchange::Failure failure, const QString &detail)
{
    if (done_)
        return;
    switch (failure) {
    case HttpExchange::Failure::Timeout:
        fail(LoadResult::Error::Transport, LoadResult::Cause::Timeout, detail);
        return;
    case HttpExchange::Failure::Connection:
        fail(LoadResult::Error::Transport, LoadResult::Cause::Connection, detail);
        return;
    case HttpExchange::Failure::Cancelled:
        fail(LoadResult::Error::Transport, LoadResult::Cause::Cancelled, detail);
        return;
    case HttpExchange::Failure::None:
        break;
    }
    using State = HttpReplyReader::State;
    const HttpReplyReader &reader = *exchange_->reader();
    switch (reader.state()) {
    case State::Reading:
        return;
    case State::Refused: {
        const int status = reader.status();
        LoadResult::Cause cause = LoadResult::Cause::Malformed; // a coding not understood
        if (reader.oversize())
            cause = LoadResult::Cause::TooLarge;
        else if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
            cause = LoadResult::Cause::Redirect;
        else if (reader.hasStatus() && status != 200)
            cause = LoadResult::Cause::Status;
        fail(LoadResult::Error::BadServerResponse, cause, reader.fault());
        return;
    }
    case State::Broken:
        // Bytes that are not a well-formed reply are the service's fault.
        fail(LoadResult::Error::BadServerResponse, LoadResult::Cause::Malformed, reader.fault());
        return;
    case State::Complete:
        break;
    }
    LoadResult result;
    result.ttl = parseTtl(reader.header("X-Maple-TTL"));
    QString why;
    std::optional<Reply> decoded = Reply::decode(reader.body(), &why);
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
    const HttpReplyReader *reader = exchange_->reader();
    result.status = sent_ && reader && reader->hasStatus() ? reader->status() : 0;
    result.detail = detail;
    complete(std::move(result));
}

void RecommendationService::complete(LoadResult result)
{
    if (done_)
        return;
    done_ = true;
    // Always from the event loop, so no caller sees finished() inside its own call.
    QMetaObject::invokeMethod(
        this, [this, result = std::move(result)] { emit finished(result); }, Qt::QueuedConnection);
}
