#pragma once

#include "ui/drawn.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class StateModel;

// A button with no frame or background of its own: it draws only its icon, dimmed
// while pressed, and never takes keyboard focus.
class PlainButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PlainButton(QWidget *parent = nullptr);

    // The icon in the button's own coordinates.
    void setGlyph(const Drawn &glyph);
    const Drawn &glyph() const { return glyph_; }

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Drawn glyph_;
};

// Hosts the handle: a transparent widget of exactly 28 × 106 with the settings and
// fold buttons, rebuilt after every change of the model and repainted when the
// rebuilt picture differs. The grip area has no input
// of its own; the drag zone is laid over it.
class HandleView : public QWidget {
    Q_OBJECT

public:
    HandleView(StateModel &m, std::function<void()> settings, std::function<void()> fold, QWidget *parent = nullptr);

    QAbstractButton *settingsButton() const { return gear_; }
    QAbstractButton *foldButton() const { return fold_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    StateModel &m_;
    std::function<void()> settings_;
    std::function<void()> fold_action_;
    PlainButton *gear_ = nullptr;
    PlainButton *fold_ = nullptr;
    Drawing items_;
};
