#include "routes.h"

#include <QFile>
#include <QStringDecoder>

#include <limits>

std::optional<qint64> parseStrictInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value than the positive.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (__builtin_mul_overflow(value, qint64(10), &value)
            || __builtin_sub_overflow(value, qint64(c - u'0'), &value))
            return std::nullopt;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

namespace {

bool isNewline(char16_t c)
{
    switch (c) {
    case u'\n': case u'\v': case u'\f': case u'\r':
    case u'\u0085': case u'\u2028': case u'\u2029':
        return true;
    default:
        return false;
    }
}

std::optional<Routes> fail(Routes::LoadError kind, Routes::LoadError *error)
{
    if (error)
        *error = kind;
    return std::nullopt;
}

} // namespace

std::optional<Routes> Routes::load(const QString &location, LoadError *error)
{
    QFile file(location);
    if (!file.open(QIODevice::ReadOnly))
        return fail(LoadError::Read, error);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(LoadError::Read, error);
    return parse(bytes, error);
}

std::optional<Routes> Routes::parse(const QByteArray &bytes, LoadError *error)
{
    // Stateless: a sequence cut off at the end of the file is an error, not pending input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return fail(LoadError::Read, error);

    Routes routes;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && !isNewline(text[i].unicode()))
            continue;
        // A CR before LF ends the same line; the empty piece between them is skipped.
        const QStringView line = QStringView(text).sliced(start, i - start);
        start = i + 1;
        if (line.isEmpty())
            continue;

        const QList<QStringView> fields = line.split(u'\t', Qt::SkipEmptyParts);
        if (fields.size() != 6)
            return fail(LoadError::Corrupt, error);
        const std::optional<qint64> level = parseStrictInteger(fields[0]);
        if (!level || *level < firstLevel || *level > lastLevel)
            return fail(LoadError::Corrupt, error);
        const std::optional<qint64> kind = parseStrictInteger(fields[1]);
        if (!kind || (*kind != 0 && *kind != 1))
            return fail(LoadError::Corrupt, error);
        const std::optional<qint64> force = parseStrictInteger(fields[5]);
        if (!force)
            return fail(LoadError::Corrupt, error);
        routes.items_.insert_or_assign(
            key(*level, *kind == 1),
            Entry{fields[2].toString(), fields[3].toString(), fields[4].toString(), *force});
    }
    if (routes.items_.size() != completeSize)
        return fail(LoadError::Corrupt, error);
    return routes;
}

std::optional<Entry> Routes::get(qint64 level, bool easy) const
{
    if (level < firstLevel || level > lastLevel)
        return std::nullopt;
    const auto found = items_.find(key(level, easy));
    if (found == items_.end())
        return std::nullopt;
    return found->second;
}
