#include "data/nexon_call.h"

#include "data/http_exchange.h"
#include "data/http_reply_reader.h"

#include <QUrlQuery>

NexonCall::NexonCall(QUrl base, QObject *parent)
    : QObject(parent)
    , base_(std::move(base))
    , exchange_(new HttpExchange(NexonApi::transferTimeoutMs, NexonApi::totalDeadlineMs, this))
{
    connect(exchange_, &HttpExchange::ended, this,
            [this](HttpExchange::Failure failure, const QString &detail) { answered(int(failure), detail); });
}

NexonCall::~NexonCall()
{
    running_ = false;
}

void NexonCall::get(const QString &key, const QString &path, const Query &query)
{
    if (running_) {
        running_ = false;
        exchange_->cancel();
    }
    running_ = true;
    if (!NexonApi::usableKey(key)) {
        report({ApiOutcome::Kind::NoKey, {}, 0, {}, QStringLiteral("no usable key")});
        return;
    }
    QUrl url = base_;
    url.setPath(base_.path() + path);
    QStringList parts;
    for (const auto &[name, value] : query)
        parts << name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    url.setQuery(parts.join(u'&'), QUrl::StrictMode);
    const QByteArray request = HttpExchange::request(
        "GET", url,
        "x-nxopen-api-key: " + key.toLatin1() + "\r\nAccept: application/json\r\nAccept-Encoding: gzip, deflate\r\n");
    emit sent();
    exchange_->start(url, request, std::make_unique<HttpReplyReader>(NexonApi::bodyLimit, true));
}

void NexonCall::cancel()
{
    if (running_)
        exchange_->cancel();
}

void NexonCall::answered(int failure, const QString &detail)
{
    if (!running_)
        return;
    using Kind = ApiOutcome::Kind;
    switch (HttpExchange::Failure(failure)) {
    case HttpExchange::Failure::Timeout:
    case HttpExchange::Failure::Connection:
        report({Kind::Network, {}, 0, {}, detail});
        return;
    case HttpExchange::Failure::Cancelled:
        report({Kind::Cancelled, {}, 0, {}, detail});
        return;
    case HttpExchange::Failure::None:
        break;
    }
    const HttpReplyReader &reader = *exchange_->reader();
    if (reader.state() != HttpReplyReader::State::Complete) {
        report({Kind::Malformed, {}, reader.status(), {}, reader.fault()});
        return;
    }
    Result result;
    result.status = reader.status();
    result.kind = NexonApi::errorKind(reader.status(), reader.body(), false, &result.errorName);
    if (result.ok())
        result.body = reader.body();
    else
        result.detail = QStringLiteral("status %1 %2").arg(reader.status()).arg(result.errorName);
    report(result);
}

void NexonCall::report(Result result)
{
    running_ = false;
    QMetaObject::invokeMethod(
        this, [this, result = std::move(result)] { emit finished(result); }, Qt::QueuedConnection);
}
