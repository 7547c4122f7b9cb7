#include "controller_services.h"

#include "capture_permission.h"
#include "recommendation_service.h"
#include "screen_space.h"
#include "x11_session.h"

#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

ControllerServices ControllerServices::desktop()
{
    ControllerServices services;
    services.scan = [] { return HUD::scan(); };
    services.now = [] { return WallClock::now(); };
    services.screens = [] { return ScreenSpace::screens(); };
    services.mainScreen = [] { return ScreenSpace::mainScreen(); };
    services.endpoint = [] { return RecommendationService::endpoint(); };
    services.makeService = [] { return std::make_unique<RecommendationService>(); };
    services.popUp = [](QMenu &menu, QPoint position) { menu.exec(position); };
    services.askNickname = [](const QString &current) { return runNicknameDialog(current); };
    services.capturePermitted = [] { return x11DisplayAvailable(); };
    services.explainPermission = [] { explainCapturePermission(); };
    services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // The key is grabbed on the display the panels are on; drawn offscreen there is none.
    services.hotkeyAvailable = [] { return QGuiApplication::platformName() == QLatin1String("xcb"); };
    return services;
}
