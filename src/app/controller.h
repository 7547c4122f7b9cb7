#pragma once

#include "confirmed_level.h"
#include "desktop_backend.h"
#include "geometry.h"
#include "scan.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class CardView;
class DragZone;
class Floating;
class HandleView;
class PollTask;
class QMenu;
class QSystemTrayIcon;
class RecommendationService;
class StateModel;
struct LoadResult;

using WallClock = std::chrono::system_clock;
using TimePoint = WallClock::time_point;
// Earlier than any real time.
inline constexpr TimePoint distantPast = TimePoint::min();

// What the controller asks of the world, replaceable in tests.
struct ControllerServices {
    // The desktop's own services (panel hints, the hotkey), chosen once from the
    // platform Qt draws on.
    std::shared_ptr<DesktopBackend> backend = DesktopBackend::create();
    // One reading of the game; runs off the main thread.
    std::function<ScanResult()> scan;
    // The pause between two poll passes.
    std::chrono::milliseconds pollPause{2000};
    // The current wall-clock time.
    std::function<TimePoint()> now;
    // The screens and the main screen, in the program's y-up space.
    std::function<std::vector<Screen>()> screens;
    std::function<std::optional<Screen>()> mainScreen;
    // The recommendation service's endpoint, and a new client for one fetch.
    std::function<std::optional<QUrl>()> endpoint;
    std::function<std::unique_ptr<RecommendationService>()> makeService;
    // Pops a menu up at a global window-system position and returns when it closes.
    std::function<void(QMenu &, QPoint)> popUp;
    // Runs the nickname dialog: (response code 1000/1001/1002, the field's text).
    std::function<std::pair<int, QString>(const QString &current)> askNickname;
    // Opens the capture-permission explanation (a no-op while X11 capture is allowed).
    std::function<bool()> capturePermitted;
    std::function<void()> explainPermission;

    // The real services of this desktop.
    static ControllerServices desktop();
};

// Owns everything for the life of the process: the state, the panels, the tray item,
// the hotkey, the poll loop and the profile refresh. Main thread only.
class Controller : public QObject {
    Q_OBJECT

public:
    explicit Controller(ControllerServices services = ControllerServices::desktop(), QObject *parent = nullptr);
    ~Controller() override;

    // Start-up: returns normally while the program runs on; smoke mode and the
    // missing-table failure end the process through the application's exit code.
    void applicationDidFinishLaunching(const QStringList &arguments);
    void applicationWillTerminate();

    // --- Operations invoked by menus, the handle, notifications and the hotkey.
    void reload();
    void connect();
    void efficiency();
    void terrain();
    void permission();
    void moved();
    void toggle();
    void quit();
    void settings();
    void fold();
    void choose();

    // --- Placement and the click panel.
    void place(Point point, bool save);
    void showHit();
    void registerHotkey();
    Point bodyOrigin() const;
    Point hitOrigin() const;

    // --- Profile refresh.
    void invalidateProfile();
    void refresh(bool manual);

    // --- Poll loop: one pass (used by the loop; public for tests).
    void applyScan(const ScanResult &result);

    // A menu from (title, action) pairs aimed at this controller.
    std::unique_ptr<QMenu> menu(const std::vector<std::pair<QString, void (Controller::*)()>> &items);

    // --- Fields.
    std::unique_ptr<StateModel> model;
    ConfirmedLevel confirm;
    std::unique_ptr<Floating> grip;
    std::unique_ptr<Floating> panel;
    std::unique_ptr<Floating> hit;
    QString nickname;
    TimePoint due = distantPast;
    TimePoint nextClick = distantPast;
    QPointer<RecommendationService> pending;
    qint64 version = 0;
    std::unique_ptr<QSystemTrayIcon> status;
    std::unique_ptr<Hotkey> hot;
    bool hidden = false;
    QPointer<PollTask> poll;
    Point origin;

    ControllerServices services;

    // The views, kept for tests and screenshots.
    CardView *cardView() const { return card_; }
    HandleView *handleView() const { return handle_; }
    DragZone *dragZone() const { return drag_; }

signals:
    // Sent when a fetch started by refresh() has ended (published or dropped).
    void fetchEnded();

private:
    void startPolling();
    int runSmoke();
    // Creates the tray item with its icon and menu (controller_menus.cpp).
    void installStatusItem();

    CardView *card_ = nullptr;
    HandleView *handle_ = nullptr;
    DragZone *drag_ = nullptr;

    // --- Private state of placement, folding and the hotkey (controller_display.cpp).
    // The running fold animation, its slide of the card and the folded value it leads to.
    QPointer<class QParallelAnimationGroup> foldAnimation_;
    QPointer<class QPropertyAnimation> foldSlide_;
    bool foldTarget_ = false;
    // Queues the completion of a fold towards `folded` onto the main loop.
    void finishFold(bool folded);

    // --- Private state of the menus, the tray item and the profile refresh
    //     (controller_menus.cpp, controller_profile.cpp, controller_connect.cpp).
    std::unique_ptr<QMenu> statusMenu_;
    // Looks again for a tray that was missing when the item was to be installed.
    class QTimer *trayRetry_ = nullptr;
    // Tests reach the tray item's installer and menu through this.
    friend struct ControllerMenusAccess;
};
