#pragma once

#include "rules/levels.h"
#include "ui/api_key_dialog.h"
#include "ui/nickname_dialog.h"
#include "ui/state_model.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
class AppSettings;
} // namespace platform
class DisplayHotkey;
class Overlay;
class ProfileRefresh;
class QAction;
class QMenu;
class QTimer;
class StateModel;
struct ProfileStatus;

// What the menus ask of the desktop, replaceable in tests.
struct MenuServices {
    // Pops a menu up at a global window-system position and returns when it closes.
    std::function<void(QMenu &, QPoint)> popUp;
    // Whether the desktop has a system tray to carry the tray item.
    std::function<bool()> trayAvailable;
    // Calls the function, for as long as the object lives, whenever a system tray
    // appears; false where the desktop gives no such notice.
    std::function<bool(QObject *, std::function<void()>)> watchTrayArrival;
    // Whether the desktop lets the program read other windows, and the explanation
    // shown while it does not.
    std::function<bool()> canCapture;
    std::function<void()> explainCapture;
    // Runs the nickname dialog over the connected nickname.
    std::function<NicknameReply(const QString &current)> askNickname;
    // Runs the typed-Force dialog over the current values (nothing: cancelled).
    std::function<std::optional<TypedForce>(const TypedForce &current)> askForce;
    // Runs the API key dialog.
    std::function<ApiKeyReply(bool hasKey, Texts::KeyPlace place)> askApiKey;
};

// The nickname a dialog's answer connects: the field's text trimmed and composed when it
// is 2 to 12 Hangul syllables, ASCII letters or digits; "" for a disconnect; nothing when
// the answer changes nothing.
std::optional<QString> chosenNickname(const NicknameReply &reply);

// The settings menu's status line for the connected character's refresh.
QString fetchStatus(const ProfileStatus &status);

// The program's menus and the actions behind them: the tray item with its menu (and a
// later look for a tray that was missing), the handle's settings menu with the dialogs it
// opens (the nickname, the typed Forces, the API key), the kind menu of the click panel
// (each choice stored in the settings) and the explanation of why the game window cannot
// be read. Main thread only.
class Menus : public QObject {
    Q_OBJECT

public:
    Menus(StateModel &model, platform::AppSettings &settings, Overlay &overlay, const DisplayHotkey &hotkey,
          ProfileRefresh &profile, MenuServices services, QObject *parent = nullptr);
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
    // The click panel's answer to a click: the explanation while the game window cannot
    // be read, else the kind menu at the panel.
    void answerClick();
    void showKindMenu();

    // --- The menus' actions.
    // Asks for a nickname in its dialog; a valid one (or a disconnect) is stored and
    // fetched for at once, anything else changes nothing.
    void connectNickname();
    // Asks for the typed Forces; saved ones are stored and shown at once.
    void enterForce();
    // Asks for the API key in its dialog; a new key (or its removal) starts over.
    void enterApiKey();
    void chooseEfficiency();
    void chooseTerrain();
    void explainCaptureUnavailable();
    // Writes or removes the entry that starts the program with the desktop session; when
    // that fails the log says why and the item's title says so.
    void setAutostart(bool on);
    void quit();

private:
    // Waits for a tray to appear, to install the item then.
    void awaitTray();
    // Stored even when unchanged: the choice puts a hand-edited setting right.
    void chooseKind(rules::Kind kind);
    // A menu item: a title and its action; disabled items show a state or a wait; an
    // item with a check state shows it; an item without a title is a separator.
    struct Item {
        QString title;
        std::function<void()> action;
        bool enabled = true;
        std::optional<bool> checked = std::nullopt;
    };
    static Item separator() { return Item{}; }
    std::unique_ptr<QMenu> menu(const std::vector<Item> &items);
    // The settings menu's items about the connected character, its Force and the API key.
    std::vector<Item> characterItems();
    // The tray menu's actions, for the settings menu where there is no tray item.
    void addTrayActions(std::vector<Item> &items);
    // "숨기기 / 보이기" with the key (or command) that does the same.
    QString toggleTitle() const;
    // The tray menu's item that explains why the game window cannot be read is shown
    // only while the desktop does not let the program read it.
    void updateTrayMenu();

    StateModel &model_;
    platform::AppSettings &settings_;
    Overlay &overlay_;
    const DisplayHotkey &hotkey_;
    ProfileRefresh &profile_;
    MenuServices services_;
    std::unique_ptr<QMenu> trayMenu_;
    QAction *trayCapture_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> trayItem_;
    QTimer *trayRetry_ = nullptr;
    bool watchingTrays_ = false;
    // The last change of the autostart entry failed.
    bool autostartFailed_ = false;
};
