#include "standin_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace standin {

namespace {

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString folded(const QString &name)
{
    return name.toLower().normalized(QString::NormalizationForm_C);
}

// The latest data carries no date.
constexpr QJsonValue::Type latestDate = QJsonValue::Null;

} // namespace

int NexonApi::statusOf(const QString &errorName)
{
    static const std::map<QString, int> statuses{
        {QStringLiteral("OPENAPI00001"), 500}, {QStringLiteral("OPENAPI00002"), 403},
        {QStringLiteral("OPENAPI00003"), 400}, {QStringLiteral("OPENAPI00004"), 400},
        {QStringLiteral("OPENAPI00005"), 400}, {QStringLiteral("OPENAPI00006"), 400},
        {QStringLiteral("OPENAPI00007"), 429}, {QStringLiteral("OPENAPI00009"), 400},
        {QStringLiteral("OPENAPI00010"), 400}, {QStringLiteral("OPENAPI00011"), 503},
    };
    const auto found = statuses.find(errorName);
    return found == statuses.end() ? 400 : found->second;
}

QList<NexonApi::Symbol> NexonApi::symbolsFor(qint64 arcane, qint64 authentic)
{
    static const QStringList arcaneRegions{QStringLiteral("소멸의 여로"), QStringLiteral("츄츄 아일랜드"),
                                           QStringLiteral("레헬른"),      QStringLiteral("아르카나"),
                                           QStringLiteral("모라스"),      QStringLiteral("에스페라")};
    static const QStringList authenticRegions{QStringLiteral("세르니움"),   QStringLiteral("아르크스"),
                                              QStringLiteral("오디움"),     QStringLiteral("도원경"),
                                              QStringLiteral("아르테리아"), QStringLiteral("카르시온")};
    QList<Symbol> symbols;
    for (qsizetype i = 0; arcane > 0 && i < arcaneRegions.size(); ++i) {
        const qint64 force = std::min<qint64>(arcane, 220);
        symbols.push_back({QStringLiteral("아케인심볼 : ") + arcaneRegions[i], force});
        arcane -= force;
    }
    for (qsizetype i = 0; authentic > 0 && i < authenticRegions.size(); ++i) {
        const qint64 force = std::min<qint64>(authentic, 110);
        symbols.push_back({QStringLiteral("어센틱심볼 : ") + authenticRegions[i], force});
        authentic -= force;
    }
    if (authentic > 0)
        symbols.push_back({QStringLiteral("그랜드 어센틱심볼 : 탈라하트"), authentic});
    return symbols;
}

NexonApi::NexonApi(const QByteArray &key, QObject *parent)
    : QObject(parent)
    , key_(key)
{
    server_.setResponder([this](const Received &request) { return answer(request); });
}

bool NexonApi::listen(quint16 port)
{
    return server_.listen(port);
}

QUrl NexonApi::base() const
{
    return server_.url(QStringLiteral("/maplestory/v1"));
}

void NexonApi::add(const Character &character)
{
    const QString ocid = QStringLiteral("ocid%1c0ffee").arg(++issued_);
    byOcid_[ocid] = character;
    ocidByName_[folded(character.name)] = ocid;
}

void NexonApi::renewOcid(const QString &name)
{
    const auto found = ocidByName_.find(folded(name));
    if (found == ocidByName_.end())
        return;
    Character character = byOcid_[found->second];
    byOcid_.erase(found->second);
    add(character);
}

void NexonApi::pointNameAt(const QString &name, const QString &other)
{
    const QString ocid = ocidOf(other);
    if (!ocid.isEmpty())
        ocidByName_[folded(name)] = ocid;
}

QString NexonApi::ocidOf(const QString &name) const
{
    const auto found = ocidByName_.find(folded(name));
    return found == ocidByName_.end() ? QString() : found->second;
}

void NexonApi::failWith(const QString &errorName, const QString &pathSuffix)
{
    failure_ = errorName;
    failurePath_ = pathSuffix;
}

int NexonApi::calls(const QString &pathSuffix) const
{
    int count = 0;
    for (const Received &request : server_.received()) {
        const QString path = QUrl(QString::fromLatin1(request.target)).path();
        if (path.endsWith(pathSuffix))
            ++count;
    }
    return count;
}

Script NexonApi::error(const QString &name)
{
    Script script = Script::json(json(QJsonObject{
        {QStringLiteral("error"),
         QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("message"), QStringLiteral("stand-in error")}}}}));
    script.status = statusOf(name);
    return script;
}

Script NexonApi::answer(const Received &request)
{
    const QUrl url(QString::fromLatin1(request.target));
    const QString path = url.path();
    const QUrlQuery query(url);
    if (request.method != "GET")
        return error(QStringLiteral("OPENAPI00006"));
    if (request.header("x-nxopen-api-key").value_or(QByteArray()) != key_)
        return error(QStringLiteral("OPENAPI00005"));
    if (!failure_.isEmpty() && path.endsWith(failurePath_))
        return error(failure_);
    const QString prefix = QStringLiteral("/maplestory/v1");
    if (!path.startsWith(prefix))
        return error(QStringLiteral("OPENAPI00006"));
    const QString endpoint = path.mid(prefix.size());

    if (endpoint == QLatin1String("/id"))
        return idAnswer(query.queryItemValue(QStringLiteral("character_name"), QUrl::FullyDecoded));

    const QString ocid = query.queryItemValue(QStringLiteral("ocid"));
    if (endpoint != QLatin1String("/character/basic") && endpoint != QLatin1String("/character/stat")
        && endpoint != QLatin1String("/character/symbol-equipment"))
        return error(QStringLiteral("OPENAPI00006"));
    if (ocid.isEmpty())
        return error(QStringLiteral("OPENAPI00004"));
    const auto found = byOcid_.find(ocid);
    if (found == byOcid_.end())
        return error(QStringLiteral("OPENAPI00003"));
    if (endpoint == QLatin1String("/character/basic"))
        return basicAnswer(found->second);
    if (endpoint == QLatin1String("/character/stat"))
        return statAnswer(found->second);
    return symbolAnswer(found->second);
}

Script NexonApi::idAnswer(const QString &name)
{
    if (name.isEmpty())
        return error(QStringLiteral("OPENAPI00004"));
    if (renewOnLookup_)
        renewOcid(name);
    const auto found = ocidByName_.find(folded(name));
    if (found == ocidByName_.end())
        return error(QStringLiteral("OPENAPI00004"));
    return Script::json(json(QJsonObject{{QStringLiteral("ocid"), found->second}}));
}

Script NexonApi::basicAnswer(const Character &character)
{
    if (emptyDay_) {
        emptyDay_ = false;
        return Script::json(json(QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-12-17T00:00+09:00")},
                                             {QStringLiteral("character_name"), QJsonValue::Null},
                                             {QStringLiteral("character_level"), QJsonValue::Null},
                                             {QStringLiteral("character_class"), QJsonValue::Null}}));
    }
    return Script::json(json(QJsonObject{{QStringLiteral("date"), latestDate},
                                         {QStringLiteral("character_name"), character.name},
                                         {QStringLiteral("world_name"), QStringLiteral("스카니아")},
                                         {QStringLiteral("character_gender"), QStringLiteral("남")},
                                         {QStringLiteral("character_class"), character.job},
                                         {QStringLiteral("character_class_level"), QStringLiteral("6")},
                                         {QStringLiteral("character_level"), character.level},
                                         {QStringLiteral("character_exp"), 1234567},
                                         {QStringLiteral("character_exp_rate"), QStringLiteral("12.345")}}));
}

Script NexonApi::statAnswer(const Character &character)
{
    QJsonArray stats{
        QJsonObject{{QStringLiteral("stat_name"), QStringLiteral("최소 스탯공격력")},
                    {QStringLiteral("stat_value"), QStringLiteral("1234567")}},
        QJsonObject{{QStringLiteral("stat_name"), QStringLiteral("STR")},
                    {QStringLiteral("stat_value"), QStringLiteral("4321")}},
    };
    if (!character.power.isNull())
        stats.append(QJsonObject{{QStringLiteral("stat_name"), QStringLiteral("전투력")},
                                 {QStringLiteral("stat_value"), character.power}});
    return Script::json(json(QJsonObject{{QStringLiteral("date"), latestDate},
                                         {QStringLiteral("character_class"), character.job},
                                         {QStringLiteral("final_stat"), stats},
                                         {QStringLiteral("remain_ap"), 0}}));
}

Script NexonApi::symbolAnswer(const Character &character)
{
    QJsonArray symbols;
    for (const Symbol &symbol : character.symbols) {
        symbols.append(QJsonObject{{QStringLiteral("symbol_name"), symbol.name},
                                   {QStringLiteral("symbol_icon"), QStringLiteral("https://example.invalid/icon.png")},
                                   {QStringLiteral("symbol_force"), QString::number(symbol.force)},
                                   {QStringLiteral("symbol_level"), 20},
                                   {QStringLiteral("symbol_growth_count"), 0}});
    }
    return Script::json(
        json(QJsonObject{{QStringLiteral("date"), latestDate},
                         {QStringLiteral("character_class"), character.job},
                         {QStringLiteral("symbol"), symbols.isEmpty() ? QJsonValue() : QJsonValue(symbols)}}));
}

} // namespace standin
