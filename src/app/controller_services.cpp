#include "controller.h"

#include "capture_permission.h"
#include "nickname_dialog.h"
#include "recommendation_service.h"
#include "screen_space.h"
#include "x11_session.h"

#include <QMenu>

#include <memory>

ControllerServices ControllerServices::desktop()
{
    ControllerServices services;
    // One scanner for the program's life: its X11 connection serves every pass. The
    // poll loop's passes hold copies of this function, so the scanner stays until the
    // last pass has ended.
    services.scan = [scanner = std::make_shared<HUD::Scanner>()] { return scanner->scan(); };
    services.now = [] { return WallClock::now(); };
    services.screens = [] { return ScreenSpace::screens(); };
    services.mainScreen = [] { return ScreenSpace::mainScreen(); };
    services.endpoint = [] { return RecommendationService::endpoint(); };
    services.makeService = [] { return std::make_unique<RecommendationService>(); };
    services.popUp = [](QMenu &menu, QPoint position) { menu.exec(position); };
    services.askNickname = [](const QString &current) { return runNicknameDialog(current); };
    services.capturePermitted = [] { return x11DisplayAvailable(); };
    services.explainPermission = [] { explainCapturePermission(); };
    return services;
}
