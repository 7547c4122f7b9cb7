#include "data/ground_table.h"

#include <QFile>
#include <QStringDecoder>

#include <charconv>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<qint64> parseStrictInteger(QStringView text)
{
    // std::from_chars takes a "-" but no "+", so a "+" is stepped over here; after the
    // sign a digit must follow (no second sign, no space).
    qsizetype start = 0;
    if (!text.isEmpty() && text[0] == u'+')
        start = 1;
    const qsizetype digitsFrom = start + (start == 0 && !text.isEmpty() && text[0] == u'-' ? 1 : 0);
    if (digitsFrom >= text.size())
        return std::nullopt;
    QByteArray ascii;
    ascii.reserve(text.size() - start);
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool digit = c >= u'0' && c <= u'9';
        if (!digit && !(i == start && c == u'-' && start == 0))
            return std::nullopt;
        ascii += char(c);
    }
    qint64 value = 0;
    const auto [end, code] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value, 10);
    if (code != std::errc() || end != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

namespace {

bool isNewline(char16_t c)
{
    switch (c) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

std::optional<GroundTable> fail(GroundTable::LoadError kind, GroundTable::LoadError *error)
{
    if (error)
        *error = kind;
    return std::nullopt;
}

} // namespace

std::optional<GroundTable> GroundTable::load(const QString &location, LoadError *error)
{
    // Opened without blocking, so that a FIFO in the table's place cannot hold start-up;
    // anything but a regular file is unreadable.
    const int fd = ::open(QFile::encodeName(location).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(LoadError::Read, error);
    QFile file;
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > sizeLimit
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(LoadError::Read, error);
    }
    // The file may have grown since it was looked at: never read past the limit.
    const QByteArray bytes = file.read(sizeLimit + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > sizeLimit)
        return fail(LoadError::Read, error);
    return parse(bytes, error);
}

std::optional<GroundTable> GroundTable::parse(const QByteArray &bytes, LoadError *error)
{
    // Stateless: a sequence cut off at the end of the file is an error, not pending input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return fail(LoadError::Read, error);

    GroundTable table;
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
        if (!level || *level < firstLevel || *level > highestLevel)
            return fail(LoadError::Corrupt, error);
        const std::optional<qint64> kind = parseStrictInteger(fields[1]);
        if (!kind || (*kind != 0 && *kind != 1))
            return fail(LoadError::Corrupt, error);
        const std::optional<qint64> force = parseStrictInteger(fields[5]);
        if (!force)
            return fail(LoadError::Corrupt, error);
        table.items_.insert_or_assign(key(*level, rules::Kind(*kind)),
                                      rules::TableRow{fields[2].toString().toStdString(),
                                                      fields[3].toString().toStdString(),
                                                      fields[4].toString().toStdString(), *force});
    }
    // Keys run from 2 × firstLevel, so the pairs are complete exactly when there are as
    // many as the levels up to the last one hold.
    const qint64 last = table.lastLevel();
    if (last < minimumLastLevel || table.items_.size() != std::size_t(2 * (last - firstLevel + 1)))
        return fail(LoadError::Corrupt, error);
    return table;
}

std::optional<rules::TableRow> GroundTable::row(qint64 level, rules::Kind kind) const
{
    if (level < firstLevel || level > lastLevel())
        return std::nullopt;
    const auto found = items_.find(key(level, kind));
    if (found == items_.end())
        return std::nullopt;
    return found->second;
}

std::optional<rules::TableNext> GroundTable::next(qint64 level, rules::Kind kind) const
{
    const std::optional<rules::TableRow> here = row(level, kind);
    if (!here)
        return std::nullopt;
    for (qint64 later = level + 1; later <= lastLevel(); ++later) {
        const rules::TableRow &there = items_.at(key(later, kind));
        if (there.name != here->name || there.region != here->region)
            return rules::TableNext{later, there};
    }
    return std::nullopt;
}
