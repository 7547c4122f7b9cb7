// The three menus (tray, settings, kind), the kind actions and the capture permission.

#include "controller.h"

#include "floating.h"
#include "icons.h"
#include "palette.h"
#include "recommendation_service.h"
#include "state_model.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// The settings menu opens 73 points above the handle's bottom edge, just under the gear.
constexpr int settingsMenuHeight = 73;
// How often to look for a tray that was not there at start-up (a panel started late).
constexpr int trayRetryMs = 5000;

// The card's map pin in a circle, at the tray's usual sizes. Semibold strokes keep
// the small sizes legible; gold reads on light and dark panels alike.
QIcon pinIcon()
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        Icons::draw(painter, QStringLiteral("mappin.circle"), QRectF(0, 0, side, side), Palette::gold(), side,
                    QFont::DemiBold);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A global window-system point at (x, y-up from the bottom) inside a panel's content.
QPoint contentPoint(const Floating &floating, int x, int yUp)
{
    const QWidget *view = floating.widget();
    if (!view)
        view = &floating;
    return view->mapToGlobal(QPoint(x, view->height() - yUp));
}

} // namespace

std::unique_ptr<QMenu> Controller::menu(const std::vector<std::pair<QString, void (Controller::*)()>> &items)
{
    auto built = std::make_unique<QMenu>();
    for (const auto &[title, action] : items) {
        QAction *item = built->addAction(title);
        QObject::connect(item, &QAction::triggered, this, [this, action = action] { (this->*action)(); });
    }
    return built;
}

void Controller::installStatusItem()
{
    if (!statusMenu_)
        statusMenu_ = menu({
            {QStringLiteral("숨기기 / 복귀"), &Controller::toggle},
            {QStringLiteral("화면 기록 설정"), &Controller::permission},
            {QStringLiteral("프로그램 종료"), &Controller::quit},
        });
    if (status)
        return;

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // No tray now: the handle's settings menu carries the tray's actions meanwhile
        // (see settings()). A panel that starts after the program still gets the item.
        if (!trayRetry_) {
            trayRetry_ = new QTimer(this);
            trayRetry_->setInterval(trayRetryMs);
            QObject::connect(trayRetry_, &QTimer::timeout, this, [this] {
                if (QSystemTrayIcon::isSystemTrayAvailable()) {
                    trayRetry_->stop();
                    installStatusItem();
                }
            });
        }
        trayRetry_->start();
        return;
    }

    status = std::make_unique<QSystemTrayIcon>(pinIcon());
    status->setToolTip(QStringLiteral("메이플스토리 사냥터"));
    status->setContextMenu(statusMenu_.get());
    // A plain click opens the same menu as the context click, wherever the tray sends it.
    QObject::connect(status.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && statusMenu_ && services.popUp)
            services.popUp(*statusMenu_, QCursor::pos());
    });
    status->show();
}

void Controller::settings()
{
    const bool served = services.endpoint && services.endpoint().has_value();
    std::vector<std::pair<QString, void (Controller::*)()>> items;
    if (served)
        items.emplace_back(nickname.isEmpty() ? QStringLiteral("닉네임 연결") : QStringLiteral("닉네임 변경"),
                           &Controller::connect);
    if (served && !nickname.isEmpty())
        items.emplace_back(QStringLiteral("새로고침"), &Controller::reload);
    // Without a tray item (a desktop with no tray, or none yet) this menu also carries
    // the tray menu's actions. Hiding is offered only while Ctrl+F8 can bring the display
    // back: nothing else could.
    if (!status) {
        if (hot && hot->registered())
            items.emplace_back(QStringLiteral("숨기기 / 복귀"), &Controller::toggle);
        items.emplace_back(QStringLiteral("화면 기록 설정"), &Controller::permission);
    }
    items.emplace_back(QStringLiteral("프로그램 종료"), &Controller::quit);

    const std::unique_ptr<QMenu> shown = menu(items);
    if (services.popUp)
        services.popUp(*shown, contentPoint(*grip, 0, settingsMenuHeight));
}

void Controller::choose()
{
    if (model->permission()) {
        permission();
        return;
    }

    const std::unique_ptr<QMenu> shown = menu({
        {QStringLiteral("경험치 효율"), &Controller::efficiency},
        {QStringLiteral("편한 지형"), &Controller::terrain},
    });
    // One of the two kinds is in use: an exclusive pair with the current one checked.
    auto *kinds = new QActionGroup(shown.get());
    const QList<QAction *> items = shown->actions();
    for (QAction *item : items) {
        item->setCheckable(true);
        kinds->addAction(item);
    }
    items[model->easy() ? 1 : 0]->setChecked(true);

    if (services.popUp)
        services.popUp(*shown, contentPoint(*hit, 0, 0));
}

void Controller::terrain()
{
    model->setEasy(true);
}

void Controller::efficiency()
{
    model->setEasy(false);
}

void Controller::permission()
{
    if (services.capturePermitted && services.capturePermitted())
        return;
    if (services.explainPermission)
        services.explainPermission();
}
