#include "data/nexon_api.h"

#include "data/http_reply_reader.h"
#include "data/reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// A whole number written as text ("1,234", "1234.0") or as a JSON number, not negative.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number < 0 || number >= 9.0e18)
            return std::nullopt;
        return qint64(std::floor(number));
    }
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString().trimmed();
    text.remove(u',');
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,18})(\\.[0-9]*)?")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

QJsonObject objectOf(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    return document.object();
}

// A key goes into a header line as it is: only visible ASCII may pass.
bool usableKey(const QString &key)
{
    if (key.isEmpty() || key.size() > 512)
        return false;
    for (const QChar c : key) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

} // namespace

QUrl NexonApi::baseFor(const std::optional<QByteArray> &localTestVariable,
                       const std::optional<QByteArray> &portVariable)
{
    if (!localTestVariable || *localTestVariable != "1")
        return QUrl(QString::fromLatin1(productionBase));
    int port = localTestPort;
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
    if (portVariable && digits.match(QString::fromLatin1(*portVariable)).hasMatch()) {
        const int number = portVariable->toInt();
        if (number >= 1 && number <= 65535)
            port = number;
    }
    return QUrl(QStringLiteral("http://127.0.0.1:%1/maplestory/v1").arg(port));
}

QUrl NexonApi::processBase()
{
    std::optional<QByteArray> local;
    std::optional<QByteArray> port;
    if (qEnvironmentVariableIsSet("WENDREL_MAPLE_LOCAL_TEST"))
        local = qgetenv("WENDREL_MAPLE_LOCAL_TEST");
    if (qEnvironmentVariableIsSet("MAPLE_HUNT_LOCAL_TEST_PORT"))
        port = qgetenv("MAPLE_HUNT_LOCAL_TEST_PORT");
    return baseFor(local, port);
}

NexonApi::NexonApi(QUrl base, int timeoutMs, QObject *parent)
    : QObject(parent)
    , base_(std::move(base))
    , exchange_(new HttpExchange(timeoutMs > 0 ? timeoutMs : transferTimeoutMs, totalDeadlineMs, this))
    , spacing_(new QTimer(this))
{
    spacing_->setSingleShot(true);
    connect(spacing_, &QTimer::timeout, this, &NexonApi::sendNow);
    connect(exchange_, &HttpExchange::ended, this, &NexonApi::answered);
}

NexonApi::~NexonApi()
{
    done_ = true;
}

ApiOutcome::Kind NexonApi::errorKind(int status, const QByteArray &body, bool lookup, QString *errorName)
{
    using Kind = ApiOutcome::Kind;
    if (status == 200)
        return Kind::Ok;
    const QJsonValue error = objectOf(body).value(QStringLiteral("error"));
    QString name = error.isObject() ? error.toObject().value(QStringLiteral("name")).toString() : QString();
    // A name reaches the status line: only a short code of capitals and digits is one.
    static const QRegularExpression code(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9]{1,24}")));
    if (!code.match(name).hasMatch())
        name.clear();
    if (errorName)
        *errorName = name;
    if (name == QLatin1String("OPENAPI00001"))
        return Kind::ServerError;
    if (name == QLatin1String("OPENAPI00002"))
        return Kind::Forbidden;
    if (name == QLatin1String("OPENAPI00003"))
        return Kind::BadRequest;
    if (name == QLatin1String("OPENAPI00004"))
        return lookup ? Kind::NoCharacter : Kind::BadRequest;
    if (name == QLatin1String("OPENAPI00005"))
        return Kind::BadKey;
    if (name == QLatin1String("OPENAPI00006"))
        return Kind::BadRequest;
    if (name == QLatin1String("OPENAPI00007"))
        return Kind::QuotaSpent;
    if (name == QLatin1String("OPENAPI00009"))
        return Kind::Preparing;
    if (name == QLatin1String("OPENAPI00010"))
        return Kind::GameMaintenance;
    if (name == QLatin1String("OPENAPI00011"))
        return Kind::ApiMaintenance;
    if (!name.isEmpty())
        return Kind::UnknownError;
    // No error named: only the status is left to go by, and a 400 alone says nothing.
    if (status == 429)
        return Kind::QuotaSpent;
    if (status == 503)
        return Kind::ApiMaintenance;
    if (status >= 500)
        return Kind::ServerError;
    if (status == 403)
        return Kind::Forbidden;
    return Kind::UnknownError;
}

QString NexonApi::ocidFrom(const QJsonObject &body)
{
    const QString ocid = body.value(QStringLiteral("ocid")).toString();
    // An identifier, never text to show; anything else is no ocid.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z_-]{1,128}")));
    return pattern.match(ocid).hasMatch() ? ocid : QString();
}

bool NexonApi::readBasic(const QJsonObject &body, CharacterProfile &profile)
{
    const std::optional<qint64> level = wholeNumber(body.value(QStringLiteral("character_level")));
    const QJsonValue name = body.value(QStringLiteral("character_name"));
    if (!level || *level < 1 || *level > 300 || !name.isString())
        return false;
    profile.level = *level;
    profile.name = withoutControlCharacters(name.toString());
    profile.job = withoutControlCharacters(body.value(QStringLiteral("character_class")).toString());
    return true;
}

std::optional<qint64> NexonApi::readPower(const QJsonObject &body)
{
    // A null list is no list.
    const QJsonArray stats = body.value(QStringLiteral("final_stat")).toArray();
    for (const QJsonValue &entry : stats) {
        const QJsonObject stat = entry.toObject();
        if (stat.value(QStringLiteral("stat_name")).toString().trimmed() == QStringLiteral("전투력"))
            return wholeNumber(stat.value(QStringLiteral("stat_value")));
    }
    return std::nullopt;
}

void NexonApi::readSymbols(const QJsonObject &body, CharacterProfile &profile)
{
    const QJsonArray symbols = body.value(QStringLiteral("symbol")).toArray();
    for (const QJsonValue &entry : symbols) {
        const QJsonObject symbol = entry.toObject();
        const QString name = symbol.value(QStringLiteral("symbol_name")).toString();
        const qint64 force = wholeNumber(symbol.value(QStringLiteral("symbol_force"))).value_or(0);
        // By the kind word alone: the names' exact spacing is not fixed, and the 그랜드
        // 어센틱심볼 of the later regions count as Authentic too.
        if (name.contains(QStringLiteral("아케인")))
            profile.arcane += force;
        else if (name.contains(QStringLiteral("어센틱")))
            profile.authentic += force;
    }
}

void NexonApi::load(const QString &key, const QString &name, const QString &knownOcid)
{
    if (!done_)
        cancel();
    done_ = false;
    outcome_ = ApiOutcome();
    profile_ = CharacterProfile();
    relooked_ = false;
    name_ = name;
    if (!usableKey(key)) {
        key_.clear();
        fail(ApiOutcome::Kind::NoKey, QStringLiteral("no usable key"));
        return;
    }
    key_ = key.toLatin1();
    outcome_.ocid = knownOcid;
    send(knownOcid.isEmpty() ? Step::Lookup : Step::Basic);
}

void NexonApi::cancel()
{
    if (done_)
        return;
    spacing_->stop();
    if (exchange_->running())
        exchange_->cancel();
    else
        fail(ApiOutcome::Kind::Cancelled, QStringLiteral("cancelled"));
}

void NexonApi::send(Step step)
{
    step_ = step;
    // The first call goes at once, every later one keeps the spacing.
    spacing_->start(outcome_.calls == 0 ? 0 : callSpacingMs);
}

void NexonApi::sendNow()
{
    if (done_)
        return;
    QUrl url = base_;
    QString query;
    switch (step_) {
    case Step::Lookup:
        url.setPath(base_.path() + QStringLiteral("/id"));
        query = QStringLiteral("character_name=") + QString::fromLatin1(QUrl::toPercentEncoding(name_));
        break;
    case Step::Basic:
        url.setPath(base_.path() + QStringLiteral("/character/basic"));
        break;
    case Step::Stat:
        url.setPath(base_.path() + QStringLiteral("/character/stat"));
        break;
    case Step::Symbols:
        url.setPath(base_.path() + QStringLiteral("/character/symbol-equipment"));
        break;
    }
    if (step_ != Step::Lookup)
        query = QStringLiteral("ocid=") + QString::fromLatin1(QUrl::toPercentEncoding(outcome_.ocid));
    url.setQuery(query, QUrl::StrictMode);
    const QByteArray request = HttpExchange::request(
        "GET", url, "x-nxopen-api-key: " + key_ + "\r\nAccept: application/json\r\nAccept-Encoding: gzip, deflate\r\n");
    ++outcome_.calls;
    emit callSent();
    exchange_->start(url, request, std::make_unique<HttpReplyReader>(bodyLimit, true));
}

void NexonApi::answered(HttpExchange::Failure failure, const QString &detail)
{
    if (done_)
        return;
    using Kind = ApiOutcome::Kind;
    switch (failure) {
    case HttpExchange::Failure::Timeout:
    case HttpExchange::Failure::Connection:
        fail(Kind::Network, detail);
        return;
    case HttpExchange::Failure::Cancelled:
        fail(Kind::Cancelled, detail);
        return;
    case HttpExchange::Failure::None:
        break;
    }
    const HttpReplyReader &reader = *exchange_->reader();
    outcome_.status = reader.status();
    if (reader.state() != HttpReplyReader::State::Complete) {
        fail(Kind::Malformed, reader.fault());
        return;
    }
    const Kind kind = errorKind(reader.status(), reader.body(), step_ == Step::Lookup, &outcome_.errorName);
    if (kind != Kind::Ok) {
        // An ocid can change with the game's content: look it up again, once.
        if (outcome_.errorName == QLatin1String("OPENAPI00003") && step_ != Step::Lookup && !relooked_) {
            relooked_ = true;
            outcome_.errorName.clear();
            outcome_.ocid.clear();
            send(Step::Lookup);
            return;
        }
        fail(kind, QStringLiteral("status %1 %2").arg(reader.status()).arg(outcome_.errorName));
        return;
    }
    outcome_.status = 0;
    const QJsonObject body = objectOf(reader.body());
    if (body.isEmpty()) {
        fail(Kind::Malformed, QStringLiteral("not a JSON object"));
        return;
    }
    switch (step_) {
    case Step::Lookup:
        outcome_.ocid = ocidFrom(body);
        if (outcome_.ocid.isEmpty()) {
            fail(Kind::NoCharacter, QStringLiteral("no ocid"));
            return;
        }
        send(Step::Basic);
        return;
    case Step::Basic:
        if (!readBasic(body, profile_)) {
            fail(Kind::NoData, QStringLiteral("no basic data"));
            return;
        }
        send(Step::Stat);
        return;
    case Step::Stat:
        profile_.power = readPower(body);
        send(Step::Symbols);
        return;
    case Step::Symbols:
        readSymbols(body, profile_);
        outcome_.profile = profile_;
        complete();
        return;
    }
}

void NexonApi::fail(ApiOutcome::Kind kind, const QString &detail)
{
    outcome_.kind = kind;
    outcome_.detail = detail;
    outcome_.profile.reset();
    complete();
}

void NexonApi::complete()
{
    if (done_)
        return;
    done_ = true;
    spacing_->stop();
    key_.clear();
    QMetaObject::invokeMethod(
        this, [this, outcome = outcome_] { emit finished(outcome); }, Qt::QueuedConnection);
}
