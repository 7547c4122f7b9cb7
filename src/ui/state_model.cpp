#include "state_model.h"

#include "app_settings.h"
#include "texts.h"

namespace {
const QString terrainKey = QStringLiteral("terrain");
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
    level_ = value;
    emit changed();
}

void StateModel::setReason(const QString &value)
{
    reason_ = value;
    emit changed();
}

void StateModel::setStale(ScanReason value)
{
    stale_ = value;
    emit changed();
}

void StateModel::setEasy(bool value)
{
    easy_ = value;
    emit changed();
    AppSettings::setBoolean(terrainKey, value);
}

void StateModel::setFolded(bool value)
{
    folded_ = value;
    emit changed();
}

void StateModel::setPermission(bool value)
{
    permission_ = value;
    emit changed();
}

void StateModel::setHovering(bool value)
{
    hovering_ = value;
    emit changed();
}

void StateModel::setPersonal(std::optional<Reply> value)
{
    personal_ = std::move(value);
    emit changed();
}

void StateModel::setNote(const QString &value)
{
    note_ = value;
    emit changed();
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
    hotkey_ = value;
    emit changed();
}
