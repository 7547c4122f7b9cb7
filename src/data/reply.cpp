#include "reply.h"

namespace {

// Full lower-casing, then the canonical decomposition, so that precomposed and
// decomposed forms of the same text compare equal.
QString foldForComparison(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_D);
}

bool acceptablePlace(const std::optional<Place> &place, qint64 force)
{
    return place && !place->region.isEmpty() && !place->map.isEmpty() && place->need >= 1
           && place->need <= force;
}

} // namespace

bool Reply::matches(const QString &nickname, qint64 confirmedLevel) const
{
    if (level != confirmedLevel || level < 260 || level > 289)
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

std::optional<Entry> Reply::entry(bool easy) const
{
    const std::optional<Place> &chosen = easy ? terrain : efficiency;
    if (!chosen)
        return std::nullopt;
    return Entry{chosen->region, chosen->map, QString(), chosen->need};
}
