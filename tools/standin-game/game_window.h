#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

#include <cstdint>

// A window that looks enough like the game for the level reader: a side-scrolling
// field with a dark status bar along the bottom, and the "Lv." display with the
// current level at the bottom-left.
class GameWindow : public QWidget {
    Q_OBJECT

public:
    GameWindow(std::int64_t level, double hudScale, QWidget *parent = nullptr);

    std::int64_t level() const { return level_; }
    // Shows another level at once (the window is repainted before this returns).
    void setLevel(std::int64_t level);

    // The whole picture at `pixels`, as the window shows it.
    static QImage render(QSize pixels, std::int64_t level, double hudScale);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::int64_t level_;
    double hudScale_;
    QImage frame_; // the picture for the current size and level
};
