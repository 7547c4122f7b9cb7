#include "ui/handle_view.h"

#include "ui/handle.h"
#include "ui/popup_style.h"
#include "ui/state_model.h"
#include "ui/texts.h"

#include <QPainter>

namespace {
const QString gearRole = QStringLiteral("gear");
const QString foldRole = QStringLiteral("fold");
} // namespace

PlainButton::PlainButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void PlainButton::setGlyph(const Drawn &glyph)
{
    if (glyph == glyph_)
        return;
    glyph_ = glyph;
    update();
}

void PlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.45);
    paintItems(painter, {glyph_});
}

HandleView::HandleView(StateModel &m, std::function<void()> settings, std::function<void()> fold, QWidget *parent)
    : QWidget(parent)
    , m_(m)
    , settings_(std::move(settings))
    , fold_action_(std::move(fold))
{
    setFixedSize(int(Handle::width), int(Handle::height));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    // The buttons' tooltips (and the grip's, laid over this) in the card's dark style.
    setStyleSheet(PopupStyle::sheet());

    gear_ = new PlainButton(this);
    gear_->setGeometry(Handle::settingsArea().toRect());
    gear_->setAccessibleName(Texts::settingsLabel());
    gear_->setToolTip(Texts::settingsLabel());
    connect(gear_, &QAbstractButton::clicked, this, [this] {
        if (settings_)
            settings_();
    });

    fold_ = new PlainButton(this);
    fold_->setGeometry(Handle::foldArea().toRect());
    connect(fold_, &QAbstractButton::clicked, this, [this] {
        if (fold_action_)
            fold_action_();
    });

    connect(&m_, &StateModel::changed, this, &HandleView::rebuild);
    rebuild();
}

void HandleView::rebuild()
{
    const Handle handle(m_);
    Drawing items = handle.body();
    fold_->setAccessibleName(handle.foldLabel());
    fold_->setToolTip(handle.foldLabel());
    if (items == items_ && !items_.empty())
        return; // the same picture: nothing to repaint
    items_ = std::move(items);
    for (const Drawn &item : items_) {
        Drawn local = item;
        if (item.role == gearRole) {
            local.rect.translate(-gear_->pos());
            gear_->setGlyph(local);
        } else if (item.role == foldRole) {
            local.rect.translate(-fold_->pos());
            fold_->setGlyph(local);
        }
    }
    update();
}

void HandleView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The two buttons draw the gear and the chevron themselves, over this.
    Drawing own;
    for (const Drawn &item : items_) {
        if (item.role != gearRole && item.role != foldRole)
            own.push_back(item);
    }
    paintItems(painter, own);
}
