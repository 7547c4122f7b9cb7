#pragma once

#include "ui/drawn.h"

#include <QRectF>
#include <QString>

class StateModel;

// The narrow strip of 28 × 106 beside the card: settings button on top, a 1-point
// separator, the grip area the display is dragged by, and the fold button at the
// bottom. A plain view value over the model; it reads only `folded`. The buttons'
// actions belong to HandleView.
class Handle {
public:
    static constexpr qreal width = 28;
    static constexpr qreal height = 106;
    static constexpr qreal cornerRadius = 9;
    // The size the gear and the chevron are drawn at (a default body text size); the
    // grip's dots are drawn at 11.
    static constexpr qreal buttonIconSize = 13;
    static constexpr qreal gripIconSize = 11;

    // The children from the top, their heights adding up to 31 + 1 + 40 + 34 = 106.
    static QRectF settingsArea() { return QRectF(0, 0, width, 31); }
    static QRectF separatorLine() { return QRectF(4, 31, width - 8, 1); }
    static QRectF gripArea() { return QRectF(0, 32, width, 40); }
    static QRectF foldArea() { return QRectF(0, 72, width, 34); }

    explicit Handle(const StateModel &m)
        : m(m)
    {
    }

    // Background, border, separator, grip dots, gear and fold chevron in painting order
    // (roles "background", "border", "separator", "grip", "gear", "fold").
    Drawing body() const;

    // Icons::chevronLeft while folded, else Icons::chevronRight.
    QString foldIcon() const;
    // What the fold button is called for assistive technology (Texts::foldLabel).
    QString foldLabel() const;

    const StateModel &m;
};
