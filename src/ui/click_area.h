#pragma once

#include <QWidget>

// The click panel's content: a nearly invisible fill over its whole rectangle that takes
// single left clicks and reports the pointer entering and leaving. One area serves the
// panel for its whole life, so a click's handler never runs on an area that has gone.
class ClickArea : public QWidget {
    Q_OBJECT

public:
    explicit ClickArea(QWidget *parent = nullptr);

signals:
    // A left press and release inside the area.
    void clicked();
    // The pointer entered (true) or left (false).
    void hovered(bool inside);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool pressed_ = false;
};
