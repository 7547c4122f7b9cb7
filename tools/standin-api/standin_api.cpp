#include "standin_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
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

// yyyy-MM-dd, as the API's date parameter is written.
bool isDay(const QString &text)
{
    static const QRegularExpression day(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    return day.match(text).hasMatch();
}

// A symbol of this Force with the level it has there and the growth its next level takes
// (the game's growth: Arcane level² + 11 up to level 20, Authentic 9·level² + 20·level up
// to level 11), none grown yet.
NexonApi::Symbol arcaneSymbol(const QString &region, qint64 force)
{
    const qint64 level = std::max<qint64>(1, force / 10 - 2);
    return {QStringLiteral("아케인심볼 : ") + region, force, level, 0, level < 20 ? level * level + 11 : 0};
}

NexonApi::Symbol authenticSymbol(const QString &name, qint64 force)
{
    const qint64 level = std::max<qint64>(1, force / 10);
    return {name, force, level, 0, level < 11 ? 9 * level * level + 20 * level : 0};
}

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
        symbols.push_back(arcaneSymbol(arcaneRegions[i], force));
        arcane -= force;
    }
    for (qsizetype i = 0; authentic > 0 && i < authenticRegions.size(); ++i) {
        const qint64 force = std::min<qint64>(authentic, 110);
        symbols.push_back(authenticSymbol(QStringLiteral("어센틱심볼 : ") + authenticRegions[i], force));
        authentic -= force;
    }
    if (authentic > 0)
        symbols.push_back(authenticSymbol(QStringLiteral("그랜드 어센틱심볼 : 탈라하트"), authentic));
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

void NexonApi::update(const Character &character)
{
    const QString ocid = ocidOf(character.name);
    if (ocid.isEmpty())
        add(character);
    else
        byOcid_[ocid] = character;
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
    if (endpoint == QLatin1String("/character/list"))
        return listAnswer();
    if (endpoint == QLatin1String("/notice"))
        return noticeAnswer();

    const QString ocid = query.queryItemValue(QStringLiteral("ocid"));
    if (endpoint != QLatin1String("/character/basic") && endpoint != QLatin1String("/character/stat")
        && endpoint != QLatin1String("/character/symbol-equipment"))
        return error(QStringLiteral("OPENAPI00006"));
    if (ocid.isEmpty())
        return error(QStringLiteral("OPENAPI00004"));
    const auto found = byOcid_.find(ocid);
    if (found == byOcid_.end())
        return error(QStringLiteral("OPENAPI00003"));
    if (endpoint == QLatin1String("/character/basic")) {
        const QString date = query.queryItemValue(QStringLiteral("date"));
        Character &character = found->second;
        if (levelNeed_ > 0)
            character.expRate = shareText(character.exp, levelNeed_);
        Script answered = basicAnswer(character, date);
        if (date.isEmpty())
            character.exp += gain_;
        return answered;
    }
    if (endpoint == QLatin1String("/character/stat"))
        return statAnswer(found->second);
    return symbolAnswer(found->second);
}

QString NexonApi::shareText(qint64 exp, qint64 need)
{
    // In 128 bits: exp × 100000 passes 2^63 at the higher levels.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(exp) * 100'000U;
    const auto thousandths = static_cast<qint64>((scaled + static_cast<unsigned __int128>(need) / 2) / need);
    return QStringLiteral("%1.%2").arg(thousandths / 1000).arg(thousandths % 1000, 3, 10, QLatin1Char('0'));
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

Script NexonApi::basicAnswer(const Character &character, const QString &date)
{
    if (!date.isEmpty()) {
        // A past day: its data, or the answer of a day without data.
        if (!isDay(date) || (!today_.isEmpty() && date >= today_))
            return error(QStringLiteral("OPENAPI00004"));
        const QString stamp = date + QStringLiteral("T00:00+09:00");
        const auto day = character.days.find(date);
        if (day == character.days.end())
            return Script::json(json(QJsonObject{{QStringLiteral("date"), stamp},
                                                 {QStringLiteral("character_name"), QJsonValue::Null},
                                                 {QStringLiteral("world_name"), QJsonValue::Null},
                                                 {QStringLiteral("character_class"), QJsonValue::Null},
                                                 {QStringLiteral("character_level"), QJsonValue::Null},
                                                 {QStringLiteral("character_exp"), QJsonValue::Null},
                                                 {QStringLiteral("character_exp_rate"), QJsonValue::Null}}));
        return Script::json(json(QJsonObject{{QStringLiteral("date"), stamp},
                                             {QStringLiteral("character_name"), character.name},
                                             {QStringLiteral("world_name"), character.world},
                                             {QStringLiteral("character_class"), character.job},
                                             {QStringLiteral("character_level"), day->second.level},
                                             {QStringLiteral("character_exp"), day->second.exp},
                                             {QStringLiteral("character_exp_rate"), QStringLiteral("0.000")}}));
    }
    if (emptyDay_) {
        emptyDay_ = false;
        return Script::json(json(QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-12-17T00:00+09:00")},
                                             {QStringLiteral("character_name"), QJsonValue::Null},
                                             {QStringLiteral("character_level"), QJsonValue::Null},
                                             {QStringLiteral("character_class"), QJsonValue::Null}}));
    }
    return Script::json(json(QJsonObject{{QStringLiteral("date"), latestDate},
                                         {QStringLiteral("character_name"), character.name},
                                         {QStringLiteral("world_name"), character.world},
                                         {QStringLiteral("character_gender"), QStringLiteral("남")},
                                         {QStringLiteral("character_class"), character.job},
                                         {QStringLiteral("character_class_level"), QStringLiteral("6")},
                                         {QStringLiteral("character_level"), character.level},
                                         {QStringLiteral("character_exp"), character.exp},
                                         {QStringLiteral("character_exp_rate"), character.expRate}}));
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
                                   {QStringLiteral("symbol_level"), symbol.level},
                                   {QStringLiteral("symbol_growth_count"), symbol.growth},
                                   {QStringLiteral("symbol_require_growth_count"), symbol.growthNeeded}});
    }
    return Script::json(
        json(QJsonObject{{QStringLiteral("date"), latestDate},
                         {QStringLiteral("character_class"), character.job},
                         {QStringLiteral("symbol"), symbols.isEmpty() ? QJsonValue() : QJsonValue(symbols)}}));
}

Script NexonApi::listAnswer() const
{
    QJsonArray characters;
    for (const QString &name : account_) {
        const QString ocid = ocidOf(name);
        const auto found = byOcid_.find(ocid);
        if (found == byOcid_.end())
            continue;
        characters.append(QJsonObject{{QStringLiteral("ocid"), ocid},
                                      {QStringLiteral("character_name"), found->second.name},
                                      {QStringLiteral("world_name"), found->second.world},
                                      {QStringLiteral("character_class"), found->second.job},
                                      {QStringLiteral("character_level"), found->second.level}});
    }
    return Script::json(
        json(QJsonObject{{QStringLiteral("account_list"),
                          QJsonArray{QJsonObject{{QStringLiteral("account_id"), QStringLiteral("standin-account")},
                                                 {QStringLiteral("character_list"), characters}}}}}));
}

Script NexonApi::noticeAnswer() const
{
    QJsonArray notices;
    for (const Notice &notice : notices_) {
        notices.append(
            QJsonObject{{QStringLiteral("title"), notice.title},
                        {QStringLiteral("url"), QStringLiteral("https://example.invalid/notice/%1").arg(notice.id)},
                        {QStringLiteral("notice_id"), notice.id},
                        {QStringLiteral("date"), notice.date}});
    }
    return Script::json(json(QJsonObject{{QStringLiteral("notice"), notices}}));
}

} // namespace standin
