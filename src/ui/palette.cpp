#include "ui/palette.h"

#include <QFontDatabase>
#include <QImage>
#include <QPaintDevice>

namespace {
QColor grey(qreal white, qreal opacity = 1.0)
{
    return QColor::fromRgbF(white, white, white, opacity);
}
} // namespace

namespace Palette {

const QColor &gold()
{
    static const QColor colour = QColor::fromRgbF(0.79f, 0.65f, 0.40f, 1.0f);
    return colour;
}

const QColor &pale()
{
    static const QColor colour = grey(0.92);
    return colour;
}

const QColor &muted()
{
    static const QColor colour = QColor::fromRgbF(0.60f, 0.64f, 0.68f, 1.0f);
    return colour;
}

QColor cardBackground()
{
    return QColor::fromRgbF(0.055f, 0.067f, 0.087f, 0.98f);
}
QColor cardBorder()
{
    return grey(0.31);
}
QColor header()
{
    return grey(0.74);
}
QColor separator()
{
    return grey(0.23);
}
QColor badgeHighlight()
{
    return grey(1.0, 0.1);
}
QColor warningRed()
{
    return QColor(Qt::red);
}

QColor handleBackground()
{
    return QColor::fromRgbF(0.08f, 0.09f, 0.12f, 1.0f);
}
QColor handleBorder()
{
    return grey(0.32);
}
QColor handleSeparator()
{
    return QColor(Qt::gray);
}

} // namespace Palette

namespace Faces {

namespace {
const QString pretendard = QStringLiteral("Pretendard");

QString fallbackFamily()
{
    // A sans serif with Hangul first, then any Hangul face, then the desktop's own.
    const QStringList korean = QFontDatabase::families(QFontDatabase::Korean);
    for (const QString &name : korean) {
        if (name.contains(QLatin1String("Sans"), Qt::CaseInsensitive)
            || name.contains(QLatin1String("Gothic"), Qt::CaseInsensitive))
            return name;
    }
    if (!korean.isEmpty())
        return korean.front();
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}
} // namespace

QString family()
{
    // The faces are registered once at start-up and never removed, so a found
    // Pretendard stays; a fallback is looked for again until then.
    static bool registered = false;
    if (!registered)
        registered = QFontDatabase::hasFamily(pretendard);
    return registered ? pretendard : fallbackFamily();
}

const QPaintDevice &measuringDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(96.0 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

QFont font(const QString &family, QFont::Weight weight, qreal pixelSize, const QPaintDevice *device)
{
    if (!device)
        device = &measuringDevice();
    QFont f(family);
    f.setWeight(weight);
    f.setStyleHint(QFont::SansSerif);
    // Unhinted outlines keep advances proportional to the size, so a text measured
    // at 96 dpi lays out the same on a screen or an image of any density.
    f.setHintingPreference(QFont::PreferNoHinting);
    const int dpi = device->logicalDpiY() > 0 ? device->logicalDpiY() : 96;
    f.setPointSizeF(pixelSize * 72.0 / dpi);
    return f;
}

QFont font(Face face, qreal pixelSize, const QPaintDevice *device)
{
    return font(family(), weight(face), pixelSize, device);
}

} // namespace Faces
