#pragma once

#include <QString>

// The look of the program's menus and tooltips: the card's dark fill, border and pale
// text in Pretendard, so that they read as part of the display rather than as the
// desktop's default light menus. A style sheet for QMenu and QToolTip only; set on a
// menu, or on a widget whose tooltips should carry it.
namespace PopupStyle {

QString sheet();

} // namespace PopupStyle
