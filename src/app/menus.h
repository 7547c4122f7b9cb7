#pragma once

#include "controller_services.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Overlay;
class ProfileRefresh;
class QAction;
class QMenu;
class QTimer;
class StateModel;

// The program's menus and the actions behind them: the tray item with its menu (and a
// later look for a tray that was missing), the handle's settings menu, the kind menu of
// the click panel and the capture-permission action. Main thread only.
class Menus : public QObject {
    Q_OBJECT

public:
    Menus(StateModel &model, Overlay &overlay, ProfileRefresh &profile, ControllerServices services,
          QObject *parent = nullptr);
    ~Menus() override;

    // Puts the item with its menu in the tray; without a tray, looks again every few
    // seconds (the handle's settings menu carries the tray's actions meanwhile).
    void installTrayItem();
    bool hasTrayItem() const;
    QSystemTrayIcon *trayItem() const { return trayItem_.get(); }
    QMenu *trayMenu() const { return trayMenu_.get(); }
    // The tray item's answer to a click: a plain click hides or shows the display; the
    // context click's menu is the tray item's own.
    void answerTrayClick(QSystemTrayIcon::ActivationReason reason);

    // The handle's settings menu, under its gear.
    void showSettingsMenu();
    // The click panel's answer to a click: the capture-permission action while the
    // permission is missing, else the kind menu at the panel.
    void answerClick();
    void showKindMenu();

    // --- The menus' actions.
    void chooseEfficiency();
    void chooseTerrain();
    void explainPermission();
    // Writes or removes the entry that starts the program with the desktop session; when
    // that fails the log says why and the item's title says so.
    void setAutostart(bool on);
    void quit();

private:
    // A menu item: a title and its action; disabled items show a state or a wait; an
    // item without a title is a separator.
    struct Item {
        QString title;
        std::function<void()> action;
        bool enabled = true;
    };
    static Item separator() { return Item{}; }
    std::unique_ptr<QMenu> menu(const std::vector<Item> &items);
    // "숨기기 / 보이기" with the key (or command) that does the same.
    QString toggleTitle() const;
    // The status line of the refresh cycle for the connected character.
    QString fetchStatus() const;
    // The tray menu's capture-permission item is shown only while capture is not allowed.
    void updateTrayMenu();

    StateModel &model_;
    Overlay &overlay_;
    ProfileRefresh &profile_;
    ControllerServices services_;
    std::unique_ptr<QMenu> trayMenu_;
    QAction *trayPermission_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> trayItem_;
    QTimer *trayRetry_ = nullptr;
    // The last change of the autostart entry failed.
    bool autostartFailed_ = false;
};
