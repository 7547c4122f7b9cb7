#include "ui/drag_zone.h"

#include "platform/screen_space.h"

#include <QMouseEvent>

using platform::Point;

DragZone::DragZone(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    setCursor(Qt::OpenHandCursor);
    // Clicks here are the zone's alone; nothing beneath reacts to them.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
    show();
}

void DragZone::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The press in the panel's own coordinates, from its top-left corner.
    const QPointF inPanel = mapTo(window(), event->position());
    offset = Point{inPanel.x(), inPanel.y()};
}

void DragZone::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!(event->buttons() & Qt::LeftButton) || !onDrag)
        return;
    // The pointer where it is now, not where the event says it was: the panel moves
    // under the pointer during the drag, so positions relative to it would lag.
    const Point pointer = platform::ScreenSpace::pointerLocation();
    onDrag(Point{pointer.x - offset.x, pointer.y - offset.y});
}

void DragZone::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go ends the drag; there is nothing more to do or store.
    event->accept();
}

void DragZone::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second press is a press like any other.
    mousePressEvent(event);
}
