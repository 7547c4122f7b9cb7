#pragma once

#include "ui/drawn.h"

#include <QImage>
#include <QWidget>

class StateModel;

// Hosts the card: a transparent widget of exactly 360 × 120 that paints Card's layout.
// After every change announcement of the model it lays the card out again and
// repaints when the layout differs from the one on screen (the poll loop announces
// its readings every two seconds, mostly without anything to show anew).
class CardView : public QWidget {
    Q_OBJECT

public:
    explicit CardView(StateModel &m, QWidget *parent = nullptr);

    // The card as it is now, at the view's size times its device pixel ratio, on a
    // transparent ground (transparent outside the rounded corners). A null image when
    // none can be made.
    QImage snapshot() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout();

    StateModel &m_;
    Drawing shown_; // the layout last scheduled for painting
};
