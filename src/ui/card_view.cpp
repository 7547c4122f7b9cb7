#include "ui/card_view.h"

#include "ui/card.h"
#include "ui/state_model.h"

#include <QPainter>

CardView::CardView(StateModel &m, QWidget *parent)
    : QWidget(parent)
    , m_(m)
{
    setFixedSize(int(Card::width), int(Card::height));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    shown_ = Card(m_).body();
    connect(&m_, &StateModel::changed, this, &CardView::relayout);
}

void CardView::relayout()
{
    Drawing layout = Card(m_).body();
    if (layout == shown_)
        return;
    shown_ = std::move(layout);
    update();
}

void CardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintItems(painter, shown_);
}

QImage CardView::snapshot() const
{
    const qreal ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
    const QSize pixels(qRound(Card::width * ratio), qRound(Card::height * ratio));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return QImage();
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!painter.isActive())
        return QImage();
    paintItems(painter, Card(m_).body());
    painter.end();
    return image;
}
