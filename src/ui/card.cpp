#include "ui/card.h"

#include "data/route_notes.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/state_model.h"
#include "ui/texts.h"

#include <QFontMetricsF>

#include <algorithm>
#include <functional>
#include <numeric>

using Faces::Face;

namespace {

constexpr qreal infinity = std::numeric_limits<qreal>::infinity();
// Slack for comparing measured widths.
constexpr qreal tolerance = 0.01;

// Content area inside the margins of 15 (left, right) and 8 (top, bottom).
constexpr qreal marginX = 15;
constexpr qreal marginY = 8;
constexpr qreal contentWidth = Card::width - 2 * marginX;

const QString ellipsis = QStringLiteral("\u2026");

struct TextStyle {
    Face face = Face::SemiBold;
    qreal size = 14;
    QColor colour;
    qreal minScale = 1.0; // how far the text may shrink before it is cut off
    bool oneLine = true; // false: no line limit, the text wraps instead
};

QFontMetricsF metrics(const QString &family, Face face, qreal size)
{
    return QFontMetricsF(Faces::font(family, Faces::weight(face), size), &Faces::measuringDevice());
}

qreal advance(const QString &text, Face face, qreal size)
{
    return metrics(Faces::family(), face, size).horizontalAdvance(text);
}

// The narrowest a one-line text gets: an ellipsis at its smallest size.
qreal narrowest(const TextStyle &style)
{
    return advance(ellipsis, style.face, style.size * style.minScale);
}

// One text no wider than maxWidth: drawn whole at its size if it fits, else at the
// largest size down to minScale at which it fits, else at the smallest size and cut
// off with an ellipsis. A text without a line limit wraps instead.
Card::Block text(const QString &role, const QString &content, const TextStyle &style, qreal maxWidth = infinity)
{
    const QString family = Faces::family();
    qreal size = style.size;
    QFontMetricsF fm = metrics(family, style.face, size);
    QString shown = content;
    qreal textWidth = fm.horizontalAdvance(content);
    bool wrap = false;
    qreal lineBox = fm.height();

    if (style.oneLine && textWidth > maxWidth + tolerance) {
        const qreal smallest = style.size * style.minScale;
        const QFontMetricsF small = metrics(family, style.face, smallest);
        if (style.minScale < 1.0 && small.horizontalAdvance(content) <= maxWidth + tolerance) {
            // Unhinted advances grow in proportion to the size: start there and step
            // down until the text fits.
            size = std::max(smallest, std::floor(style.size * maxWidth / textWidth * 100.0) / 100.0);
            while (size > smallest
                   && metrics(family, style.face, size).horizontalAdvance(content) > maxWidth + tolerance)
                size = std::max(smallest, size - 0.01 * style.size);
        } else {
            size = smallest;
            shown = small.elidedText(content, Qt::ElideRight, maxWidth);
        }
        fm = metrics(family, style.face, size);
        textWidth = fm.horizontalAdvance(shown);
        lineBox = fm.height();
    } else if (!style.oneLine && textWidth > maxWidth + tolerance) {
        wrap = true;
        const QRectF bounds = fm.boundingRect(QRectF(0, 0, maxWidth, 1e6), Qt::TextWordWrap, content);
        textWidth = maxWidth;
        lineBox = bounds.height();
    }

    Drawn item;
    item.kind = Drawn::Kind::Text;
    item.role = role;
    item.rect = QRectF(0, 0, textWidth, lineBox);
    item.colour = style.colour;
    item.text = content;
    item.shown = shown;
    item.family = family;
    item.weight = Faces::weight(style.face);
    item.pixelSize = size;
    item.wrap = wrap;
    return Card::Block{{item}, item.rect.size()};
}

Card::Block icon(const QString &role, const QString &name, qreal size, const QColor &colour,
                 QFont::Weight weight = QFont::Normal)
{
    Drawn item;
    item.kind = Drawn::Kind::Icon;
    item.role = role;
    item.rect = QRectF(QPointF(0, 0), Icons::size(name, size));
    item.colour = colour;
    item.text = name;
    item.shown = name;
    item.pixelSize = size;
    item.weight = weight;
    return Card::Block{{item}, item.rect.size()};
}

Drawn fill(const QString &role, const QRectF &rect, const QColor &colour, qreal radius = 0)
{
    Drawn item;
    item.kind = Drawn::Kind::Fill;
    item.role = role;
    item.rect = rect;
    item.colour = colour;
    item.radius = radius;
    return item;
}

// A child of a horizontal stack. Fixed children keep their size; flexible ones are
// offered a width and may come out narrower (a text shrinks or is cut off); spaces
// take what is left, never less than their minimum.
struct Piece {
    enum class Type { Fixed, Flexible, Space };
    Type type = Type::Fixed;
    qreal min = 0; // narrowest width (a space's minimum length)
    qreal ideal = 0; // width wanted
    std::function<Card::Block(qreal)> build;
    qreal whole = 0; // narrowest width at which it still shows whole (shrunk, not cut off)

    static Piece fixed(Card::Block block)
    {
        const qreal w = block.size.width();
        return Piece{Type::Fixed, w, w, [block](qreal) { return block; }, w};
    }
    static Piece flexible(qreal min, qreal ideal, std::function<Card::Block(qreal)> build, qreal whole)
    {
        return Piece{Type::Flexible, min, ideal, std::move(build), std::max(min, std::min(whole, ideal))};
    }
    static Piece space(qreal min = 0) { return Piece{Type::Space, min, min, {}, min}; }
};

// The room the flexible children of a stack share: `width` less what the fixed
// children take and the spaces need at the least.
qreal flexibleRoom(const std::vector<Piece> &pieces, qreal width)
{
    qreal room = width;
    for (const Piece &piece : pieces) {
        if (piece.type == Piece::Type::Fixed)
            room -= piece.ideal;
        else if (piece.type == Piece::Type::Space)
            room -= piece.min;
    }
    return room;
}

// The width each child of a stack is built at: a fixed one its own; a flexible one all
// it wants where every flexible child fits in `room`, else a fair share of the room
// (the narrower ones get all they want, the wider ones share the rest equally, none
// below its minimum); 0 for a space.
std::vector<qreal> offeredWidths(const std::vector<Piece> &pieces, qreal room)
{
    std::vector<qreal> offered(pieces.size(), 0);
    std::vector<std::size_t> flexible;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].type == Piece::Type::Fixed)
            offered[i] = pieces[i].ideal;
        else if (pieces[i].type == Piece::Type::Flexible)
            flexible.push_back(i);
    }
    const qreal wanted = std::accumulate(flexible.begin(), flexible.end(), 0.0,
                                         [&](qreal sum, std::size_t i) { return sum + pieces[i].ideal; });
    if (wanted <= room + tolerance) {
        for (std::size_t i : flexible)
            offered[i] = pieces[i].ideal;
        return offered;
    }
    // Where all of them can show whole, each shrinks by a share of what it may give up,
    // so that none is cut off while another could have shrunk more.
    const qreal wholes = std::accumulate(flexible.begin(), flexible.end(), 0.0,
                                         [&](qreal sum, std::size_t i) { return sum + pieces[i].whole; });
    if (wholes <= room + tolerance && wanted > wholes) {
        const qreal share = (room - wholes) / (wanted - wholes);
        for (std::size_t i : flexible)
            offered[i] = pieces[i].whole + (pieces[i].ideal - pieces[i].whole) * share;
        return offered;
    }
    std::stable_sort(flexible.begin(), flexible.end(),
                     [&](std::size_t a, std::size_t b) { return pieces[a].ideal < pieces[b].ideal; });
    qreal remaining = room;
    std::size_t left = flexible.size();
    for (std::size_t i : flexible) {
        const qreal share = remaining / qreal(left);
        offered[i] = std::max(pieces[i].min, std::min(pieces[i].ideal, share));
        remaining -= offered[i];
        --left;
    }
    return offered;
}

// The width of each space of a stack: `free` shared equally, where a space whose share
// falls below its minimum keeps the minimum and the others share what remains; 0 for
// the other children.
std::vector<qreal> spaceWidths(const std::vector<Piece> &pieces, qreal free)
{
    std::vector<qreal> widths(pieces.size(), 0);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].type == Piece::Type::Space)
            open.push_back(i);
    }
    bool settled = false;
    while (!settled && !open.empty()) {
        settled = true;
        const qreal share = free / qreal(open.size());
        for (auto it = open.begin(); it != open.end(); ++it) {
            if (share < pieces[*it].min) {
                widths[*it] = pieces[*it].min;
                free -= pieces[*it].min;
                open.erase(it);
                settled = false;
                break;
            }
        }
        if (settled) {
            for (std::size_t i : open)
                widths[i] = share;
        }
    }
    return widths;
}

// The built children of a stack side by side, `gap` apart, with the spaces' widths
// between them, each centred vertically in a row of boxHeight (or of the tallest child
// when boxHeight is 0).
Card::Block row(const std::vector<Piece> &pieces, const std::vector<Card::Block> &blocks,
                const std::vector<qreal> &spaces, qreal gap, qreal boxHeight)
{
    qreal rowHeight = boxHeight;
    if (rowHeight <= 0) {
        for (const Card::Block &block : blocks)
            rowHeight = std::max(rowHeight, block.size.height());
    }
    Card::Block placed;
    qreal x = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            x += gap;
        if (pieces[i].type == Piece::Type::Space) {
            x += spaces[i];
            continue;
        }
        const QSizeF size = blocks[i].size;
        placed.append(blocks[i], x, (rowHeight - size.height()) / 2);
        x += size.width();
    }
    placed.size = QSizeF(x, rowHeight);
    return placed;
}

// A horizontal stack proposed `width`, its children centred vertically in a row of
// boxHeight (or of the tallest child when boxHeight is 0). Where the children do not
// fit, the flexible ones share what the fixed ones and the spaces' minimums leave
// (offeredWidths); each is then built at its offer and may come out narrower, and
// whatever is left over goes to the spaces in equal parts (spaceWidths).
//
// Qt's box layouts distribute whole pixels (QRect, QSize) and size every item before
// it is placed; the card's texts are placed at their fractional advances and a text is
// measured only once it is built at the width it is offered, so the stack is its own.
Card::Block hstack(const std::vector<Piece> &pieces, qreal gap, qreal width, qreal boxHeight = 0)
{
    const std::size_t n = pieces.size();
    const qreal gaps = n > 1 ? gap * qreal(n - 1) : 0;
    const std::vector<qreal> offered = offeredWidths(pieces, flexibleRoom(pieces, width - gaps));
    std::vector<Card::Block> blocks(n);
    qreal used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (pieces[i].type == Piece::Type::Space)
            continue;
        blocks[i] = pieces[i].build(offered[i]);
        used += blocks[i].size.width();
    }
    return row(pieces, blocks, spaceWidths(pieces, width - gaps - used), gap, boxHeight);
}

// A text of a stack that shrinks or is cut off when it is offered less than it wants.
Piece flexibleText(const QString &role, const QString &content, const TextStyle &style)
{
    return Piece::flexible(
        std::min(narrowest(style), advance(content, style.face, style.size)), advance(content, style.face, style.size),
        [=](qreal w) { return text(role, content, style, w); },
        advance(content, style.face, style.size * style.minScale) + 2 * tolerance);
}

TextStyle detailTitleStyle()
{
    return TextStyle{Face::Regular, 12, Palette::muted()};
}
TextStyle detailValueStyle()
{
    return TextStyle{Face::SemiBold, 14, Palette::pale(), 0.75};
}

Piece detailPiece(const QString &title, const QString &value, Card::Alignment alignment, const QString &role)
{
    const qreal titleWidth = advance(title, Face::Regular, 12);
    const TextStyle valueStyle = detailValueStyle();
    const qreal valueWidth = advance(value, valueStyle.face, valueStyle.size);
    return Piece::flexible(
        std::max(titleWidth, std::min(valueWidth, narrowest(valueStyle))), std::max(titleWidth, valueWidth),
        [=](qreal w) { return Card::detail(title, value, alignment, w, role); },
        std::max(titleWidth, advance(value, valueStyle.face, valueStyle.size * valueStyle.minScale) + 2 * tolerance));
}

// Mode badge: the kind's short name and a chevron, padded 7 left and right, 30 high,
// over a rounded rectangle tinted while the pointer is over the click panel.
Card::Block badge(rules::Kind kind, bool hovering)
{
    const Card::Block label
        = text(QStringLiteral("badgeText"), Texts::kindBadge(kind), TextStyle{Face::SemiBold, 14, Palette::gold()});
    const Card::Block chevron
        = icon(QStringLiteral("badgeChevron"), Icons::chevronRight, 10, Palette::muted(), QFont::DemiBold);
    const Card::Block content = hstack({Piece::fixed(label), Piece::fixed(chevron)}, 5, infinity);
    constexpr qreal padding = 7;
    constexpr qreal badgeHeight = 30;
    const QSizeF size(content.size.width() + 2 * padding, badgeHeight);
    Card::Block block;
    block.items.push_back(fill(QStringLiteral("badge"), QRectF(QPointF(0, 0), size),
                               hovering ? Palette::badgeHighlight() : QColor(255, 255, 255, 0), 7));
    block.append(content, padding, (badgeHeight - content.size.height()) / 2);
    block.size = size;
    return block;
}

// The name row: map pin, the ground's name (SemiBold 17, shrinking to 70 % before it
// is cut off), a space of at least 3 and the mode badge; gap 7, 37 high.
Card::Block nameRow(const QString &name, rules::Kind kind, bool hovering)
{
    const TextStyle nameStyle{Face::SemiBold, 17, Palette::pale(), 0.7};
    return hstack({Piece::fixed(icon(QStringLiteral("mappin"), Icons::pinInCircle, 20, Palette::gold())),
                   flexibleText(QStringLiteral("name"), name, nameStyle), Piece::space(3),
                   Piece::fixed(badge(kind, hovering))},
                  7, contentWidth, 37);
}

// A separator across the content width with `margin` above and below; a caption (small,
// muted) takes the line's right end.
Card::Block separator(qreal margin, const QString &caption = QString())
{
    Card::Block block;
    qreal line = contentWidth;
    if (!caption.isEmpty()) {
        const Card::Block credit
            = text(QStringLiteral("credit"), caption, TextStyle{Face::Regular, 10, Palette::muted()});
        line = contentWidth - credit.size.width() - 6;
        block.append(credit, contentWidth - credit.size.width(), margin + 0.5 - credit.size.height() / 2);
    }
    block.items.push_back(fill(QStringLiteral("separator"), QRectF(0, margin, line, 1), Palette::separator()));
    block.size = QSizeF(contentWidth, 2 * margin + 1);
    return block;
}

// Whether a row fits the content width with every text shown whole, none cut off with
// an ellipsis.
bool fitsWhole(const Card::Block &row)
{
    return row.size.width() <= contentWidth + tolerance
        && std::all_of(row.items.begin(), row.items.end(),
                       [](const Drawn &d) { return d.kind != Drawn::Kind::Text || d.shown == d.text; });
}

// The Force's name above the character's Force and the ground's need, each named
// ("내 1320 · 사냥터 880"); the player's in red while it is short of the need.
Card::Block forceComparison(const QString &name, qint64 have, qint64 need)
{
    const Card::Block label = text(QStringLiteral("forceLabel"), name, detailTitleStyle());
    const QColor haveColour = have < need ? Palette::warningRed() : Palette::pale();
    const Card::Block comparison
        = hstack({Piece::fixed(text(QStringLiteral("forceValue"), Texts::playerForce(have),
                                    TextStyle{Face::SemiBold, 14, haveColour})),
                  Piece::fixed(text(QStringLiteral("forceNeed"), QStringLiteral("· ") + Texts::groundForce(need),
                                    TextStyle{Face::SemiBold, 14, Palette::muted()}))},
                 4, infinity);
    const qreal w = std::max(label.size.width(), comparison.size.width());
    Card::Block block;
    block.append(label, w - label.size.width(), 0);
    block.append(comparison, w - comparison.size.width(), label.size.height() + 3);
    block.size = QSizeF(w, label.size.height() + 3 + comparison.size.height());
    return block;
}

} // namespace

void Card::Block::moveBy(qreal dx, qreal dy)
{
    for (Drawn &item : items)
        item.rect.translate(dx, dy);
}

void Card::Block::append(Block other, qreal dx, qreal dy)
{
    other.moveBy(dx, dy);
    items.insert(items.end(), other.items.begin(), other.items.end());
}

Card::Block Card::detail(const QString &title, const QString &value, Alignment alignment, qreal maxWidth,
                         const QString &role)
{
    const Block titleBlock = text(role + QStringLiteral("Title"), title, detailTitleStyle());
    const Block valueBlock = text(role + QStringLiteral("Value"), value, detailValueStyle(), maxWidth);
    const qreal w = std::max(titleBlock.size.width(), valueBlock.size.width());
    const bool leading = alignment == Alignment::Leading;
    Block block;
    block.append(titleBlock, leading ? 0 : w - titleBlock.size.width(), 0);
    block.append(valueBlock, leading ? 0 : w - valueBlock.size.width(), titleBlock.size.height() + 3);
    block.size = QSizeF(w, titleBlock.size.height() + 3 + valueBlock.size.height());
    return block;
}

bool Card::groundNameFits(const QString &name, rules::Kind kind)
{
    const Block row = nameRow(name, kind, false);
    const Drawn *shown = findRole(row.items, QStringLiteral("name"));
    return shown && shown->shown == name;
}

// The first of the wordings whose row fits whole (neither text cut off), else the last.
Card::Block Card::headerWith(const QString &left, const QStringList &rights, const QColor &rightColour) const
{
    const TextStyle headerStyle{Face::SemiBold, 14, Palette::header()};
    TextStyle rightStyle = headerStyle;
    rightStyle.colour = rightColour;
    rightStyle.minScale = 0.75;
    Block row;
    for (const QString &right : rights) {
        row = hstack({flexibleText(QStringLiteral("header"), left, headerStyle), Piece::space(),
                      flexibleText(QStringLiteral("headerRight"), right, rightStyle)},
                     standardGap, contentWidth, 23);
        if (fitsWhole(row))
            break;
    }
    return row;
}

Card::Block Card::headerRow() const
{
    const qint64 level = m.level();
    const std::optional<Reply> &personal = m.personal();
    const std::optional<CharacterProfile> &profile = m.profile();
    const std::optional<rules::Advice> &advice = m.advice();
    // The class and the name the API gave, while its profile stands behind the advice.
    const bool described = advice && advice->source == rules::Source::Api && profile && !profile->job.isEmpty();

    // Level (and job) on the left. A level that is no longer being read keeps its place,
    // with the cause beside it in gold instead of anything else.
    const bool stale = level != 0 && m.stale() != ScanReason::None;
    QString headerText;
    if (level == 0) {
        headerText = Texts::cardTitle();
    } else {
        headerText = QStringLiteral("Lv.") + QString::number(level);
        if (!stale && personal)
            headerText += QStringLiteral("  ") + personal->job;
        else if (!stale && described)
            headerText += QStringLiteral("  ") + profile->job;
    }
    // Right of the level, the first that applies: why it is not read; how the fetch goes
    // (or why it failed); that the level's newest area has no known grounds; what comes
    // next; the character's name.
    QStringList right;
    if (stale) {
        right << Texts::staleCue(m.stale());
    } else if (!m.note().empty()) {
        right << Texts::fetchNote(m.note());
    } else if (advice && advice->unknownGroundsAhead) {
        right << Texts::unknownGroundsNote();
    } else if (advice && advice->next) {
        const rules::Step &next = *advice->next;
        const QString name = QString::fromStdString(next.ground.name);
        right = next.moreForce > 0
            ? Texts::nextForMoreForce(QString::fromStdString(next.ground.region), name,
                                      next.ground.force == rules::ForceKind::Arcane, next.moreForce)
            : Texts::nextAtLevel(next.level, name);
    } else if (personal) {
        right << personal->name;
    } else if (described) {
        right << profile->name;
    } else {
        right << QString();
    }
    return headerWith(headerText, right, stale ? Palette::gold() : Palette::muted());
}

Card::Block Card::factsRow(const rules::Advice &advice) const
{
    const qint64 level = m.level();
    const std::optional<Reply> &personal = m.personal();
    const std::optional<CharacterProfile> &profile = m.profile();
    const rules::ShownGround &ground = advice.ground;
    const bool arcane = ground.force == rules::ForceKind::Arcane;
    const QString region = QString::fromStdString(ground.region);

    // The facts, each with how much it matters: where the row has no room for all of
    // them, the least needed go (they stay in the tooltip).
    struct Fact {
        int rank; // 0: always shown; higher ones go first
        std::vector<Piece> pieces;
    };
    std::vector<Fact> facts;
    std::optional<qint64> power;
    if (personal)
        power = personal->power;
    else if (advice.source == rules::Source::Api && profile && profile->power)
        power = *profile->power;
    if (power)
        facts.push_back({3,
                         {detailPiece(Texts::combatPowerTitle(), Texts::combatPower(*power), Alignment::Leading,
                                      QStringLiteral("power")),
                          Piece::space(4)}});
    if (advice.shortOfForce && !ground.name.empty()) {
        // The ground nearest to reach, named with its region; its need follows.
        facts.push_back(
            {0,
             {detailPiece(Texts::nearestGroundTitle() + QStringLiteral(" · ") + region,
                          QString::fromStdString(ground.name), Alignment::Leading, QStringLiteral("region"))}});
    } else {
        facts.push_back({0,
                         {detailPiece(Texts::regionTitle(), region.isEmpty() ? QStringLiteral("\u2014") : region,
                                      Alignment::Leading, QStringLiteral("region"))}});
    }
    if (advice.source == rules::Source::Table) {
        // The note (a route or a fact about the ground) stays in view; with a Force it
        // moves to the middle and the Force takes the trailing edge. Where the data know
        // the ground's monsters, the note says how far they are from the character.
        QString note = QString::fromStdString(ground.note);
        const bool guide = RouteNotes::isRoute(note);
        if (!guide && !ground.monsters.empty() && note.startsWith(Texts::monstersTitle()))
            note = Texts::monstersTitle() + u' ' + Texts::monsterLevels(ground.monsters, level);
        const QString noteTitle = guide ? Texts::routeTitle() : Texts::huntingInfoTitle();
        if (ground.need > 0) {
            if (!note.isEmpty())
                facts.push_back(
                    {1, {Piece::space(6), detailPiece(noteTitle, note, Alignment::Leading, QStringLiteral("note"))}});
            facts.push_back({0,
                             {Piece::space(6),
                              detailPiece(Texts::requiredForceTitle(arcane), QString::number(ground.need),
                                          Alignment::Trailing, QStringLiteral("trailing"))}});
        } else {
            facts.push_back(
                {0, {Piece::space(6), detailPiece(noteTitle, note, Alignment::Trailing, QStringLiteral("trailing"))}});
        }
    } else {
        if (!ground.monsters.empty())
            facts.push_back({2,
                             {Piece::space(6),
                              detailPiece(Texts::monstersTitle(), Texts::monsterLevels(ground.monsters, level),
                                          Alignment::Leading, QStringLiteral("monsters"))}});
        const QString label
            = advice.source == rules::Source::Typed ? Texts::typedForceName(arcane) : Texts::forceName(arcane);
        facts.push_back(
            {0, {Piece::space(6), Piece::fixed(forceComparison(label, advice.have.value_or(0), ground.need))}});
    }
    // The whole row, less the facts ranked above `cut`.
    const auto rowWithin = [&](int cut) {
        std::vector<Piece> pieces;
        for (const Fact &fact : facts) {
            if (fact.rank <= cut)
                pieces.insert(pieces.end(), fact.pieces.begin(), fact.pieces.end());
        }
        return hstack(pieces, standardGap, contentWidth);
    };
    Block row = rowWithin(3);
    for (int cut = 2; cut >= 0 && !fitsWhole(row); --cut)
        row = rowWithin(cut);
    return row;
}

Card::Block Card::statusRows() const
{
    const qint64 level = m.level();
    QString status;
    QColor colour = Palette::pale();
    if (m.captureUnavailable()) {
        status = Texts::captureRequest();
        colour = Palette::gold();
    } else if (level >= GroundTable::highestLevel) {
        status = Texts::highestLevel(GroundTable::highestLevel);
    } else if (level > 0 && level < GroundTable::firstLevel) {
        status = Texts::belowTable(GroundTable::firstLevel);
    } else if (m.table().lastLevel() > 0 && level > m.table().lastLevel()) {
        status = Texts::pastTable();
    } else {
        status = Texts::scanReason(m.reason());
    }
    TextStyle statusStyle{Face::SemiBold, 18, colour};
    statusStyle.oneLine = false;
    const Block line = text(QStringLiteral("status"), status, statusStyle, contentWidth);
    constexpr qreal statusHeight = 38;
    Block rows;
    rows.append(line, 0, (statusHeight - line.size.height()) / 2);
    qreal y = statusHeight;
    const Block rule = separator(6);
    rows.append(rule, 0, y);
    y += rule.size.height();
    // The key that hides the display, or, while none works, what a desktop shortcut can run.
    const QString hotkey = m.hotkey().isEmpty() ? Texts::toggleCommandHint() : Texts::hotkeyHint(m.hotkey());
    // A long key of the player's own shrinks to the card's width, and is cut off only past that.
    TextStyle keyStyle{Face::Regular, 14, Palette::muted()};
    keyStyle.minScale = 0.75;
    const Block key = text(QStringLiteral("hotkey"), hotkey, keyStyle, contentWidth);
    rows.append(key, 0, y);
    rows.size = QSizeF(contentWidth, y + key.size.height());
    return rows;
}

QString Card::tooltip() const
{
    const std::optional<rules::Advice> &advice = m.advice();
    if (!advice)
        return QString();
    std::optional<qint64> power;
    if (m.personal())
        power = m.personal()->power;
    else if (advice->source == rules::Source::Api && m.profile())
        power = m.profile()->power;
    return Texts::cardTooltip(advice->alternatives, m.level(), power);
}

Drawing Card::body() const
{
    Block content;
    qreal y = 0;
    auto stack = [&](const Block &block) {
        content.append(block, 0, y);
        y += block.size.height();
    };
    stack(headerRow());
    if (const std::optional<rules::Advice> &advice = m.advice()) {
        const QString name = advice->shortOfForce
            ? Texts::forceShortfall(advice->ground.force == rules::ForceKind::Arcane)
            : QString::fromStdString(advice->ground.name);
        stack(nameRow(name, m.kind(), m.hovering()));
        // The card shows what the NEXON Open API said: it says where it comes from.
        const bool fromApi = advice->source == rules::Source::Api || advice->source == rules::Source::Personal;
        stack(separator(5, fromApi ? Texts::apiCredit() : QString()));
        stack(factsRow(*advice));
    } else {
        stack(statusRows());
    }

    Drawing items;
    items.push_back(
        fill(QStringLiteral("background"), QRectF(0, 0, width, height), Palette::cardBackground(), cornerRadius));
    content.moveBy(marginX, marginY);
    items.insert(items.end(), content.items.begin(), content.items.end());
    items.push_back(insideBorder(width, height, cornerRadius, Palette::cardBorder()));
    return items;
}
