#include "controller.h"

#include "capture_permission.h"
#include "nickname_dialog.h"
#include "recommendation_service.h"
#include "screen_space.h"

#include <QMenu>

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
    services.capturePermitted = [backend = services.backend] { return backend->canCaptureWindows(); };
    services.explainPermission = [] { explainCapturePermission(); };
    return services;
}
