#pragma once

#include "rules/advice.h"
#include "rules/levels.h"
#include "ui/drawn.h"

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <limits>

class StateModel;

// The dark card of 360 × 120 that shows the level read and either the recommended
// hunting ground or a status line with the hotkey reminder. A plain view value over
// the model: body() lays everything out afresh from the model's current values, as
// a list of drawn items in card coordinates (top-left origin), which CardView paints.
class Card {
public:
    static constexpr qreal width = 360;
    static constexpr qreal height = 120;
    static constexpr qreal cornerRadius = 14;
    // Stacks without a gap of their own use this one.
    static constexpr qreal standardGap = 8;

    enum class Alignment { Leading, Trailing };

    // Items laid out from the origin, and the size they take.
    struct Block {
        Drawing items;
        QSizeF size;

        void moveBy(qreal dx, qreal dy);
        void append(Block other, qreal dx, qreal dy);
    };

    explicit Card(const StateModel &m)
        : m(m)
    {
    }

    // The card for the model's current values, in painting order. The combat power is
    // written in the game's own units ("1억 2345만 6789") in every locale.
    Drawing body() const;

    // What the card's tooltip says (Texts::cardTooltip) for the model's current values.
    QString tooltip() const;

    // A small labelled value of the bottom row: the title (Regular 12, muted) above the
    // value (SemiBold 14, one line, shrinking to 75 % before it is cut off), both on the
    // leading or the trailing edge, the value no wider than maxWidth. Item roles are
    // role + "Title" and role + "Value".
    static Block detail(const QString &title, const QString &value, Alignment alignment,
                        qreal maxWidth = std::numeric_limits<qreal>::infinity(),
                        const QString &role = QStringLiteral("detail"));

    // Whether the ground's name shows whole in the name row (at 70 % of its size at
    // the least, without an ellipsis) beside the badge of that kind.
    static bool groundNameFits(const QString &name, rules::Kind kind);

    const StateModel &m;

private:
    // The parts of body(), each laid out from its own top-left corner: the header row
    // (level and what goes beside it), the row of facts under a ground's name, and the
    // status line with the hotkey reminder shown while there is no ground.
    Block headerRow() const;
    Block headerWith(const QString &left, const QStringList &rights, const QColor &rightColour) const;
    Block factsRow(const rules::Advice &advice) const;
    Block statusRows() const;
};
