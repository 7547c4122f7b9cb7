#include "ui/drawn.h"

#include "ui/icons.h"
#include "ui/palette.h"

#include <QPainter>

void paintItem(QPainter &painter, const Drawn &item)
{
    switch (item.kind) {
    case Drawn::Kind::Fill:
        if (item.colour.alpha() == 0)
            return;
        painter.setPen(Qt::NoPen);
        painter.setBrush(item.colour);
        if (item.radius > 0)
            painter.drawRoundedRect(item.rect, item.radius, item.radius);
        else
            painter.drawRect(item.rect);
        return;
    case Drawn::Kind::Stroke: {
        QPen pen(item.colour, item.lineWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The rectangle is the centre line of the stroke.
        if (item.radius > 0)
            painter.drawRoundedRect(item.rect, item.radius, item.radius);
        else
            painter.drawRect(item.rect);
        return;
    }
    case Drawn::Kind::Text: {
        if (item.shown.isEmpty())
            return;
        painter.setFont(Faces::font(item.family, item.weight, item.pixelSize, painter.device()));
        painter.setPen(item.colour);
        painter.setBrush(Qt::NoBrush);
        const int flags
            = Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | (item.wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
        painter.drawText(item.rect, flags, item.shown);
        return;
    }
    case Drawn::Kind::Icon:
        Icons::draw(painter, item.text, item.rect, item.colour, item.pixelSize, item.weight);
        return;
    }
}

void paintItems(QPainter &painter, const Drawing &items)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Drawn &item : items)
        paintItem(painter, item);
    painter.restore();
}

const Drawn *findRole(const Drawing &items, const QString &role)
{
    for (const Drawn &item : items) {
        if (item.role == role)
            return &item;
    }
    return nullptr;
}

Drawn insideBorder(qreal width, qreal height, qreal cornerRadius, const QColor &colour)
{
    Drawn border;
    border.kind = Drawn::Kind::Stroke;
    border.role = QStringLiteral("border");
    border.rect = QRectF(0.5, 0.5, width - 1, height - 1);
    border.radius = cornerRadius - 0.5;
    border.lineWidth = 1;
    border.colour = colour;
    return border;
}
