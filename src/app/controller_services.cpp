#include "app/controller_services.h"

#include "app/character_settings.h"
#include "app/service_address.h"
#include "data/nexon_api.h"
#include "data/recommendation_service.h"
#include "platform/app_settings.h"
#include "platform/key_store.h"
#include "platform/screen_space.h"
#include "platform/system_log.h"
#include "ui/api_key_dialog.h"
#include "ui/capture_unavailable.h"
#include "ui/force_dialog.h"
#include "ui/nickname_dialog.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSystemTrayIcon>

using platform::AppSettings;
using platform::KeyStore;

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

ControllerServices ControllerServices::desktop(const AppSettings &settings)
{
    ControllerServices services;
    // The desktop, chosen once: the display's backend, whose window source the scan reads.
    services.display.backend = platform::DesktopBackend::create();
    // One scanner for the program's life, over the backend's window source (over X11, one
    // connection serves every pass). The poll loop's passes hold copies of this function,
    // so the scanner stays until the last pass has ended.
    services.scan = [scanner = std::make_shared<HUD::Scanner>(services.display.backend->windowSource())] {
        return scanner->scan();
    };

    OverlayServices &display = services.display;
    display.screens = [] { return platform::ScreenSpace::screens(); };
    display.mainScreen = [] { return platform::ScreenSpace::mainScreen(); };

    ProfileServices &profile = services.profile;
    profile.now = [] { return RefreshClock::now(); };
    // The player's "serviceUrl" is read at each fetch, so an edit takes effect without a
    // restart; a refused one is named at start-up.
    auto address = std::make_shared<ServiceAddress>([&settings] { return CharacterSettings::serviceUrl(settings); },
                                                    serviceEndpoint(), platform::systemLog);
    address->endpoint();
    profile.endpoint = [address] { return address->endpoint(); };
    profile.refusedServiceUrl = [address] { return address->refused(); };
    profile.makeService = [address] {
        return std::make_unique<RecommendationService>(address->endpoint(), RecommendationService::transferTimeoutMs);
    };
    profile.makeApi = [] { return std::make_unique<NexonApi>(NexonApi::processBase()); };
    profile.keyStore = [] { return KeyStore::secretService(); };
    profile.environmentKey = []() -> std::optional<QString> {
        if (!qEnvironmentVariableIsSet("MAPLE_NEXON_API_KEY"))
            return std::nullopt;
        return qEnvironmentVariable("MAPLE_NEXON_API_KEY");
    };

    MenuServices &menus = services.menus;
    menus.popUp = [](QMenu &menu, QPoint position) { menu.exec(position); };
    menus.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    menus.watchTrayArrival = [backend = display.backend](QObject *context, std::function<void()> arrived) {
        return backend->watchTrayArrival(context, std::move(arrived));
    };
    menus.canCapture = [backend = display.backend] { return backend->canCaptureWindows(); };
    // The explanation's window, kept while it is open; DISPLAY tells whether a restart on
    // X11 would find a display.
    menus.explainCapture = [open = std::make_shared<QPointer<QMessageBox>>()] {
        explainCaptureUnavailable(*open, !qEnvironmentVariableIsEmpty("DISPLAY"));
    };
    menus.askNickname = [](const QString &current) { return runNicknameDialog(current); };
    menus.askForce = [](const TypedForce &current) { return runForceDialog(current); };
    menus.askApiKey = [](bool hasKey, Texts::KeyPlace place) { return runApiKeyDialog(hasKey, place); };
    return services;
}
