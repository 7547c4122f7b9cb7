#include "state_model.h"

#include "app_settings.h"

namespace {
const QString terrainKey = QStringLiteral("terrain");
}

StateModel::StateModel(Routes table, QObject *parent)
    : QObject(parent)
    , reason_(QStringLiteral("레벨 확인 중"))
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
    if (personal_)
        return personal_->entry(easy_);
    return table_.get(level_, easy_);
}
