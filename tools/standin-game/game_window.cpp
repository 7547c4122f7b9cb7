#include "game_window.h"

#include "hud_render.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>

namespace {

// The status bar's height in pixels: the level display with a margin.
int statusBarHeight(double hudScale)
{
    return int(std::lround(30 * hudScale));
}

// The sky and its clouds above `ground`.
void paintSky(QPainter &p, int w, int ground, QRandomGenerator &random)
{
    QLinearGradient sky(0, 0, 0, ground);
    sky.setColorAt(0.0, QColor(74, 140, 214));
    sky.setColorAt(1.0, QColor(170, 212, 240));
    p.fillRect(QRect(0, 0, w, ground), sky);
    for (int i = 0; i < 7; ++i) {
        const double cx = random.bounded(w);
        const double cy = 30 + random.bounded(std::max(1, ground / 3));
        const double r = 18 + random.bounded(26);
        p.setBrush(QColor(250, 250, 255, 220));
        p.drawEllipse(QPointF(cx, cy), r * 1.8, r);
        p.drawEllipse(QPointF(cx + r, cy - r * 0.4), r * 1.2, r * 0.8);
    }
}

// Distant hills, the ground (grass over earth) down to the status bar, two floating
// ledges and a few trees.
void paintLand(QPainter &p, int w, int ground, int groundBottom, QRandomGenerator &random)
{
    QPainterPath hills;
    hills.moveTo(0, ground);
    for (int x = 0; x <= w; x += 40)
        hills.lineTo(x, ground - 60 - 40 * std::sin(x / 130.0) - 20 * std::sin(x / 47.0));
    hills.lineTo(w, ground);
    hills.closeSubpath();
    p.setBrush(QColor(88, 150, 96));
    p.drawPath(hills);

    p.fillRect(QRect(0, ground, w, groundBottom - ground), QColor(121, 84, 52));
    p.fillRect(QRect(0, ground, w, 14), QColor(86, 168, 62));
    for (const QRectF ledge :
         {QRectF(w * 0.18, ground - 150, w * 0.22, 22), QRectF(w * 0.6, ground - 210, w * 0.25, 22)}) {
        p.fillRect(ledge, QColor(121, 84, 52));
        p.fillRect(ledge.adjusted(0, 0, 0, -14), QColor(86, 168, 62));
    }

    for (int i = 0; i < 4; ++i) {
        const double x = w * (0.12 + 0.25 * i) + random.bounded(40);
        p.fillRect(QRectF(x - 7, ground - 70, 14, 70), QColor(96, 64, 38));
        p.setBrush(QColor(52, 128, 60));
        p.drawEllipse(QPointF(x, ground - 90), 42, 36);
    }
}

// A monster standing at `at`: an orange cap with eyes.
void paintMonster(QPainter &p, QPointF at)
{
    p.setBrush(QColor(240, 150, 40));
    p.drawChord(QRectF(at.x() - 26, at.y() - 46, 52, 44), 0, 180 * 16);
    p.setBrush(QColor(238, 214, 170));
    p.drawRoundedRect(QRectF(at.x() - 16, at.y() - 26, 32, 26), 8, 8);
    p.setBrush(QColor(30, 30, 30));
    p.drawEllipse(QPointF(at.x() - 6, at.y() - 16), 3, 4);
    p.drawEllipse(QPointF(at.x() + 6, at.y() - 16), 3, 4);
}

// The player's character standing at `hero`, with a name tag.
void paintHero(QPainter &p, QPointF hero)
{
    p.setBrush(QColor(60, 70, 160));
    p.drawRoundedRect(QRectF(hero.x() - 14, hero.y() - 44, 28, 30), 6, 6);
    p.setBrush(QColor(255, 220, 190));
    p.drawEllipse(QPointF(hero.x(), hero.y() - 58), 16, 16);
    p.setBrush(QColor(90, 50, 30));
    p.drawChord(QRectF(hero.x() - 17, hero.y() - 76, 34, 30), 0, 180 * 16);
    p.fillRect(QRectF(hero.x() - 12, hero.y() - 14, 9, 14), QColor(40, 40, 60));
    p.fillRect(QRectF(hero.x() + 3, hero.y() - 14, 9, 14), QColor(40, 40, 60));
    p.setBrush(QColor(0, 0, 0, 150));
    p.drawRoundedRect(QRectF(hero.x() - 34, hero.y() + 4, 68, 16), 4, 4);
}

// The status bar along the bottom with its gauges (saturated colours, right of the level
// display).
void paintStatusBar(QPainter &p, QSize size, int bar, double hudScale)
{
    const int w = size.width();
    const int h = size.height();
    p.fillRect(QRect(0, h - bar, w, bar), QColor(28, 30, 40));
    const double gaugeLeft = 8 + 70 * hudScale;
    const double gaugeWidth = std::max(40.0, (w - gaugeLeft - 16) / 3.0 - 8);
    const double gaugeTop = h - bar + bar * 0.3;
    const double gaugeHeight = bar * 0.4;
    const QColor gauges[] = {QColor(214, 40, 40), QColor(40, 90, 220), QColor(230, 200, 0)};
    for (int i = 0; i < 3; ++i) {
        const QRectF frame(gaugeLeft + i * (gaugeWidth + 8), gaugeTop, gaugeWidth, gaugeHeight);
        p.fillRect(frame, QColor(60, 60, 70));
        p.fillRect(QRectF(frame.x(), frame.y(), frame.width() * (0.55 + 0.15 * i), frame.height()), gauges[i]);
    }
}

void paintField(QPainter &p, QSize size, double hudScale)
{
    const int w = size.width();
    const int h = size.height();
    const int bar = statusBarHeight(hudScale);
    const int ground = h - bar - int(h * 0.18);
    QRandomGenerator random(7); // the same field every time
    p.setPen(Qt::NoPen);
    paintSky(p, w, ground, random);
    paintLand(p, w, ground, h - bar, random);
    // Monsters on the ground and on a ledge.
    paintMonster(p, QPointF(w * 0.55, ground));
    paintMonster(p, QPointF(w * 0.8, ground));
    paintMonster(p, QPointF(w * 0.7, ground - 210));
    paintHero(p, QPointF(w * 0.35, ground));
    paintStatusBar(p, size, bar, hudScale);
}

} // namespace

GameWindow::GameWindow(std::int64_t level, double hudScale, QWidget *parent)
    : QWidget(parent)
    , level_(level)
    , hudScale_(hudScale)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage GameWindow::render(QSize pixels, std::int64_t level, double hudScale)
{
    QImage image(pixels, QImage::Format_RGBA8888);
    if (image.isNull())
        return image;
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        paintField(painter, pixels, hudScale);
    }
    HudOptions options;
    options.width = image.width();
    options.height = image.height();
    options.scale = hudScale;
    const Point origin = frameOrigin(options);
    drawHud(image.bits(), image.width(), image.height(), image.bytesPerLine(), level, hudScale, origin.x, origin.y);
    return image;
}

void GameWindow::setLevel(std::int64_t level)
{
    if (level == level_)
        return;
    level_ = level;
    frame_ = QImage();
    repaint();
}

void GameWindow::resizeEvent(QResizeEvent *)
{
    frame_ = QImage();
}

void GameWindow::paintEvent(QPaintEvent *event)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (frame_.size() != pixels) {
        frame_ = render(pixels, level_, hudScale_);
        frame_.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawImage(event->rect(), frame_,
                      QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}
