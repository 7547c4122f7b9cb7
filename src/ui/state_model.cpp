#include "state_model.h"

#include "app_settings.h"
#include "texts.h"

namespace {
const QString terrainKey = QStringLiteral("terrain");
}

template <typename T> void StateModel::assign(T &field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

StateModel::StateModel(Routes table, QObject *parent)
    : QObject(parent)
    , reason_(Texts::scanReason(ScanReason::None))
    , easy_(AppSettings::boolean(terrainKey))
    , table_(std::move(table))
{
}

void StateModel::setLevel(qint64 value)
{
    assign(level_, value);
}

void StateModel::setReason(const QString &value)
{
    assign(reason_, value);
}

void StateModel::setStale(ScanReason value)
{
    assign(stale_, value);
}

void StateModel::setEasy(bool value)
{
    // Stored even when unchanged: the choice puts a hand-edited store right.
    AppSettings::setBoolean(terrainKey, value);
    assign(easy_, value);
}

void StateModel::setFolded(bool value)
{
    assign(folded_, value);
}

void StateModel::setPermission(bool value)
{
    assign(permission_, value);
}

void StateModel::setHovering(bool value)
{
    assign(hovering_, value);
}

void StateModel::setPersonal(std::optional<Reply> value)
{
    assign(personal_, std::move(value));
}

void StateModel::setNote(const QString &value)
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
        return Entry{QStringLiteral("\u2014"), Texts::forceShortfall(), QString(), personal_->minimum};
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
