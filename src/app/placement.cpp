#include "app/placement.h"

#include <algorithm>

#include <QLocale>

#include <cmath>

using platform::Point;
using platform::Rect;
using platform::Screen;
using platform::Size;

namespace {

// The handle's centre, which picks the screen.
constexpr double probeDx = handlePanelSize.width / 2;
constexpr double probeDy = handlePanelSize.height / 2;

// The card ends this far left of the handle and overhangs it by the same amount above
// and below.
constexpr double cardGap = 8;
constexpr double cardOverhang = (cardPanelSize.height - handlePanelSize.height) / 2;

// Room the display needs around the handle origin inside the available geometry.
constexpr double roomLeft = cardPanelSize.width + cardGap;
constexpr double roomRight = handlePanelSize.width;
constexpr double roomAbove = cardOverhang;
constexpr double roomBelow = handlePanelSize.height + cardOverhang;

// Offsets of the card from the handle origin, and of the click panel from the card's.
constexpr double cardDx = -(cardPanelSize.width + cardGap);
constexpr double cardDy = -cardOverhang;
constexpr double clickDxCaptureNote = 12;
constexpr double clickDxBadge = 285;
constexpr double clickDy = 21;
constexpr double clickHeight = 34;
// Over the whole note that the game window cannot be read, 285 points of text.
constexpr double clickWidthCaptureNote = 300;
// The badge ends 15 points in from the card's right edge; the panel overhangs it by 6.
constexpr double clickWidthBadge = 66;

// The first-launch place lies this far in from the right edge of the available geometry.
constexpr double startInset = 18;

// Raises value to low, then lowers it to high, which therefore wins when they cross. A
// value that is not a number takes low first, so the result is always usable.
double raiseThenLower(double value, double low, double high)
{
    const double raised = (std::isnan(value) || value < low) ? low : value;
    return raised > high ? high : raised;
}

// Lowers value to high, then raises it to low, which therefore wins when they cross. A
// value that is not a number takes high first.
double lowerThenRaise(double value, double low, double high)
{
    const double lowered = (std::isnan(value) || value > high) ? high : value;
    return lowered < low ? low : lowered;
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
        if (screen.geometry.contains(probe)) {
            chosen = &screen;
            break;
        }
    }
    if (!chosen && mainScreen)
        chosen = &*mainScreen;
    if (!chosen)
        return std::nullopt;

    const Rect &area = chosen->available;
    return Point{raiseThenLower(requested.x, area.left() + roomLeft, area.right() - roomRight),
                 lowerThenRaise(requested.y, area.top() + roomAbove, area.bottom() - roomBelow)};
}

Point cardOrigin(Point handleOrigin)
{
    return Point{handleOrigin.x + cardDx, handleOrigin.y + cardDy};
}

Rect displayFrame(Point handleOrigin)
{
    const Point card = cardOrigin(handleOrigin);
    const double top = std::min(card.y, handleOrigin.y);
    const double bottom = std::max(card.y + cardPanelSize.height, handleOrigin.y + handlePanelSize.height);
    return Rect{{card.x, top}, {handleOrigin.x + handlePanelSize.width - card.x, bottom - top}};
}

namespace {

// Whether two rectangles share any area (touching edges do not count).
bool overlap(const Rect &a, const Rect &b)
{
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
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
    const Point above{handleOrigin.x, handleOrigin.y - (frame.bottom() + clearance - area.top())};
    const Point right{handleOrigin.x + (area.right() + clearance - frame.left()), handleOrigin.y};
    for (const Point candidate : {above, right}) {
        const std::optional<Point> kept = clampOrigin(candidate, screens, mainScreen);
        if (kept && !overlap(displayFrame(*kept), area))
            return kept;
    }
    return std::nullopt;
}

Point clickOrigin(Point handleOrigin, bool captureUnavailable)
{
    const Point card = cardOrigin(handleOrigin);
    return Point{card.x + (captureUnavailable ? clickDxCaptureNote : clickDxBadge), card.y + clickDy};
}

Size clickSize(bool captureUnavailable)
{
    return Size{captureUnavailable ? clickWidthCaptureNote : clickWidthBadge, clickHeight};
}

Point startPoint(const Rect &available)
{
    return Point{available.right() - startInset - handlePanelSize.width,
                 available.centreY() - handlePanelSize.height / 2};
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

StoredPlace readStoredPlace(const std::optional<QString> &current, const std::optional<QString> &earlier,
                            std::optional<double> primaryHeight)
{
    if (current)
        return StoredPlace{pointFromString(*current), std::nullopt};
    if (!earlier || !primaryHeight)
        return StoredPlace{};
    const std::optional<Point> bottomLeft = pointFromString(*earlier);
    if (!bottomLeft)
        return StoredPlace{};
    // The earlier form measured the handle's bottom edge upwards from the bottom of the
    // primary screen, whose top edge it took for global 0.
    const Point topLeft{bottomLeft->x, *primaryHeight - bottomLeft->y - handlePanelSize.height};
    return StoredPlace{topLeft, stringFromPoint(topLeft)};
}
