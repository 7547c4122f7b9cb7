#include "ui/handle.h"

#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/state_model.h"
#include "ui/texts.h"

namespace {

Drawn iconIn(const QString &role, const QRectF &area, const QString &name, qreal size, const QColor &colour)
{
    Drawn item;
    item.kind = Drawn::Kind::Icon;
    item.role = role;
    const QSizeF box = Icons::size(name, size);
    item.rect = QRectF(area.center() - QPointF(box.width() / 2, box.height() / 2), box);
    item.colour = colour;
    item.text = name;
    item.shown = name;
    item.pixelSize = size;
    return item;
}

} // namespace

QString Handle::foldIcon() const
{
    return m.folded() ? Icons::chevronLeft : Icons::chevronRight;
}

QString Handle::foldLabel() const
{
    return Texts::foldLabel(m.folded());
}

Drawing Handle::body() const
{
    Drawing items;

    Drawn background;
    background.kind = Drawn::Kind::Fill;
    background.role = QStringLiteral("background");
    background.rect = QRectF(0, 0, width, height);
    background.radius = cornerRadius;
    background.colour = Palette::handleBackground();
    items.push_back(background);

    Drawn line;
    line.kind = Drawn::Kind::Fill;
    line.role = QStringLiteral("separator");
    line.rect = separatorLine();
    line.colour = Palette::handleSeparator();
    items.push_back(line);

    items.push_back(iconIn(QStringLiteral("grip"), gripArea(), Icons::fourDots, gripIconSize, Palette::muted()));
    items.push_back(iconIn(QStringLiteral("gear"), settingsArea(), Icons::gear, buttonIconSize, Palette::pale()));
    items.push_back(iconIn(QStringLiteral("fold"), foldArea(), foldIcon(), buttonIconSize, Palette::gold()));

    // The border lies over everything, wholly inside the edge.
    items.push_back(insideBorder(width, height, cornerRadius, Palette::handleBorder()));
    return items;
}
