#include "ui/popup_style.h"

#include "ui/palette.h"

#include <QColor>

namespace {

// A colour as a style sheet writes it, alpha included.
QString css(const QColor &colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace

namespace PopupStyle {

QString sheet()
{
    // Text sizes in pixels, as the card's: the desktop's text scale does not change them.
    return QStringLiteral(
               "QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 5px 0px;"
               " font-family: \"%4\"; font-size: 13px; }"
               "QMenu::item { background-color: transparent; padding: 5px 20px 5px 24px; }"
               "QMenu::item:selected { background-color: %5; color: %6; }"
               "QMenu::item:disabled { color: %7; }"
               "QMenu::separator { height: 1px; background-color: %8; margin: 4px 10px; }"
               "QMenu::indicator { width: 14px; height: 14px; left: 6px; }"
               "QToolTip { background-color: %1; color: %2; border: 1px solid %3; padding: 3px 6px;"
               " font-family: \"%4\"; font-size: 12px; }")
        .arg(css(Palette::cardBackground()), css(Palette::pale()), css(Palette::cardBorder()), Faces::family(),
             css(Palette::badgeHighlight()), css(Palette::gold()), css(Palette::muted()), css(Palette::separator()));
}

} // namespace PopupStyle
