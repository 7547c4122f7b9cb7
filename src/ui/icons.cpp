#include "ui/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace {

// Line width of a symbol drawn at size s: regular strokes are about a tenth of the
// size, semibold a little more.
qreal lineWidth(qreal s, QFont::Weight weight)
{
    return s * (weight >= QFont::DemiBold ? 0.15 : 0.1);
}

QPen roundPen(const QColor &colour, qreal width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void drawMappinCircle(QPainter &p, const QRectF &box, const QColor &colour, qreal s, QFont::Weight weight)
{
    const QPointF c = box.center();
    const qreal ring = s * (weight >= QFont::DemiBold ? 0.09 : 0.075);
    const qreal radius = std::min(box.width(), box.height()) / 2 - ring / 2;
    p.setPen(roundPen(colour, ring));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, radius, radius);

    // The pin: a round head on a thin needle that narrows to its point.
    const QPointF head(c.x(), c.y() - s * 0.11);
    const qreal headRadius = s * 0.13;
    const qreal needle = s * 0.035;
    QPainterPath pin;
    pin.moveTo(c.x() - needle, head.y());
    pin.lineTo(c.x() + needle, head.y());
    pin.lineTo(c.x() + needle * 0.4, c.y() + s * 0.28);
    pin.lineTo(c.x() - needle * 0.4, c.y() + s * 0.28);
    pin.closeSubpath();
    pin.addEllipse(head, headRadius, headRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(pin.simplified());
}

void drawChevron(QPainter &p, const QRectF &box, const QColor &colour, qreal s, QFont::Weight weight, bool right)
{
    const qreal width = lineWidth(s, weight);
    // The arms span most of the box height; the tip sits at the far side.
    const qreal inset = width / 2 + box.width() * 0.12;
    const qreal left = box.left() + inset;
    const qreal rightEdge = box.right() - inset;
    const qreal top = box.top() + box.height() * 0.14;
    const qreal bottom = box.bottom() - box.height() * 0.14;
    const qreal middle = box.center().y();
    QPainterPath path;
    if (right) {
        path.moveTo(left, top);
        path.lineTo(rightEdge, middle);
        path.lineTo(left, bottom);
    } else {
        path.moveTo(rightEdge, top);
        path.lineTo(left, middle);
        path.lineTo(rightEdge, bottom);
    }
    p.setPen(roundPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void drawGear(QPainter &p, const QRectF &box, const QColor &colour, qreal s, QFont::Weight weight)
{
    const qreal width = lineWidth(s, weight);
    const QPointF c = box.center();
    const qreal outer = std::min(box.width(), box.height()) / 2 - width / 2;
    const qreal root = outer * 0.74;
    constexpr int teeth = 8;
    constexpr qreal pitch = 360.0 / teeth;
    constexpr qreal topHalf = 8.0; // half the angular width of a tooth's tip
    constexpr qreal baseHalf = 13.0; // ... and of its base

    auto at = [&](qreal radius, qreal degrees) {
        const qreal a = qDegreesToRadians(degrees - 90.0);
        return QPointF(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
    };
    QPainterPath path;
    for (int i = 0; i < teeth; ++i) {
        const qreal t = i * pitch;
        if (i == 0)
            path.moveTo(at(root, t - baseHalf));
        else
            path.lineTo(at(root, t - baseHalf));
        path.lineTo(at(outer, t - topHalf));
        path.lineTo(at(outer, t + topHalf));
        path.lineTo(at(root, t + baseHalf));
        // The root between two teeth follows the circle.
        for (qreal a = t + baseHalf + 4.0; a < t + pitch - baseHalf; a += 4.0)
            path.lineTo(at(root, a));
    }
    path.closeSubpath();
    p.setPen(roundPen(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    const qreal hub = outer * 0.3;
    p.drawEllipse(c, hub, hub);
}

void drawGrid(QPainter &p, const QRectF &box, const QColor &colour, qreal s)
{
    const QPointF c = box.center();
    const qreal offset = s * 0.24;
    const qreal dot = s * 0.17;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (const qreal dx : {-offset, offset}) {
        for (const qreal dy : {-offset, offset})
            p.drawEllipse(QPointF(c.x() + dx, c.y() + dy), dot, dot);
    }
}

} // namespace

namespace Icons {

bool known(const QString &name)
{
    return name == pinInCircle || name == chevronRight || name == chevronLeft || name == gear || name == fourDots;
}

QSizeF size(const QString &name, qreal pointSize)
{
    if (name == chevronRight || name == chevronLeft)
        return QSizeF(pointSize * 0.62, pointSize);
    if (name == gear)
        return QSizeF(pointSize * 1.1, pointSize * 1.1);
    return QSizeF(pointSize, pointSize);
}

void draw(QPainter &painter, const QString &name, const QRectF &box, const QColor &colour, qreal pointSize,
          QFont::Weight weight)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (name == pinInCircle)
        drawMappinCircle(painter, box, colour, pointSize, weight);
    else if (name == chevronRight || name == chevronLeft)
        drawChevron(painter, box, colour, pointSize, weight, name == chevronRight);
    else if (name == gear)
        drawGear(painter, box, colour, pointSize, weight);
    else if (name == fourDots)
        drawGrid(painter, box, colour, pointSize);
    painter.restore();
}

} // namespace Icons
