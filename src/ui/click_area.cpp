#include "ui/click_area.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

ClickArea::ClickArea(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void ClickArea::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), QColor::fromRgbF(1, 1, 1, 0.004f));
}

void ClickArea::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    pressed_ = event->button() == Qt::LeftButton;
}

void ClickArea::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool inside = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (inside)
        emit clicked();
}

void ClickArea::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit hovered(true);
}

void ClickArea::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit hovered(false);
}

void ClickArea::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A press whose release the withdrawn panel never saw does not click later.
    pressed_ = false;
}
