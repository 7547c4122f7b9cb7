#include "ui/state_model.h"

#include "ui/texts.h"

template <typename T> void StateModel::assign(T &field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

StateModel::StateModel(Routes table, std::optional<rules::Tiers> grounds, QObject *parent)
    : QObject(parent)
    , table_(std::move(table))
    , grounds_(std::move(grounds))
{
}

void StateModel::setTypedForce(const TypedForce &value)
{
    assign(typed_, value);
}

void StateModel::setProfile(std::optional<CharacterProfile> value)
{
    assign(profile_, std::move(value));
}

std::optional<qint64> StateModel::knownForce() const
{
    if (level_ < 200)
        return std::nullopt;
    const bool arcane = rules::Tiers::forceTypeAt(level_) == rules::ForceType::Arcane;
    // A level-up changes no symbol: the API's Force stays right while its level trails.
    if (profile_)
        return arcane ? profile_->arcane : profile_->authentic;
    return arcane ? typed_.arcane : typed_.authentic;
}

std::optional<ForceAdvice> StateModel::advice() const
{
    if (personal_ || !grounds_ || !grounds_->covers(level_))
        return std::nullopt;
    const std::optional<qint64> force = knownForce();
    if (!force)
        return std::nullopt;
    const rules::TierPick pick = grounds_->pick(level_, easy_ ? rules::Kind::Terrain : rules::Kind::Efficiency, *force);
    if (pick.outcome == rules::TierPick::Outcome::NoGrounds)
        return std::nullopt;
    ForceAdvice advice;
    advice.type = rules::Tiers::forceTypeAt(level_);
    advice.have = *force;
    advice.shortOfForce = pick.outcome == rules::TierPick::Outcome::ShortOfForce;
    advice.ground = Entry{QString::fromStdString(pick.ground.region), QString::fromStdString(pick.ground.map),
                          QString(), pick.ground.force};
    return advice;
}

void StateModel::setLevel(qint64 value)
{
    assign(level_, value);
}

void StateModel::setReason(ScanReason value)
{
    assign(reason_, value);
}

void StateModel::setStale(ScanReason value)
{
    assign(stale_, value);
}

void StateModel::setEasy(bool value)
{
    assign(easy_, value);
}

void StateModel::setFolded(bool value)
{
    assign(folded_, value);
}

void StateModel::setHovering(bool value)
{
    assign(hovering_, value);
}

void StateModel::setPersonal(std::optional<Reply> value)
{
    assign(personal_, std::move(value));
}

void StateModel::setNote(const FetchNote &value)
{
    assign(note_, value);
}

std::optional<Entry> StateModel::spot() const
{
    if (personal_) {
        if (std::optional<Entry> ground = personal_->entry(easy_))
            return ground;
        // Short of every ground of the kind: a dash for the region, the shortfall for the
        // name and the least Force any ground asks for.
        return Entry{QStringLiteral("\u2014"), Texts::forceShortfall(level_ < 260), QString(), personal_->minimum};
    }
    if (const std::optional<ForceAdvice> picked = advice()) {
        if (!picked->shortOfForce)
            return picked->ground;
        // Short of every ground: the shortfall in the name row, the lowest ground below it.
        return Entry{picked->ground.region, Texts::forceShortfall(picked->type == rules::ForceType::Arcane),
                     picked->ground.name, picked->ground.force};
    }
    return table_.get(level_, easy_);
}

std::optional<Routes::Next> StateModel::nextSpot() const
{
    if (personal_)
        return std::nullopt;
    return table_.next(level_, easy_);
}

void StateModel::setHotkey(const QString &value)
{
    assign(hotkey_, value);
}
