#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

// The few named symbols the views draw, as vector shapes sized like a glyph of the
// given font size, each named after what it shows.
namespace Icons {

inline const QString pinInCircle = QStringLiteral("pin-in-circle"); // a map pin in a circle
inline const QString chevronRight = QStringLiteral("chevron-right"); // an open arrowhead pointing right
inline const QString chevronLeft = QStringLiteral("chevron-left"); // ... and pointing left
inline const QString gear = QStringLiteral("gear");
inline const QString fourDots = QStringLiteral("four-dots"); // four dots in a square

bool known(const QString &name);

// The box the symbol takes at that size.
QSizeF size(const QString &name, qreal pointSize);

// Draws the symbol centred in box, in colour; a heavier weight thickens the lines.
void draw(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour, qreal pointSize,
          QFont::Weight weight = QFont::Normal);

} // namespace Icons
