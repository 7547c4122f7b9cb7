#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPaintDevice;

// The colours of the card and the handle (sRGB).
namespace Palette {

// Map pin, mode badge text, the request shown while the game window cannot be read; the fold chevron.
const QColor &gold();
// Default colour of the card's content and of the handle's gear.
const QColor &pale();
// Secondary texts and icons.
const QColor &muted();

QColor cardBackground(); // already at its 0.98 opacity
QColor cardBorder();
QColor header(); // header row default colour
QColor separator(); // the card's separator lines
QColor badgeHighlight(); // mode badge fill while hovering
QColor warningRed(); // a Force below the ground's need

QColor handleBackground();
QColor handleBorder();
QColor handleSeparator();

} // namespace Palette

// The two Pretendard faces every text uses, at sizes in logical pixels that do not
// follow the desktop's text-size settings.
namespace Faces {

enum class Face { Regular, SemiBold };

inline QFont::Weight weight(Face face)
{
    return face == Face::SemiBold ? QFont::DemiBold : QFont::Normal;
}

// "Pretendard" once registered; otherwise a legible sans serif, preferring one
// that covers Hangul.
QString family();

// A font of the family at pixelSize logical pixels for drawing on device (sizes may
// be fractional, as for a shrunk text). Without a device the font is meant for
// measuringDevice().
QFont font(const QString &family, QFont::Weight weight, qreal pixelSize, const QPaintDevice *device = nullptr);
QFont font(Face face, qreal pixelSize, const QPaintDevice *device = nullptr);

// A 96-dpi device on which layouts measure their texts.
const QPaintDevice &measuringDevice();

} // namespace Faces
