#include "data/nexon_api.h"

#include "data/http_reply_reader.h"
#include "data/reply.h"
#include "rules/nexon_errors.h"
#include "rules/nexon_replies.h"

#include <QRegularExpression>
#include <QTimer>

#include <string_view>

namespace {

namespace nexon = rules::nexon;

std::string_view viewOf(const QByteArray &body)
{
    return std::string_view(body.constData(), std::size_t(body.size()));
}

// What the player is told an API error stands for. `lookup`: the error answers the name look-up.
ApiOutcome::Kind kindOf(const nexon::ApiError &error, bool lookup)
{
    using Kind = ApiOutcome::Kind;
    switch (error.kind) {
    case nexon::ErrorKind::ServerError:
        return Kind::ServerError;
    case nexon::ErrorKind::Forbidden:
        return Kind::Forbidden;
    case nexon::ErrorKind::InvalidParameter:
        // What the name look-up answers for a name no character has.
        return lookup ? Kind::NoCharacter : Kind::BadRequest;
    case nexon::ErrorKind::InvalidIdentifier:
    case nexon::ErrorKind::InvalidPath:
        return Kind::BadRequest;
    case nexon::ErrorKind::InvalidKey:
        return Kind::BadKey;
    case nexon::ErrorKind::RateExceeded:
        return Kind::QuotaSpent;
    case nexon::ErrorKind::Preparing:
        return Kind::Preparing;
    case nexon::ErrorKind::GameMaintenance:
        return Kind::GameMaintenance;
    case nexon::ErrorKind::ApiMaintenance:
        return Kind::ApiMaintenance;
    case nexon::ErrorKind::Unknown:
        break;
    }
    return Kind::UnknownError;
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
    const std::optional<nexon::ApiError> error = nexon::errorOf(status, viewOf(body));
    if (errorName)
        *errorName = error ? QString::fromStdString(error->name) : QString();
    return error ? kindOf(*error, lookup) : ApiOutcome::Kind::Ok;
}

void NexonApi::load(const QString &key, const QString &name, const QString &knownOcid, const QSet<QString> &notAgain)
{
    if (!done_)
        cancel();
    done_ = false;
    outcome_ = ApiOutcome();
    profile_ = CharacterProfile();
    relooked_ = false;
    notAgain_ = notAgain;
    name_ = name;
    if (!usableKey(key)) {
        key_.clear();
        fail(ApiOutcome::Kind::NoKey, QStringLiteral("no usable key"));
        return;
    }
    key_ = key.toLatin1();
    outcome_.ocid = knownOcid;
    ocidKept_ = !knownOcid.isEmpty();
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
    spacing_->start(outcome_.calls == 0 ? 0 : spacingMs_);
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
    if (const std::optional<nexon::ApiError> error = nexon::errorOf(reader.status(), viewOf(reader.body()))) {
        // An ocid can change with the game's content: look it up again, once.
        if (error->kind == nexon::ErrorKind::InvalidIdentifier && step_ != Step::Lookup && lookUpAgain())
            return;
        outcome_.errorName = QString::fromStdString(error->name);
        fail(kindOf(*error, step_ == Step::Lookup),
             QStringLiteral("status %1 %2").arg(reader.status()).arg(outcome_.errorName));
        return;
    }
    outcome_.status = 0;
    read(reader.body());
}

bool NexonApi::lookUpAgain()
{
    if (relooked_ || notAgain_.contains(outcome_.ocid))
        return false;
    relooked_ = true;
    ocidKept_ = false;
    outcome_.lookedUpAgain = outcome_.ocid;
    outcome_.errorName.clear();
    outcome_.ocid.clear();
    send(Step::Lookup);
    return true;
}

void NexonApi::read(const QByteArray &answer)
{
    using Kind = ApiOutcome::Kind;
    const std::string_view body = viewOf(answer);
    const auto faulted = [this](const nexon::Fault &fault) {
        fail(fault.kind == nexon::Fault::Kind::NoData ? Kind::NoData : Kind::Malformed,
             QString::fromStdString(fault.what));
    };
    switch (step_) {
    case Step::Lookup: {
        const nexon::Decoded<std::string> ocid = nexon::decodeOcid(body);
        if (const auto *fault = std::get_if<nexon::Fault>(&ocid))
            return faulted(*fault);
        outcome_.ocid = QString::fromStdString(std::get<std::string>(ocid));
        send(Step::Basic);
        return;
    }
    case Step::Basic: {
        const nexon::Decoded<nexon::Basic> basic = nexon::decodeBasic(body, name_.toStdString());
        if (const auto *fault = std::get_if<nexon::Fault>(&basic)) {
            if (fault->kind != nexon::Fault::Kind::OtherCharacter)
                return faulted(*fault);
            // A kept ocid may have passed to another character: the name decides.
            if (ocidKept_ && lookUpAgain())
                return;
            outcome_.ocid.clear();
            fail(Kind::OtherCharacter, QString::fromStdString(fault->what));
            return;
        }
        const nexon::Basic &read = std::get<nexon::Basic>(basic);
        profile_.name = QString::fromStdString(read.name);
        profile_.job = withoutControlCharacters(QString::fromStdString(read.job));
        profile_.level = read.level;
        profile_.world = withoutControlCharacters(QString::fromStdString(read.world));
        profile_.exp = read.exp;
        profile_.expRate = read.expRate ? QString::fromStdString(read.expRate->text) : QString();
        send(Step::Stat);
        return;
    }
    case Step::Stat: {
        const nexon::Decoded<nexon::Stat> stat = nexon::decodeStat(body);
        if (const auto *fault = std::get_if<nexon::Fault>(&stat))
            return faulted(*fault);
        profile_.power = std::get<nexon::Stat>(stat).power;
        send(Step::Symbols);
        return;
    }
    case Step::Symbols: {
        const nexon::Decoded<nexon::Symbols> symbols = nexon::decodeSymbols(body);
        if (const auto *fault = std::get_if<nexon::Fault>(&symbols))
            return faulted(*fault);
        profile_.arcane = std::get<nexon::Symbols>(symbols).arcane;
        profile_.authentic = std::get<nexon::Symbols>(symbols).authentic;
        outcome_.profile = profile_;
        complete();
        return;
    }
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
