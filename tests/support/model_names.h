#pragma once

#include "rules/levels.h"
#include "ui/state_model.h"

#include <QString>

// What the card is advising, in the words tests compare: the ground's name (empty while
// there is none) and the table's row for a level.
inline QString groundName(const StateModel &model)
{
    const std::optional<rules::Advice> &advice = model.advice();
    return advice ? QString::fromStdString(advice->ground.name) : QString();
}

inline QString rowName(const StateModel &model, qint64 level)
{
    const std::optional<rules::TableRow> row = model.table().row(level, model.kind());
    return row ? QString::fromStdString(row->name) : QString();
}

inline rules::Kind kindOf(bool terrain)
{
    return terrain ? rules::Kind::Terrain : rules::Kind::Efficiency;
}
