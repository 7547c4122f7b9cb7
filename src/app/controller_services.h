#pragma once

#include "api_key_dialog.h"
#include "desktop_backend.h"
#include "force_dialog.h"
#include "geometry.h"
#include "key_store.h"
#include "nickname_dialog.h"
#include "scan.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NexonApi;
class QMenu;
class RecommendationService;

// The clock the waits between fetches are measured on: monotonic, so that setting the
// system's time back or forth neither postpones nor hurries a fetch.
using RefreshClock = std::chrono::steady_clock;
using TimePoint = RefreshClock::time_point;
// Earlier than any real time.
inline constexpr TimePoint distantPast = TimePoint::min();

// What the controller and its parts ask of the world, replaceable in tests.
struct ControllerServices {
    // The desktop's own services (panel hints, the hotkey), chosen once from the
    // platform Qt draws on.
    std::shared_ptr<DesktopBackend> backend = DesktopBackend::create();
    // One reading of the game; runs off the main thread.
    std::function<ScanResult()> scan;
    // The pause between two poll passes.
    std::chrono::milliseconds pollPause{2000};
    // The current time on the refresh clock.
    std::function<TimePoint()> now;
    // The screens and the main screen, in Qt's global screen coordinates.
    std::function<std::vector<Screen>()> screens;
    std::function<std::optional<Screen>()> mainScreen;
    // The recommendation service's endpoint, and a new client for one fetch.
    std::function<std::optional<QUrl>()> endpoint;
    std::function<std::unique_ptr<RecommendationService>()> makeService;
    // The NEXON Open API: a new client for one look-up, where the player's key is kept
    // between runs, and the key from the environment (MAPLE_NEXON_API_KEY), if any.
    std::function<std::unique_ptr<NexonApi>()> makeApi;
    std::function<std::unique_ptr<KeyStore>()> keyStore;
    std::function<std::optional<QString>()> environmentKey;
    // Pops a menu up at a global window-system position and returns when it closes.
    std::function<void(QMenu &, QPoint)> popUp;
    // Runs the nickname dialog over the connected nickname.
    std::function<NicknameReply(const QString &current)> askNickname;
    // Runs the typed-Force dialog over the current values (nothing: cancelled).
    std::function<std::optional<TypedForce>(const TypedForce &current)> askForce;
    // Runs the API key dialog.
    std::function<ApiKeyReply(bool hasKey, Texts::KeyPlace place)> askApiKey;
    // Opens the capture-permission explanation (a no-op while X11 capture is allowed).
    std::function<bool()> capturePermitted;
    std::function<void()> explainPermission;
    // Whether the desktop has a system tray to carry the tray item.
    std::function<bool()> trayAvailable;

    // The real services of this desktop.
    static ControllerServices desktop();
};

// The service endpoint for a test run: the local test endpoint moved to `port` (the
// value of MAPLE_HUNT_LOCAL_TEST_PORT, 1 to 65535 in decimal digits), for machines where
// its usual port is taken. Any other endpoint, or no endpoint, and any other value leave
// the endpoint as it is.
std::optional<QUrl> withLocalTestPort(const std::optional<QUrl> &endpoint, const std::optional<QByteArray> &port);

// The service address a player chose (the "serviceUrl" setting): an https URL with a
// host, or an http one to this machine (127.0.0.1, ::1 or localhost); nothing for
// anything else, user names and fragments included.
std::optional<QUrl> chosenServiceUrl(const QString &text);

// The endpoint the program fetches from: the player's valid "serviceUrl", else the
// built-in one.
std::optional<QUrl> preferredEndpoint(const std::optional<QString> &setting, const std::optional<QUrl> &builtIn);
