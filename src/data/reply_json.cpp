// Decoding of the service's JSON body into a Reply.
//
// The body is read by a small strict JSON parser of our own rather than QJsonDocument,
// because QJsonDocument keeps every number as a double: 9007199254740993 and
// 9007199254740992 would arrive as the same value, and 2^63 would be silently rounded
// into range. This parser keeps each number as its raw token, so an integer member is
// converted exactly from its digits (or refused when it does not fit in 64 bits). One
// parser also means there is no second reading of the text that could disagree with
// the first.
//
// What the parser accepts is JSON text as RFC 8259 defines it, in UTF-8 and nothing
// else: one value with optional whitespace (space, tab, LF, CR) around it; strings with
// the standard escapes, no raw control characters, well-formed UTF-8 (no overlong forms,
// no encoded surrogates, nothing beyond U+10FFFF) and \u escapes that pair their
// surrogates; numbers in the JSON grammar (no leading "+" or zeros, no bare "."); the
// literals true, false and null. No byte-order mark, comments or trailing commas.
// Nesting deeper than maxDepth is refused so that hostile input cannot exhaust the stack.
//
// Decoding rules on top of that: the body is an object; "name" and "job" are strings;
// "level", "force", "power" and "minimum" are integers; "terrain" and "efficiency" are
// missing, null or an object with the string members "region" and "map" and the
// integer member "need". An integer is written as an integer: an optional "-" and
// digits, within the signed 64-bit range. A fraction or an exponent is refused even
// when the value is integral (260.0, 2.6e2), so each accepted value has exactly one
// reading. A member the decoder reads may appear only once in its object; other
// members are ignored, whatever they hold.

#include "reply.h"
#include "routes.h"

#include <QStringView>

#include <vector>

namespace {

constexpr int maxDepth = 256;

struct Member;

// A parsed JSON value. Numbers keep their raw token; arrays keep nothing, since no
// member the decoder reads is an array.
struct Value {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    QByteArray number;
    QString text;
    std::vector<Member> members;
};

struct Member {
    QString key;
    Value value;
};

class Parser {
public:
    explicit Parser(const QByteArray &text) : text_(text) {}

    // The whole text as one value, or nothing with error() set.
    std::optional<Value> document()
    {
        Value root;
        skipSpace();
        if (!value(root, 0))
            return std::nullopt;
        skipSpace();
        if (pos_ != text_.size()) {
            fail("unexpected text after the JSON value");
            return std::nullopt;
        }
        return root;
    }

    const QString &error() const { return error_; }

private:
    bool fail(const char *what)
    {
        error_ = QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(pos_);
        return false;
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }

    bool value(Value &out, int depth)
    {
        if (atEnd())
            return fail("unexpected end of the body");
        switch (peek()) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"':
            out.kind = Value::Kind::String;
            return string(out.text);
        case 't':
            out.kind = Value::Kind::Boolean;
            return literal("true");
        case 'f':
            out.kind = Value::Kind::Boolean;
            return literal("false");
        case 'n':
            out.kind = Value::Kind::Null;
            return literal("null");
        default:
            out.kind = Value::Kind::Number;
            return number(out.number);
        }
    }

    bool literal(QByteArrayView word)
    {
        if (QByteArrayView(text_).sliced(pos_).startsWith(word)) {
            pos_ += word.size();
            return true;
        }
        return fail("invalid literal");
    }

    bool object(Value &out, int depth)
    {
        if (depth > maxDepth)
            return fail("JSON nested too deeply");
        out.kind = Value::Kind::Object;
        ++pos_; // '{'
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (atEnd() || peek() != '"')
                return fail("expected a member name");
            Member member;
            if (!string(member.key))
                return false;
            skipSpace();
            if (atEnd() || peek() != ':')
                return fail("expected ':'");
            ++pos_;
            skipSpace();
            if (!value(member.value, depth))
                return false;
            out.members.push_back(std::move(member));
            skipSpace();
            if (atEnd())
                return fail("unexpected end of the body");
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    bool array(Value &out, int depth)
    {
        if (depth > maxDepth)
            return fail("JSON nested too deeply");
        out.kind = Value::Kind::Array;
        ++pos_; // '['
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            Value element;
            if (!value(element, depth))
                return false;
            skipSpace();
            if (atEnd())
                return fail("unexpected end of the body");
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ']'");
        }
    }

    bool digits()
    {
        const qsizetype start = pos_;
        while (!atEnd() && peek() >= '0' && peek() <= '9')
            ++pos_;
        return pos_ > start;
    }

    bool number(QByteArray &out)
    {
        const qsizetype start = pos_;
        if (!atEnd() && peek() == '-')
            ++pos_;
        if (atEnd() || peek() < '0' || peek() > '9')
            return fail("invalid value");
        if (peek() == '0')
            ++pos_; // a leading zero stands alone
        else
            digits();
        if (!atEnd() && peek() == '.') {
            ++pos_;
            if (!digits())
                return fail("expected digits after '.'");
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-'))
                ++pos_;
            if (!digits())
                return fail("expected digits in the exponent");
        }
        out = text_.sliced(start, pos_ - start);
        return true;
    }

    static int hexDigit(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u".
    bool codeUnit(char16_t &out)
    {
        if (text_.size() - pos_ < 4)
            return fail("incomplete \\u escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(peek());
            if (digit < 0)
                return fail("invalid \\u escape");
            value = value * 16 + unsigned(digit);
            ++pos_;
        }
        out = char16_t(value);
        return true;
    }

    bool escape(QString &out)
    {
        ++pos_; // '\\'
        if (atEnd())
            return fail("unexpected end of the body");
        const unsigned char c = peek();
        ++pos_;
        switch (c) {
        case '"': out += u'"'; return true;
        case '\\': out += u'\\'; return true;
        case '/': out += u'/'; return true;
        case 'b': out += u'\b'; return true;
        case 'f': out += u'\f'; return true;
        case 'n': out += u'\n'; return true;
        case 'r': out += u'\r'; return true;
        case 't': out += u'\t'; return true;
        case 'u': break;
        default: --pos_; return fail("invalid escape");
        }
        char16_t unit = 0;
        if (!codeUnit(unit))
            return false;
        if (QChar::isLowSurrogate(unit))
            return fail("unpaired surrogate in \\u escape");
        if (QChar::isHighSurrogate(unit)) {
            char16_t low = 0;
            if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                return fail("unpaired surrogate in \\u escape");
            pos_ += 2;
            if (!codeUnit(low))
                return false;
            if (!QChar::isLowSurrogate(low))
                return fail("unpaired surrogate in \\u escape");
            out += QChar(unit);
            out += QChar(low);
            return true;
        }
        out += QChar(unit);
        return true;
    }

    // One UTF-8 sequence of two to four bytes, checked against the well-formed byte
    // sequences of the Unicode standard (table 3-7).
    bool multibyte(QString &out)
    {
        const unsigned char lead = peek();
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        char32_t point = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return fail("invalid UTF-8");
        }
        if (text_.size() - pos_ < length)
            return fail("invalid UTF-8");
        for (int i = 1; i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(text_[pos_ + i]);
            const unsigned char min = i == 1 ? low : 0x80;
            const unsigned char max = i == 1 ? high : 0xBF;
            if (next < min || next > max)
                return fail("invalid UTF-8");
            point = (point << 6) | (next & 0x3F);
        }
        pos_ += length;
        if (QChar::requiresSurrogates(point)) {
            out += QChar(QChar::highSurrogate(point));
            out += QChar(QChar::lowSurrogate(point));
        } else {
            out += QChar(char16_t(point));
        }
        return true;
    }

    bool string(QString &out)
    {
        ++pos_; // '"'
        for (;;) {
            if (atEnd())
                return fail("unterminated string");
            const unsigned char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                if (!escape(out))
                    return false;
            } else if (c < 0x20) {
                return fail("control character in string");
            } else if (c < 0x80) {
                out += QChar(char16_t(c));
                ++pos_;
            } else if (!multibyte(out)) {
                return false;
            }
        }
    }

    const QByteArray &text_;
    qsizetype pos_ = 0;
    QString error_;
};

// Reads the members of one object; every fault names the member it concerns.
class Fields {
public:
    Fields(const Value &object, QString prefix) : object_(object), prefix_(std::move(prefix)) {}

    const QString &error() const { return error_; }

    // The member of this name, or nothing when it is missing; a repeated member is a fault.
    bool find(QStringView key, const Value *&found)
    {
        found = nullptr;
        for (const Member &member : object_.members) {
            if (member.key != key)
                continue;
            if (found)
                return fail(key, "appears more than once");
            found = &member.value;
        }
        return true;
    }

    bool string(QStringView key, QString &out)
    {
        const Value *value = nullptr;
        if (!present(key, value))
            return false;
        if (value->kind != Value::Kind::String)
            return fail(key, "is not a string");
        out = value->text;
        return true;
    }

    bool integer(QStringView key, qint64 &out)
    {
        const Value *value = nullptr;
        if (!present(key, value))
            return false;
        if (value->kind != Value::Kind::Number)
            return fail(key, "is not a number");
        const QByteArray &token = value->number;
        if (token.contains('.') || token.contains('e') || token.contains('E'))
            return fail(key, "is not written as an integer");
        const std::optional<qint64> parsed = parseStrictInteger(QString::fromLatin1(token));
        if (!parsed)
            return fail(key, "is outside the signed 64-bit range");
        out = *parsed;
        return true;
    }

    bool fail(QStringView key, const char *what)
    {
        error_ = QStringLiteral("member \"%1%2\" %3").arg(prefix_, key, QLatin1String(what));
        return false;
    }

private:
    bool present(QStringView key, const Value *&value)
    {
        if (!find(key, value))
            return false;
        if (!value)
            return fail(key, "is missing");
        if (value->kind == Value::Kind::Null)
            return fail(key, "is null");
        return true;
    }

    const Value &object_;
    QString prefix_;
    QString error_;
};

bool decodePlace(Fields &owner, QStringView key, std::optional<Place> &out, QString &error)
{
    out.reset();
    const Value *value = nullptr;
    if (!owner.find(key, value)) {
        error = owner.error();
        return false;
    }
    if (!value || value->kind == Value::Kind::Null)
        return true;
    if (value->kind != Value::Kind::Object) {
        owner.fail(key, "is neither an object nor null");
        error = owner.error();
        return false;
    }
    Fields fields(*value, key.toString() + u'.');
    Place place;
    if (!fields.string(u"region", place.region) || !fields.string(u"map", place.map)
        || !fields.integer(u"need", place.need)) {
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

    Parser parser(json);
    const std::optional<Value> root = parser.document();
    if (!root)
        return failed(parser.error());
    if (root->kind != Value::Kind::Object)
        return failed(QStringLiteral("the body is not a JSON object"));

    Fields fields(*root, QString());
    Reply reply;
    if (!fields.string(u"name", reply.name) || !fields.string(u"job", reply.job)
        || !fields.integer(u"level", reply.level) || !fields.integer(u"force", reply.force)
        || !fields.integer(u"power", reply.power) || !fields.integer(u"minimum", reply.minimum))
        return failed(fields.error());
    if (!decodePlace(fields, u"terrain", reply.terrain, reason)
        || !decodePlace(fields, u"efficiency", reply.efficiency, reason))
        return failed(reason);
    return reply;
}
