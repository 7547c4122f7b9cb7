#include "data/reply.h"

namespace {

// Full lower-casing, then the canonical decomposition, so that precomposed and
// decomposed forms of the same text compare equal.
QString foldForComparison(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_D);
}

bool acceptablePlace(const std::optional<Place> &place, qint64 force)
{
    return place && !place->region.isEmpty() && !place->map.isEmpty() && place->need >= 1 && place->need <= force;
}

bool controlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
        || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString withoutControlCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Surrogate pairs are kept whole; none of the removed characters needs one.
        if (!controlCharacter(c.unicode()))
            kept += c;
    }
    return kept;
}

Reply withoutControlCharacters(Reply reply)
{
    reply.job = withoutControlCharacters(reply.job);
    for (std::optional<Place> *place : {&reply.terrain, &reply.efficiency}) {
        if (*place) {
            (*place)->region = withoutControlCharacters((*place)->region);
            (*place)->map = withoutControlCharacters((*place)->map);
        }
    }
    return reply;
}

bool Reply::matches(const QString &nickname, qint64 confirmedLevel) const
{
    if (level != confirmedLevel || !isPersonalLevel(level))
        return false;
    if (foldForComparison(name) != foldForComparison(nickname))
        return false;
    if (job.isEmpty())
        return false;
    if (force < 0 || power < 0)
        return false;
    if (minimum < 1)
        return false;
    if (force < minimum)
        return !terrain && !efficiency;
    return acceptablePlace(terrain, force) && acceptablePlace(efficiency, force);
}

bool Reply::trails(const QString &nickname, qint64 confirmedLevel) const
{
    const auto arcane = [](qint64 at) { return at < 260; };
    if (level == confirmedLevel || !isPersonalLevel(level) || !isPersonalLevel(confirmedLevel)
        || arcane(level) != arcane(confirmedLevel))
        return false;
    return foldForComparison(name) == foldForComparison(nickname) && !job.isEmpty() && force >= 0 && power >= 0;
}

std::optional<Entry> Reply::entry(bool easy) const
{
    const std::optional<Place> &chosen = easy ? terrain : efficiency;
    if (!chosen)
        return std::nullopt;
    return Entry{chosen->region, chosen->map, QString(), chosen->need};
}
