/*
 * Turns a LevellingRecord into indented JSON text and back, and drops its outdated entries.
 * encode() writes what the record holds with hardly a check, while decode() holds a file against
 * fixed ranges and refuses the whole of it at the first value that does not fit, so a caller gets
 * a full record or a reason. The helpers in the unnamed namespace answer a bad value with an empty
 * optional, which decode() turns into a Refused. Reading and writing the file and calling prune()
 * are left to the caller.
 */
#include "data/levelling_record.h"

#include "rules/levels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using rules::nexon::Symbol;
using rules::nexon::SymbolKind;

// encode() writes this text and the version below, and decode() compares both, so changing either
// makes files already written come back as Damaged.
constexpr auto kindName = "maple-hunt levelling";
constexpr int version = 1;

QString textOf(rules::Day day)
{
    return QString::fromStdString(rules::dayText(day));
}

// Authentic leaves the switch for the last return, which also catches a value outside the
// enumeration. The texts must match those symbolKindNamed() knows.
QString symbolKindName(SymbolKind kind)
{
    switch (kind) {
    case SymbolKind::Arcane:
        return QStringLiteral("arcane");
    case SymbolKind::Authentic:
        break;
    case SymbolKind::GrandAuthentic:
        return QStringLiteral("grand_authentic");
    }
    return QStringLiteral("authentic");
}

std::optional<SymbolKind> symbolKindNamed(const QString &name)
{
    if (name == QLatin1String("arcane"))
        return SymbolKind::Arcane;
    if (name == QLatin1String("authentic"))
        return SymbolKind::Authentic;
    if (name == QLatin1String("grand_authentic"))
        return SymbolKind::GrandAuthentic;
    return std::nullopt;
}

// A whole number of at least 0 as JSON keeps one exactly.
std::optional<std::int64_t> count(const QJsonValue &value, std::int64_t most)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast, because converting a double that does not fit in 64
    // bits is undefined. The negated comparison refuses NaN as well. A fraction fails the last
    // test: 2.5 is cast to 2, and 2 differs from 2.5.
    if (!(number >= 0) || number > double(most) || number != double(std::int64_t(number)))
        return std::nullopt;
    return std::int64_t(number);
}

// Decimal digits, within 64 bits.
std::optional<std::int64_t> digits(const QJsonValue &value)
{
    const QString text = value.toString();
    // Eighteen digits reach at most 999,999,999,999,999,999, below the 64-bit limit of about 9.22
    // * 10^18, so toLongLong() cannot overflow; nineteen digits might.
    if (!value.isString() || text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return text.toLongLong();
}

// One bad entry refuses the whole list rather than being left out. An empty array is a valid list
// with no symbols, which differs from the empty optional.
std::optional<std::vector<Symbol>> symbolsOf(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<Symbol> out;
    for (const QJsonValue &entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        const std::optional<SymbolKind> kind = symbolKindNamed(object.value(QStringLiteral("kind")).toString());
        const QString region = object.value(QStringLiteral("region")).toString();
        const std::optional<std::int64_t> level = count(object.value(QStringLiteral("level")), 100);
        const std::optional<std::int64_t> growth = count(object.value(QStringLiteral("growth")), 1'000'000);
        const std::optional<std::int64_t> force = count(object.value(QStringLiteral("force")), 1'000);
        if (!entry.isObject() || !kind || region.isEmpty() || region.size() > 64 || !level || !growth || !force)
            return std::nullopt;
        Symbol symbol;
        symbol.kind = *kind;
        symbol.region = region.toStdString();
        symbol.level = level;
        symbol.growth = growth;
        symbol.force = *force;
        const QJsonValue need = object.value(QStringLiteral("need"));
        // "need" may be missing or null, and growthNeeded then stays empty; a value that is there
        // but out of range still refuses the list.
        if (!need.isUndefined() && !need.isNull()) {
            symbol.growthNeeded = count(need, 1'000'000);
            if (!symbol.growthNeeded)
                return std::nullopt;
        }
        out.push_back(std::move(symbol));
    }
    return out;
}

// The readings kept: a time, a level, and the experience and share where the API gave them.
std::optional<std::vector<rules::ExperienceReading>> readingsOf(const QJsonValue &value)
{
    // A missing list means no readings, while null or another type is an error: the first gives an
    // empty vector, the second an empty optional.
    if (value.isUndefined())
        return std::vector<rules::ExperienceReading>();
    if (!value.isArray() || value.toArray().size() > qsizetype(LevellingRecord::mostReadings))
        return std::nullopt;
    std::vector<rules::ExperienceReading> out;
    for (const QJsonValue &entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        // Seconds since 1970 up to the year 2200.
        const std::optional<std::int64_t> at = count(object.value(QStringLiteral("at")), 7'258'118'400);
        const std::optional<std::int64_t> level = count(object.value(QStringLiteral("level")), rules::topLevel);
        if (!entry.isObject() || !at || !level || *level < 1)
            return std::nullopt;
        rules::ExperienceReading reading{std::chrono::sys_seconds(std::chrono::seconds(*at)), *level, {}, {}};
        const QJsonValue exp = object.value(QStringLiteral("exp"));
        // The assignment stores the figure and the negation asks whether digits() found one, not
        // whether it is zero: "0" is kept as 0. A missing "exp" is allowed, but null is refused
        // here, unlike "need" above.
        if (!exp.isUndefined() && !(reading.exp = digits(exp)))
            return std::nullopt;
        const QJsonValue share = object.value(QStringLiteral("share"));
        if (!share.isUndefined() && !(reading.apiThousandths = count(share, 100'000)))
            return std::nullopt;
        // Times must rise strictly, which keeps the list oldest first and without duplicates:
        // after a reading at 1000, one at 1000 is refused and one at 1001 taken.
        if (!out.empty() && reading.at <= out.back().at)
            return std::nullopt;
        out.push_back(reading);
    }
    return out;
}

} // namespace

// Leaves the readings as they are. The comparisons are strict, so an entry exactly at the limit
// stays: for 2026-12-16 and 35 days the limit is 2026-11-11, and a symbol snapshot of 2026-11-10
// is dropped.
void LevellingRecord::prune(rules::Day today)
{
    std::erase_if(days, [&](const auto &entry) { return entry.first < today - std::chrono::days(daysKept); });
    std::erase_if(symbols, [&](const auto &entry) { return entry.first < today - std::chrono::days(symbolDaysKept); });
}

QByteArray LevellingRecord::encode() const
{
    QJsonObject dayObject;
    for (const auto &[day, record] : days) {
        // A day without data is written as null instead of being skipped, so that decode() brings
        // it back as a known day with an empty record.
        dayObject.insert(textOf(day),
                         record ? QJsonValue(QJsonObject{{QStringLiteral("level"), qint64(record->level)},
                                                         {QStringLiteral("exp"), QString::number(record->exp)}})
                                : QJsonValue(QJsonValue::Null));
    }
    QJsonObject symbolObject;
    for (const auto &[day, held] : symbols) {
        QJsonArray list;
        for (const Symbol &symbol : held) {
            // A region name no symbol has is not kept (decode() would refuse the file).
            if (symbol.region.empty() || QString::fromStdString(symbol.region).size() > 64)
                continue;
            // symbolsOf() demands level and growth, so an absent one is written as 0 and comes
            // back as 0, not as empty. growthNeeded may be left out.
            QJsonObject entry{{QStringLiteral("kind"), symbolKindName(symbol.kind)},
                              {QStringLiteral("region"), QString::fromStdString(symbol.region)},
                              {QStringLiteral("level"), qint64(symbol.level.value_or(0))},
                              {QStringLiteral("growth"), qint64(symbol.growth.value_or(0))},
                              {QStringLiteral("force"), qint64(symbol.force)}};
            if (symbol.growthNeeded)
                entry.insert(QStringLiteral("need"), qint64(*symbol.growthNeeded));
            list.append(entry);
        }
        symbolObject.insert(textOf(day), list);
    }
    // The order and number of readings are not checked here: there must be at most mostReadings of
    // them, with rising times, or decode() refuses the file as damaged.
    QJsonArray readingList;
    for (const rules::ExperienceReading &reading : readings) {
        QJsonObject entry{{QStringLiteral("at"), qint64(reading.at.time_since_epoch().count())},
                          {QStringLiteral("level"), qint64(reading.level)}};
        // An empty figure has to be left out, since readingsOf() refuses null.
        if (reading.exp)
            entry.insert(QStringLiteral("exp"), QString::number(*reading.exp));
        if (reading.apiThousandths)
            entry.insert(QStringLiteral("share"), qint64(*reading.apiThousandths));
        readingList.append(entry);
    }
    const QJsonObject document{{QStringLiteral("kind"), QLatin1String(kindName)},
                               {QStringLiteral("version"), version},
                               {QStringLiteral("ocid"), ocid},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("days"), dayObject},
                               {QStringLiteral("symbols"), symbolObject},
                               {QStringLiteral("readings"), readingList}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

// Checks from the outside in: JSON, kind and version, ocid, then the content. A file of another
// ocid is therefore reported as Foreign without its days being looked at. `ocid` is the character
// the caller expects.
std::variant<LevellingRecord, LevellingRecord::Refused> LevellingRecord::decode(const QByteArray &bytes,
                                                                                const QString &ocid)
{
    const auto damaged = [](const QString &why) { return Refused{Refused::Why::Damaged, why}; };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return damaged(QStringLiteral("not JSON"));
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("kind")).toString() != QLatin1String(kindName)
        || root.value(QStringLiteral("version")).toInt() != version)
        return damaged(QStringLiteral("not a levelling record of this version"));
    LevellingRecord out;
    out.ocid = root.value(QStringLiteral("ocid")).toString();
    if (out.ocid != ocid)
        return Refused{Refused::Why::Foreign, QStringLiteral("another character's")};
    out.name = root.value(QStringLiteral("name")).toString();
    const QJsonValue days = root.value(QStringLiteral("days"));
    const QJsonValue symbols = root.value(QStringLiteral("symbols"));
    if (!days.isObject() || !symbols.isObject())
        return damaged(QStringLiteral("without its days"));
    const QJsonObject dayObject = days.toObject();
    for (auto it = dayObject.begin(); it != dayObject.end(); ++it) {
        const std::optional<rules::Day> day = rules::dayFromText(it.key().toStdString());
        if (!day)
            return damaged(QStringLiteral("a day that is not a date"));
        // null is tested before the object check below, which would refuse it. The day is stored
        // with an empty record, so it is present in the map.
        if (it.value().isNull()) {
            out.days[*day] = std::nullopt;
            continue;
        }
        const QJsonObject end = it.value().toObject();
        const std::optional<std::int64_t> level = count(end.value(QStringLiteral("level")), rules::topLevel);
        const std::optional<std::int64_t> exp = digits(end.value(QStringLiteral("exp")));
        if (!it.value().isObject() || !level || *level < 1 || !exp)
            return damaged(QStringLiteral("a day with figures no character has"));
        out.days[*day] = rules::DayEnd{*level, *exp};
    }
    const QJsonObject symbolObject = symbols.toObject();
    for (auto it = symbolObject.begin(); it != symbolObject.end(); ++it) {
        const std::optional<rules::Day> day = rules::dayFromText(it.key().toStdString());
        std::optional<std::vector<Symbol>> held = symbolsOf(it.value());
        if (!day || !held)
            return damaged(QStringLiteral("symbols that are not the game's"));
        out.symbols[*day] = std::move(*held);
    }
    std::optional<std::vector<rules::ExperienceReading>> readings = readingsOf(root.value(QStringLiteral("readings")));
    if (!readings)
        return damaged(QStringLiteral("readings that are not the API's"));
    out.readings = std::move(*readings);
    return out;
}
