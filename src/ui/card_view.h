#pragma once

#include <QImage>
#include <QWidget>

class StateModel;

// Hosts the card: a transparent widget of exactly 360 × 120 that paints Card's layout
// and repaints after every change of the model.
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
    StateModel &m_;
};
