#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

// One thing a view draws, in the view's own coordinates (top-left origin, logical
// pixels). Layouts are lists of these, computed from the model and then painted, so
// what is drawn can be read back item by item.
struct Drawn {
    enum class Kind { Fill, Stroke, Text, Icon };

    Kind kind = Kind::Fill;
    QString role; // what the item is, e.g. "name", "badge", "separator"
    QRectF rect; // fill/stroke shape, text line box, or icon box
    qreal radius = 0; // corner radius of a filled or stroked shape
    qreal lineWidth = 0; // stroke width
    QColor colour;
    QString text; // the text as given; for an icon its name
    QString shown; // the text drawn, cut off with an ellipsis where it did not fit
    QString family; // font of a text item, as used after any shrinking
    QFont::Weight weight = QFont::Normal;
    qreal pixelSize = 0; // font size of a text, or the size of an icon
    bool wrap = false; // a text without a line limit that is wider than its box

    friend bool operator==(const Drawn &, const Drawn &) = default;
};

using Drawing = std::vector<Drawn>;

// Draws one item, or all of them in order, with antialiasing.
// A 1-point border stroked on the inside edge of a rounded rectangle of the given size.
Drawn insideBorder(qreal width, qreal height, qreal cornerRadius, const QColor &colour);

void paintItem(QPainter &painter, const Drawn &item);
void paintItems(QPainter &painter, const Drawing &items);

// The first item of that role, or nullptr.
const Drawn *findRole(const Drawing &items, const QString &role);
