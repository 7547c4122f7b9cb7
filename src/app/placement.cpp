#include "placement.h"

#include <algorithm>

#include <QLocale>

#include <cmath>

namespace {

// The handle's centre, which picks the screen.
constexpr double probeDx = 14;
constexpr double probeDy = 53;

// Room the display needs around the handle origin inside the visible frame.
constexpr double roomLeft = 368; // card width 360 + gap 8
constexpr double roomRight = 28; // handle width
constexpr double roomBelow = 7; // the card overhangs the handle by 7 below
constexpr double roomAbove = 113; // handle height 106 + the card's overhang of 7 above

// Offsets of the card and the click panel from the handle origin.
constexpr double cardDx = -368;
constexpr double cardDy = -7;
constexpr double clickDxPermission = 12;
constexpr double clickDxBadge = 285;
constexpr double clickDy = 65;
constexpr double clickHeight = 34;
constexpr double clickWidthPermission = 162;
constexpr double clickWidthBadge = 66;

// Lower bound first, then the upper bound, which therefore wins when they cross. A value
// that is not a number takes the lower bound, so the result is always usable.
double clamp(double value, double low, double high)
{
    const double raised = (std::isnan(value) || value < low) ? low : value;
    return raised > high ? high : raised;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Length of the number starting at text[at] (sign, digits with one optional point,
// optional exponent), or 0 when none starts there.
qsizetype numberLength(QStringView text, qsizetype at)
{
    qsizetype i = at;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    // An exponent counts only when digits follow it.
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'-' || text[j] == u'+'))
            ++j;
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return i - at;
}

} // namespace

std::optional<Point> clampOrigin(Point requested, const std::vector<Screen> &screens,
                                 const std::optional<Screen> &mainScreen)
{
    const Point probe{requested.x + probeDx, requested.y + probeDy};
    const Screen *chosen = nullptr;
    for (const Screen &screen : screens) {
        if (screen.frame.contains(probe)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen && mainScreen)
        chosen = &*mainScreen;
    if (!chosen)
        return std::nullopt;

    const Rect &visible = chosen->visibleFrame;
    return Point{clamp(requested.x, visible.minX() + roomLeft, visible.maxX() - roomRight),
                 clamp(requested.y, visible.minY() + roomBelow, visible.maxY() - roomAbove)};
}

Point cardOrigin(Point handleOrigin)
{
    return Point{handleOrigin.x + cardDx, handleOrigin.y + cardDy};
}

Rect displayFrame(Point handleOrigin)
{
    const Point card = cardOrigin(handleOrigin);
    const double top = std::max(card.y + cardPanelSize.height, handleOrigin.y + handlePanelSize.height);
    const double bottom = std::min(card.y, handleOrigin.y);
    return Rect{{card.x, bottom}, {handleOrigin.x + handlePanelSize.width - card.x, top - bottom}};
}

namespace {

// Whether two rectangles share any area (touching edges do not count).
bool overlap(const Rect &a, const Rect &b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// The space kept between the display and the area it must leave clear.
constexpr double clearance = 8;

} // namespace

std::optional<Point> clearOf(Point handleOrigin, const Rect &area, const std::vector<Screen> &screens,
                             const std::optional<Screen> &mainScreen)
{
    const Rect frame = displayFrame(handleOrigin);
    if (!overlap(frame, area))
        return handleOrigin;
    const Point above{handleOrigin.x, handleOrigin.y + (area.maxY() + clearance - frame.minY())};
    const Point right{handleOrigin.x + (area.maxX() + clearance - frame.minX()), handleOrigin.y};
    for (const Point candidate : {above, right}) {
        const std::optional<Point> kept = clampOrigin(candidate, screens, mainScreen);
        if (kept && !overlap(displayFrame(*kept), area))
            return kept;
    }
    return std::nullopt;
}

Point clickOrigin(Point handleOrigin, bool permission)
{
    const Point card = cardOrigin(handleOrigin);
    return Point{card.x + (permission ? clickDxPermission : clickDxBadge), card.y + clickDy};
}

Size clickSize(bool permission)
{
    return Size{permission ? clickWidthPermission : clickWidthBadge, clickHeight};
}

Point startPoint(const Rect &visibleFrame)
{
    return Point{visibleFrame.maxX() - 46, visibleFrame.midY() - 53};
}

QString stringFromPoint(Point point)
{
    // The shortest text that reads back as exactly the same double: "{1394, 397}".
    const QLocale c = QLocale::c();
    return QStringLiteral("{%1, %2}")
        .arg(c.toString(point.x, 'g', QLocale::FloatingPointShortest),
             c.toString(point.y, 'g', QLocale::FloatingPointShortest));
}

std::optional<Point> pointFromString(const QString &text)
{
    double values[2] = {0, 0};
    int found = 0;
    qsizetype i = 0;
    while (i < text.size() && found < 2) {
        const qsizetype length = numberLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        // Independent of the user's locale. A value beyond the double range reads as
        // an infinity (which placement clamps), one too small as 0.
        values[found++] = QLocale::c().toDouble(QStringView(text).mid(i, length));
        i += length;
    }
    // Fewer than two numbers, or one beyond the double range, is no stored place at all.
    if (found < 2 || !std::isfinite(values[0]) || !std::isfinite(values[1]))
        return std::nullopt;
    return Point{values[0], values[1]};
}
