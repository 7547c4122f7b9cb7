// Feeds arbitrary bytes to the service reply's two parsers: the "X-Maple-TTL" header
// and the JSON body. Layout of an input:
//   byte 0     255: no header; otherwise the header is the next (byte 0 % 32) bytes
//   then       the header's bytes, then the body
// The time to live must always lie in 1..900 and follow the plain cases of its syntax.
// A decoded reply must survive a trip through a JSON writer unchanged, agree with Qt's
// plain reading of the body where a double is exact, hold only integers written out in
// the body digit for digit (no rounding through a double), and its matches() and
// answer() must keep their promises.

#include "data/recommendation_service.h"
#include "data/reply.h"
#include "rules/levels.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_reply: %s\n", what);
        std::abort();
    }
}

void checkTtl(const std::optional<QByteArray> &header)
{
    const qint64 ttl = RecommendationService::parseTtl(header);
    check(ttl >= 1 && ttl <= 900, "time to live outside 1..900");
    if (!header || header->isEmpty()) {
        check(ttl == 900, "a missing or empty header does not give 900");
        return;
    }
    const bool onlySignsAndDigits = std::all_of(header->begin(), header->end(),
                                                [](char c) { return c == '+' || c == '-' || (c >= '0' && c <= '9'); });
    if (!onlySignsAndDigits) {
        check(ttl == 900, "a header with other characters does not give 900");
        return;
    }
    const bool onlyDigits = std::all_of(header->begin(), header->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (onlyDigits && header->size() <= 18) {
        const qint64 value = header->toLongLong();
        check(ttl == std::clamp<qint64>(value, 1, 900), "a plain number is not clamped to 1..900");
    }
}

QJsonValue kindJson(const std::optional<rules::ForceKind> &kind)
{
    if (!kind)
        return QJsonValue::Null;
    switch (*kind) {
    case rules::ForceKind::Arcane:
        return QStringLiteral("arcane");
    case rules::ForceKind::Authentic:
        return QStringLiteral("authentic");
    case rules::ForceKind::None:
        break;
    }
    return QStringLiteral("none");
}

QJsonValue optionalJson(const std::optional<qint64> &value)
{
    return value ? QJsonValue(*value) : QJsonValue::Null;
}

QJsonValue placeJson(const std::optional<ReplyGround> &place)
{
    if (!place)
        return QJsonValue::Null;
    return QJsonObject{{QStringLiteral("region"), place->region},
                       {QStringLiteral("map"), place->map},
                       {QStringLiteral("need"), place->need},
                       {QStringLiteral("kind"), kindJson(place->kind)}};
}

QByteArray writeJson(const Reply &reply)
{
    const QJsonObject object{
        {QStringLiteral("name"), reply.name},
        {QStringLiteral("job"), reply.job},
        {QStringLiteral("level"), reply.level},
        {QStringLiteral("force"), reply.force},
        {QStringLiteral("power"), reply.power},
        {QStringLiteral("minimum"), reply.minimum},
        {QStringLiteral("terrain"), placeJson(reply.terrain)},
        {QStringLiteral("efficiency"), placeJson(reply.efficiency)},
        {QStringLiteral("arcane"), optionalJson(reply.arcane)},
        {QStringLiteral("authentic"), optionalJson(reply.authentic)},
        {QStringLiteral("minimum_kind"), kindJson(reply.minimumKind)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool samePlace(const std::optional<ReplyGround> &a, const std::optional<ReplyGround> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->region == b->region && a->map == b->map && a->need == b->need && a->kind == b->kind);
}

bool sameReply(const Reply &a, const Reply &b)
{
    return a.name == b.name && a.job == b.job && a.level == b.level && a.force == b.force && a.power == b.power
        && a.minimum == b.minimum && samePlace(a.terrain, b.terrain) && samePlace(a.efficiency, b.efficiency)
        && a.arcane == b.arcane && a.authentic == b.authentic && a.minimumKind == b.minimumKind;
}

// Qt's reader keeps large numbers as doubles; compare only where that is exact.
void checkInteger(const QJsonValue &value, qint64 expected, const char *what)
{
    constexpr qint64 exact = qint64(1) << 53;
    if (expected > -exact && expected < exact)
        check(value.isDouble() && value.toInteger(expected + 1) == expected, what);
}

// Qt's reader refuses numbers beyond the range of a double (1e400), which JSON allows and
// the decoder ignores in members it does not read. Such numbers (outside strings) are
// replaced by 0 before Qt reads the body; no member the decoder reads can hold one.
QByteArray withoutHugeNumbers(const QByteArray &body)
{
    QByteArray out;
    out.reserve(body.size());
    bool inString = false;
    for (qsizetype i = 0; i < body.size();) {
        const char c = body[i];
        if (inString) {
            out += c;
            if (c == '\\' && i + 1 < body.size()) {
                out += body[i + 1];
                i += 2;
                continue;
            }
            inString = c != '"';
            ++i;
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            qsizetype end = i + 1;
            while (end < body.size() && body[end] != '\0' && std::strchr("0123456789+-.eE", body[end]) != nullptr)
                ++end;
            const std::string token(body.constData() + i, static_cast<std::size_t>(end - i));
            errno = 0;
            char *stop = nullptr;
            std::strtod(token.c_str(), &stop);
            out += (errno == ERANGE) ? QByteArray("0") : QByteArray(token.data(), qsizetype(token.size()));
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

void checkAgainstQt(const QByteArray &body, const Reply &reply)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(withoutHugeNumbers(body), &error);
    check(error.error == QJsonParseError::NoError && document.isObject(), "Qt's reader refuses a decoded body");
    const QJsonObject object = document.object();
    check(object.value(QStringLiteral("name")).toString() == reply.name, "name differs from Qt's reading");
    check(object.value(QStringLiteral("job")).toString() == reply.job, "job differs from Qt's reading");
    checkInteger(object.value(QStringLiteral("level")), reply.level, "level differs from Qt's reading");
    checkInteger(object.value(QStringLiteral("force")), reply.force, "force differs from Qt's reading");
    checkInteger(object.value(QStringLiteral("power")), reply.power, "power differs from Qt's reading");
    checkInteger(object.value(QStringLiteral("minimum")), reply.minimum, "minimum differs from Qt's reading");
    for (const auto &[key, place] : {std::pair{QStringLiteral("terrain"), &reply.terrain},
                                     std::pair{QStringLiteral("efficiency"), &reply.efficiency}}) {
        const QJsonValue value = object.value(key);
        check(place->has_value() == value.isObject(), "a place's presence differs from Qt's reading");
        if (*place) {
            const QJsonObject o = value.toObject();
            check(o.value(QStringLiteral("region")).toString() == (*place)->region, "region differs from Qt's reading");
            check(o.value(QStringLiteral("map")).toString() == (*place)->map, "map differs from Qt's reading");
            checkInteger(o.value(QStringLiteral("need")), (*place)->need, "need differs from Qt's reading");
        }
    }
}

// Every integer the decoder gives is written in the body with exactly its digits: a
// value that went through a double (260.0, 9007199254740993.0, -9223372036854775809)
// would show up here as digits the body does not hold.
void checkWrittenOut(const QByteArray &body, const Reply &reply)
{
    std::vector<qint64> values{reply.level, reply.force, reply.power, reply.minimum};
    for (const std::optional<ReplyGround> *place : {&reply.terrain, &reply.efficiency}) {
        if (*place)
            values.push_back((*place)->need);
    }
    for (const std::optional<qint64> *force : {&reply.arcane, &reply.authentic}) {
        if (*force)
            values.push_back(**force);
    }
    for (qint64 value : values)
        check(body.contains(QByteArray::number(value)), "an integer member is not written in the body as decoded");
}

void checkAnswer(const Reply &reply, rules::Kind kind)
{
    const rules::PersonalAnswer answer = reply.answer(kind);
    const std::optional<ReplyGround> &place = kind == rules::Kind::Terrain ? reply.terrain : reply.efficiency;
    check(answer.ground.has_value() == place.has_value(), "answer() and the chosen place differ in presence");
    if (answer.ground && place) {
        check(answer.ground->note.empty(), "answer() gives a note");
        check(answer.ground->region == place->region.toStdString() && answer.ground->name == place->map.toStdString()
                  && answer.ground->need == place->need,
              "answer() does not give the chosen place");
        check(answer.ground->force == place->kind.value_or(rules::forceKindAt(reply.level)),
              "answer() measures the place in another Force");
    }
    check(answer.minimum == reply.minimum && answer.forces == reply.forces(), "answer() changes the reply's figures");
}

void checkMatches(const Reply &reply)
{
    const QString forms[] = {
        reply.name,
        reply.name.normalized(QString::NormalizationForm_C),
        reply.name.normalized(QString::NormalizationForm_D),
    };
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    const qint64 below = reply.level == lowest ? highest : reply.level - 1;
    const qint64 above = reply.level == highest ? lowest : reply.level + 1;
    const qint64 levels[] = {reply.level,
                             below,
                             above,
                             rules::arcaneLevel - 1,
                             rules::arcaneLevel,
                             rules::authenticLevel - 1,
                             rules::authenticLevel,
                             rules::lastTableLevel,
                             rules::topLevel};
    for (qint64 level : levels) {
        const bool plain = reply.matches(reply.name, level);
        for (const QString &form : forms)
            check(reply.matches(form, level) == plain, "canonically equivalent nicknames match differently");
        if (plain) {
            check(level == reply.level && isPersonalLevel(level), "a match at another level or outside 200..299");
            check(!reply.job.isEmpty() && reply.force >= 0 && reply.power >= 0,
                  "a match with an empty job or negative figures");
            check(reply.terrain.has_value() == reply.efficiency.has_value(), "a match naming one place only");
            const rules::Forces have = reply.forces();
            if (!reply.terrain) {
                const std::optional<qint64> of = have.of(reply.minimumKind.value_or(rules::forceKindAt(level)));
                check(reply.minimum >= 1 && of && *of < reply.minimum,
                      "a match short of every ground with Force enough");
            }
            for (const std::optional<ReplyGround> *place : {&reply.terrain, &reply.efficiency}) {
                if (!*place)
                    continue;
                const rules::ForceKind kind = (*place)->kind.value_or(rules::forceKindAt(level));
                const std::optional<qint64> of = have.of(kind);
                check(kind == rules::ForceKind::None ? (*place)->need == 0
                                                     : (*place)->need >= 1 && of && (*place)->need <= *of,
                      "a match naming a place beyond the character's Force");
            }
        }
    }
    check(!reply.matches(reply.name + QStringLiteral("x"), reply.level), "a longer nickname matches");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    std::optional<QByteArray> header;
    std::size_t used = 1;
    if (data[0] != 255) {
        const std::size_t length = std::min<std::size_t>(data[0] % 32, size - 1);
        header = QByteArray(bytes + 1, static_cast<qsizetype>(length));
        used += length;
    }
    checkTtl(header);

    const QByteArray body(bytes + used, static_cast<qsizetype>(size - used));
    QString why;
    const std::optional<Reply> reply = Reply::decode(body, &why);
    if (!reply) {
        check(!why.isEmpty(), "a refused body without a reason");
        return 0;
    }
    checkAgainstQt(body, *reply);
    checkWrittenOut(body, *reply);

    const std::optional<Reply> again = Reply::decode(writeJson(*reply));
    check(again.has_value(), "a decoded reply written out again does not decode");
    check(sameReply(*again, *reply), "a decoded reply written out again decodes differently");

    checkAnswer(*reply, rules::Kind::Terrain);
    checkAnswer(*reply, rules::Kind::Efficiency);
    checkMatches(*reply);
    return 0;
}
