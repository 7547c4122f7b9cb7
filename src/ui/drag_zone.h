#pragma once

#include "platform/geometry.h"

#include <QWidget>

#include <functional>

// Turns a mouse drag over its bounds into a stream of requested origins for the panel
// it lies in, so the grabbed spot stays under the pointer. It never moves a panel
// itself; onDrag does. It shows the open-hand cursor and keeps the mouse to itself.
class DragZone : public QWidget {
    Q_OBJECT

public:
    // frame: the zone's rectangle in its parent, in the parent's top-left coordinates.
    DragZone(const QRect &frame, QWidget *parent);

    // Receives each requested panel origin (global screen coordinates) while the button is held.
    std::function<void(platform::Point)> onDrag;
    // Where the button went down, from the panel's top-left corner.
    platform::Point offset;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};
