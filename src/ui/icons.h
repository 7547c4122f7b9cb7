#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

// The few named symbols the views draw, as vector shapes sized like a glyph of the
// given font size: "mappin.circle" (a map pin in a circle), "chevron.right",
// "chevron.left", "gearshape" (a gear) and "circle.grid.2x2.fill" (four dots in a
// square).
namespace Icons {

bool known(const QString &name);

// The box the symbol takes at that size.
QSizeF size(const QString &name, qreal pointSize);

// Draws the symbol centred in box, in colour; a heavier weight thickens the lines.
void draw(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour, qreal pointSize,
          QFont::Weight weight = QFont::Normal);

} // namespace Icons
