#include "controller_services.h"

#include "capture_permission.h"
#include "recommendation_service.h"
#include "screen_space.h"

#include <QMenu>
#include <QRegularExpression>
#include <QSystemTrayIcon>

namespace {

// The process-wide endpoint, moved to the port in MAPLE_HUNT_LOCAL_TEST_PORT when it is
// the local test endpoint. Decided once, like the endpoint itself.
const std::optional<QUrl> &serviceEndpoint()
{
    static const std::optional<QUrl> endpoint = [] {
        std::optional<QByteArray> port;
        if (qEnvironmentVariableIsSet("MAPLE_HUNT_LOCAL_TEST_PORT"))
            port = qgetenv("MAPLE_HUNT_LOCAL_TEST_PORT");
        return withLocalTestPort(RecommendationService::endpoint(), port);
    }();
    return endpoint;
}

} // namespace

std::optional<QUrl> withLocalTestPort(const std::optional<QUrl> &endpoint, const std::optional<QByteArray> &port)
{
    if (!endpoint || !port || *endpoint != QUrl(QString::fromLatin1(RecommendationService::localTestEndpoint)))
        return endpoint;
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
    const QString text = QString::fromLatin1(*port);
    if (!digits.match(text).hasMatch())
        return endpoint;
    const int number = text.toInt();
    if (number < 1 || number > 65535)
        return endpoint;
    QUrl moved = *endpoint;
    moved.setPort(number);
    return moved;
}

#include <memory>

ControllerServices ControllerServices::desktop()
{
    ControllerServices services;
    // One scanner for the program's life: its X11 connection serves every pass. The
    // poll loop's passes hold copies of this function, so the scanner stays until the
    // last pass has ended.
    services.scan = [scanner = std::make_shared<HUD::Scanner>()] { return scanner->scan(); };
    services.now = [] { return RefreshClock::now(); };
    services.screens = [] { return ScreenSpace::screens(); };
    services.mainScreen = [] { return ScreenSpace::mainScreen(); };
    services.endpoint = [] { return serviceEndpoint(); };
    services.makeService = [] {
        return std::make_unique<RecommendationService>(serviceEndpoint(), RecommendationService::transferTimeoutMs);
    };
    services.popUp = [](QMenu &menu, QPoint position) { menu.exec(position); };
    services.askNickname = [](const QString &current) { return runNicknameDialog(current); };
    services.capturePermitted = [backend = services.backend] { return backend->canCaptureWindows(); };
    services.explainPermission = [] { explainCapturePermission(); };
    services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    return services;
}
