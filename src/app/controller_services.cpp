#include "controller_services.h"

#include "capture_permission.h"
#include "recommendation_service.h"
#include "screen_space.h"
#include "x11_session.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// The process-wide endpoint, except that a local test run may move the loopback stand-in
// off its usual port with MAPLE_HUNT_LOCAL_TEST_PORT (1 to 65535), for test machines where
// that port is taken. Only the port of the local test endpoint changes; the production
// endpoint and the choice between the two stay with RecommendationService::endpoint().
// Decided once, like that endpoint.
const std::optional<QUrl> &serviceEndpoint()
{
    static const std::optional<QUrl> endpoint = []() -> std::optional<QUrl> {
        const std::optional<QUrl> &chosen = RecommendationService::endpoint();
        if (!chosen || *chosen != QUrl(QString::fromLatin1(RecommendationService::localTestEndpoint)))
            return chosen;
        bool ok = false;
        const uint port = qEnvironmentVariable("MAPLE_HUNT_LOCAL_TEST_PORT").toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return chosen;
        QUrl moved = *chosen;
        moved.setPort(int(port));
        return moved;
    }();
    return endpoint;
}

} // namespace

ControllerServices ControllerServices::desktop()
{
    ControllerServices services;
    services.scan = [] { return HUD::scan(); };
    services.now = [] { return WallClock::now(); };
    services.screens = [] { return ScreenSpace::screens(); };
    services.mainScreen = [] { return ScreenSpace::mainScreen(); };
    services.endpoint = [] { return serviceEndpoint(); };
    services.makeService = [] {
        return std::make_unique<RecommendationService>(serviceEndpoint(), RecommendationService::transferTimeoutMs);
    };
    services.popUp = [](QMenu &menu, QPoint position) { menu.exec(position); };
    services.askNickname = [](const QString &current) { return runNicknameDialog(current); };
    services.capturePermitted = [] { return x11DisplayAvailable(); };
    services.explainPermission = [] { explainCapturePermission(); };
    services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // The key is grabbed on the display the panels are on; drawn offscreen there is none.
    services.hotkeyAvailable = [] { return QGuiApplication::platformName() == QLatin1String("xcb"); };
    return services;
}
