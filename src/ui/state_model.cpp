#include "ui/state_model.h"

template <typename T> void StateModel::assign(T &field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    advice_.reset();
    emit changed();
}

StateModel::StateModel(GroundTable table, std::optional<rules::Rules> rules, QObject *parent)
    : QObject(parent)
    , table_(std::move(table))
    , rules_(std::move(rules))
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

const std::optional<rules::Advice> &StateModel::advice() const
{
    if (advice_)
        return *advice_;
    rules::AdviceInput input;
    input.level = level_;
    input.kind = kind_;
    if (personal_)
        input.personal = personal_->answer(kind_);
    // A level-up changes no symbol: the API's Forces stay right while its level trails.
    if (profile_)
        input.api = rules::Forces{profile_->arcane, profile_->authentic};
    if (!typed_.empty())
        input.typed = rules::Forces{typed_.arcane, typed_.authentic};
    input.row = table_.row(level_, kind_);
    input.rowNext = table_.next(level_, kind_);
    advice_ = rules::advise(rules_ ? &rules_->picker() : nullptr, input);
    return *advice_;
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

void StateModel::setKind(rules::Kind value)
{
    assign(kind_, value);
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

void StateModel::setHotkey(const QString &value)
{
    assign(hotkey_, value);
}
