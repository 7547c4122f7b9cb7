/*
 * Turns hand-edited text into flags, Forces and counts. Each reader trims first and answers
 * nothing for text outside its rule; the two number readers share the digit check and drop leading
 * zeros before they judge the length.
 */
#include "platform/settings.h"

#include <algorithm>

namespace platform {

namespace {

bool onlyDigits(QStringView text)
{
    // Compared with ASCII digits because QChar::isDigit() would also accept those of other
    // scripts.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Digits without their leading zeros ("0" stays "0").
QStringView significant(QStringView digits)
{
    while (digits.size() > 1 && digits.front() == u'0')
        digits = digits.mid(1);
    return digits;
}

} // namespace

std::optional<bool> flagFromText(QStringView text)
{
    const QString word = text.trimmed().toString().toLower();
    for (const char *yes : {"true", "yes", "on", "1"}) {
        if (word == QLatin1StringView(yes))
            return true;
    }
    for (const char *no : {"false", "no", "off", "0"}) {
        if (word == QLatin1StringView(no))
            return false;
    }
    return std::nullopt;
}

ForceText forceFromText(QStringView text)
{
    using Problem = ForceText::Problem;
    const QStringView entry = text.trimmed();
    if (entry.isEmpty())
        return {};
    // The first problem found is the one reported: "-1.5" is Negative, and "1,000.5" is a Fraction
    // rather than a Comma.
    if (entry.startsWith(u'-'))
        return {std::nullopt, Problem::Negative};
    if (entry.contains(u'.'))
        return {std::nullopt, Problem::Fraction};
    if (entry.contains(u','))
        return {std::nullopt, Problem::Comma};
    if (!onlyDigits(entry))
        return {std::nullopt, Problem::NotDigits};
    // The value counts, not the length: leading zeros are fine, and no run of digits
    // overflows on the way.
    const QStringView digits = significant(entry);
    // Six or more significant digits stand for 100,000 without being converted, which the next
    // check refuses; "000300" is cut to "300" first and passes.
    const qint64 value = digits.size() > 5 ? ForceText::largest + 1 : digits.toLongLong();
    if (value > ForceText::largest)
        return {std::nullopt, Problem::TooLarge};
    return {value, Problem::None};
}

std::optional<qint64> countFromText(QStringView text, qint64 largest)
{
    const QStringView entry = text.trimmed();
    if (!onlyDigits(entry))
        return std::nullopt;
    const QStringView digits = significant(entry);
    // 18 digits fit in 64 bits whatever they are.
    if (digits.size() > 18)
        return largest;
    // With a largest of 100,000,000, "250000000" gives 100,000,000.
    return std::min(digits.toLongLong(), largest);
}

} // namespace platform
