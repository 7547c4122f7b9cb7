#include "data/reply.h"

namespace {

// Full lower-casing, then the canonical decomposition, so that precomposed and
// decomposed forms of the same text compare equal.
QString foldForComparison(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_D);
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
    for (std::optional<ReplyGround> *place : {&reply.terrain, &reply.efficiency}) {
        if (*place) {
            (*place)->region = withoutControlCharacters((*place)->region);
            (*place)->map = withoutControlCharacters((*place)->map);
        }
    }
    return reply;
}

rules::Forces Reply::forces() const
{
    rules::Forces out{arcane, authentic};
    // The level's own Force is always there, as `force`.
    if (rules::forceKindAt(level) == rules::ForceKind::Authentic)
        out.authentic = force;
    else if (rules::forceKindAt(level) == rules::ForceKind::Arcane)
        out.arcane = force;
    return out;
}

bool Reply::matches(const QString &nickname, qint64 confirmedLevel) const
{
    if (level != confirmedLevel || !isPersonalLevel(level))
        return false;
    if (foldForComparison(name) != foldForComparison(nickname))
        return false;
    if (job.isEmpty())
        return false;
    if (force < 0 || power < 0 || arcane.value_or(0) < 0 || authentic.value_or(0) < 0)
        return false;
    const rules::Forces have = forces();
    if (!terrain && !efficiency) {
        // Short of every ground: the reply's Force of the shortfall's kind is below it.
        const std::optional<qint64> of = have.of(minimumKind.value_or(rules::forceKindAt(level)));
        return minimum >= 1 && of && *of < minimum;
    }
    if (!terrain || !efficiency)
        return false;
    // The least need of the grounds named: at least 1, unless one of them asks for no Force.
    bool forceFree = false;
    for (const ReplyGround *place : {&*terrain, &*efficiency})
        forceFree = forceFree || place->kind == rules::ForceKind::None;
    if (minimum < (forceFree ? 0 : 1))
        return false;
    for (const ReplyGround *place : {&*terrain, &*efficiency}) {
        const rules::ForceKind kind = place->kind.value_or(rules::forceKindAt(level));
        if (place->region.isEmpty() || place->map.isEmpty())
            return false;
        // A ground that asks for no Force asks for nothing; one that does, for at least 1,
        // and no more than the character has of it.
        if (kind == rules::ForceKind::None) {
            if (place->need != 0)
                return false;
            continue;
        }
        const std::optional<qint64> of = have.of(kind);
        if (place->need < 1 || !of || place->need > *of)
            return false;
    }
    return true;
}

bool Reply::trails(const QString &nickname, qint64 confirmedLevel) const
{
    if (level == confirmedLevel || !isPersonalLevel(level) || !isPersonalLevel(confirmedLevel))
        return false;
    // Without both Forces the reply's one Force must be of the confirmed level's kind.
    if ((!arcane || !authentic) && rules::forceKindAt(level) != rules::forceKindAt(confirmedLevel))
        return false;
    return foldForComparison(name) == foldForComparison(nickname) && !job.isEmpty() && force >= 0 && power >= 0;
}

rules::PersonalAnswer Reply::answer(rules::Kind kind) const
{
    rules::PersonalAnswer out;
    out.forces = forces();
    out.minimum = minimum;
    out.shortKind = minimumKind.value_or(rules::forceKindAt(level));
    const std::optional<ReplyGround> &chosen = kind == rules::Kind::Terrain ? terrain : efficiency;
    if (chosen) {
        rules::ShownGround ground;
        ground.region = chosen->region.toStdString();
        ground.name = chosen->map.toStdString();
        ground.force = chosen->kind.value_or(rules::forceKindAt(level));
        ground.need = chosen->need;
        out.ground = ground;
    }
    return out;
}
