// Decoding of the service's JSON body into a Reply, with QJsonDocument.
//
// Numbers are the one place where Qt's reading is not enough on its own. Qt keeps an
// integer token exactly when it fits in 64 bits (9007199254740993 stays itself), but
// any other number becomes a double first, and a double with an integral value comes
// back as an integer: 260.0 and 2.6e2 read as 260, 9007199254740993.0 as
// 9007199254740992, and -9223372036854775809 (one below the 64-bit range) as the
// lowest 64-bit value. So before Qt reads the body, one pass over its bytes finds every
// number outside strings, checks it against the JSON grammar and replaces each number
// that is not a plain integer within the signed 64-bit range by a marked string. Qt
// then sees only exact integers; a member the decoder reads that holds a marked string
// is refused with the reason, and a member it ignores may hold anything, as before.
//
// Decisions, each pinned by a test in tests/data/reply_decode_test.cpp:
// - An integer member is written as an integer: 260.0, 2.6e2 and 26E1 are refused even
//   though their value is integral, so every accepted value is exactly its digits
//   (DecodeRefuses.AsAWholeWithAReason/level_with_fraction and the cases after it).
// - A repeated member is not refused: Qt keeps the last occurrence, as JSON.parse and
//   most readers do. The decoded reply must still pass matches() against the level and
//   nickname read on this machine before it is shown, so a repeat cannot show a reply
//   for another character or level (DecodeRepeatedMembers.TheLastOneCounts).
// - Text is what Qt's reader makes of it: invalid UTF-8 is refused by Qt; a byte-order
//   mark, raw tabs in strings and unknown escapes are read as Qt reads them
//   (WhatQtReads/DecodeAccepts). A text member with an unpaired surrogate escape is
//   refused, since Qt would keep the lone surrogate (Syntax/DecodeRefuses).
// - The body's size is bounded by the client (RecommendationService::bodyLimit) before
//   it gets here; nesting deeper than Qt's limit is refused by Qt.

#include "data/reply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringView>

#include <cstring>

namespace {

// Marked strings that stand in for numbers the decoder cannot take as integers. A
// control character starts each, which no JSON text holds raw; a body that writes one
// as \u0001 in a string of its own still fails wherever an integer is read.
constexpr QLatin1StringView notIntegerMark("\x01"
                                           "fraction");
constexpr QLatin1StringView outOfRangeMark("\x01"
                                           "range");

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether token follows JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
// integer: whether it has neither fraction nor exponent.
bool numberGrammar(QByteArrayView token, bool &integer)
{
    qsizetype i = 0;
    const qsizetype n = token.size();
    if (i < n && token[i] == '-')
        ++i;
    if (i == n || !isDigit(token[i]))
        return false;
    if (token[i] == '0')
        ++i;
    else
        while (i < n && isDigit(token[i]))
            ++i;
    integer = true;
    if (i < n && token[i] == '.') {
        integer = false;
        if (++i == n || !isDigit(token[i]))
            return false;
        while (i < n && isDigit(token[i]))
            ++i;
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        integer = false;
        if (++i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (i == n || !isDigit(token[i]))
            return false;
        while (i < n && isDigit(token[i]))
            ++i;
    }
    return i == n;
}

// The body with every number outside strings that is not an exact 64-bit integer
// replaced by a marked string (see above), or nothing with error set when a number
// breaks the grammar. A number in the place of a member name is left for Qt to refuse.
std::optional<QByteArray> markInexactNumbers(const QByteArray &body, QString &error)
{
    QByteArray out;
    bool changed = false;
    bool inString = false;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && !isDigit(c))
            continue;
        qsizetype end = i + 1;
        while (end < body.size()
               && (isDigit(body[end]) || body[end] == '.' || body[end] == 'e' || body[end] == 'E' || body[end] == '+'
                   || body[end] == '-'))
            ++end;
        const QByteArrayView token(body.constData() + i, end - i);
        bool integer = false;
        if (!numberGrammar(token, integer)) {
            error = QStringLiteral("invalid number at byte %1").arg(i);
            return std::nullopt;
        }
        bool fits = false;
        if (integer)
            (void)token.toLongLong(&fits);
        qsizetype next = end;
        while (next < body.size() && std::strchr(" \t\n\r", body[next]) && body[next] != '\0')
            ++next;
        const bool name = next < body.size() && body[next] == ':';
        if (!fits && !name) {
            out += QByteArrayView(body.constData() + copied, i - copied);
            out += integer ? "\"\\u0001range\"" : "\"\\u0001fraction\"";
            copied = end;
            changed = true;
        }
        i = end - 1;
    }
    if (!changed)
        return body;
    out += QByteArrayView(body.constData() + copied, body.size() - copied);
    return out;
}

// Reads the members of one object; every fault names the member it concerns.
class Fields {
public:
    Fields(QJsonObject object, QString prefix)
        : object_(std::move(object))
        , prefix_(std::move(prefix))
    {
    }

    const QString &error() const { return error_; }

    QJsonValue find(QStringView key) const { return object_.value(key); }

    bool string(QStringView key, QString &out)
    {
        const QJsonValue value = find(key);
        if (!present(key, value))
            return false;
        // A marked string stands for a number in the body, which is no text.
        if (!value.isString() || value.toString() == notIntegerMark || value.toString() == outOfRangeMark)
            return fail(key, "is not a string");
        // Qt keeps an escaped lone surrogate (\uD800) as it is; such text has no
        // character to show or compare.
        out = value.toString();
        if (!out.isValidUtf16())
            return fail(key, "is not valid Unicode text");
        return true;
    }

    bool integer(QStringView key, qint64 &out)
    {
        const QJsonValue value = find(key);
        if (!present(key, value))
            return false;
        if (value.isString() && value.toString() == notIntegerMark)
            return fail(key, "is not written as an integer");
        if (value.isString() && value.toString() == outOfRangeMark)
            return fail(key, "is outside the signed 64-bit range");
        if (!value.isDouble())
            return fail(key, "is not a number");
        // Every number left in the text is an integer within 64 bits, which Qt keeps
        // exactly; a double here would be a reading this decoder does not expect.
        if (value.toVariant().typeId() != QMetaType::LongLong)
            return fail(key, "is not written as an integer");
        out = value.toInteger();
        return true;
    }

    // An integer member that may be missing or null.
    bool optionalInteger(QStringView key, std::optional<qint64> &out)
    {
        out.reset();
        const QJsonValue value = find(key);
        if (value.isUndefined() || value.isNull())
            return true;
        qint64 read = 0;
        if (!integer(key, read))
            return false;
        out = read;
        return true;
    }

    // A Force's kind ("arcane", "authentic" or "none") that may be missing or null.
    bool optionalForceKind(QStringView key, std::optional<rules::ForceKind> &out)
    {
        out.reset();
        const QJsonValue value = find(key);
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isString())
            return fail(key, "is not a string");
        if (value.toString() == u"arcane")
            out = rules::ForceKind::Arcane;
        else if (value.toString() == u"authentic")
            out = rules::ForceKind::Authentic;
        else if (value.toString() == u"none")
            out = rules::ForceKind::None;
        else
            return fail(key, "is not arcane, authentic or none");
        return true;
    }

    bool fail(QStringView key, const char *what)
    {
        error_ = QStringLiteral("member \"%1%2\" %3").arg(prefix_, key, QLatin1String(what));
        return false;
    }

private:
    bool present(QStringView key, const QJsonValue &value)
    {
        if (value.isUndefined())
            return fail(key, "is missing");
        if (value.isNull())
            return fail(key, "is null");
        return true;
    }

    QJsonObject object_;
    QString prefix_;
    QString error_;
};

bool decodeGround(Fields &owner, QStringView key, std::optional<ReplyGround> &out, QString &error)
{
    out.reset();
    const QJsonValue value = owner.find(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isObject()) {
        owner.fail(key, "is neither an object nor null");
        error = owner.error();
        return false;
    }
    Fields fields(value.toObject(), key.toString() + u'.');
    ReplyGround place;
    if (!fields.string(u"region", place.region) || !fields.string(u"map", place.map)
        || !fields.integer(u"need", place.need) || !fields.optionalForceKind(u"kind", place.kind)) {
        error = fields.error();
        return false;
    }
    out = std::move(place);
    return true;
}

} // namespace

std::optional<Reply> Reply::decode(const QByteArray &json, QString *error)
{
    QString reason;
    const auto failed = [&](const QString &why) -> std::optional<Reply> {
        if (error)
            *error = why;
        return std::nullopt;
    };

    const std::optional<QByteArray> text = markInexactNumbers(json, reason);
    if (!text)
        return failed(reason);
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(*text, &parse);
    if (parse.error != QJsonParseError::NoError)
        return failed(QStringLiteral("not JSON: %1").arg(parse.errorString()));
    if (!document.isObject())
        return failed(QStringLiteral("the body is not a JSON object"));

    Fields fields(document.object(), QString());
    Reply reply;
    if (!fields.string(u"name", reply.name) || !fields.string(u"job", reply.job)
        || !fields.integer(u"level", reply.level) || !fields.integer(u"force", reply.force)
        || !fields.integer(u"power", reply.power) || !fields.integer(u"minimum", reply.minimum)
        || !fields.optionalInteger(u"arcane", reply.arcane) || !fields.optionalInteger(u"authentic", reply.authentic)
        || !fields.optionalForceKind(u"minimum_kind", reply.minimumKind))
        return failed(fields.error());
    if (!decodeGround(fields, u"terrain", reply.terrain, reason)
        || !decodeGround(fields, u"efficiency", reply.efficiency, reason))
        return failed(reason);
    return reply;
}
