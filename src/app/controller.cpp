#include "controller.h"

#include "app_settings.h"
#include "card_view.h"
#include "drag_zone.h"
#include "floating.h"
#include "handle_view.h"
#include "placement.h"
#include "poll_task.h"
#include "recommendation_service.h"
#include "resources.h"
#include "routes.h"
#include "screen_space.h"
#include "settings_keys.h"
#include "state_model.h"
#include "system_log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdio>

namespace {

// Exit statuses of smoke mode.
constexpr int smokeNoBitmap = 2;
constexpr int smokeNoPng = 3;
constexpr int smokeNoFile = 4;

// The start-up failure is fatal and reported as such.
constexpr int missingRouteDataStatus = 1;

} // namespace

Controller::Controller(ControllerServices services_, QObject *parent)
    : QObject(parent)
    , grip(std::make_unique<Floating>(services_.backend, 28, 106))
    , panel(std::make_unique<Floating>(services_.backend, 360, 120))
    , hit(std::make_unique<Floating>(services_.backend, 60, 34))
    , nickname(AppSettings::string(SettingsKeys::nickname).value_or(QString()))
    , services(std::move(services_))
{
}

Controller::~Controller()
{
    // The loop ends with its owner; nothing it started may call back into a half-destroyed controller.
    if (poll)
        poll->cancel();
}

void Controller::applicationDidFinishLaunching(const QStringList &arguments)
{
    // 1-2. The table, or the end of the program.
    const std::optional<QString> tableLocation = Resources::locate(QStringLiteral("Offline"), QStringLiteral("tsv"));
    std::optional<Routes> table = tableLocation ? Routes::load(*tableLocation) : std::nullopt;
    if (!table) {
        systemLog(QStringLiteral("Missing route data"));
        QCoreApplication::exit(missingRouteDataStatus);
        return;
    }

    // 3. The two font faces, for this process only; a missing file is skipped.
    for (const QString &name : {QStringLiteral("regular"), QStringLiteral("semibold")}) {
        if (const std::optional<QString> font = Resources::locate(name, QStringLiteral("ttf")))
            QFontDatabase::addApplicationFont(*font);
    }

    // 4. The state.
    model = std::make_unique<StateModel>(std::move(*table));

    // 5-6. The card, which lets every click fall through to the game.
    panel->setTransparentForInput(true);
    card_ = new CardView(*model);
    panel->setWidget(card_);

    // 7. The handle, whose buttons reach the controller only while it exists.
    const QPointer<Controller> self(this);
    handle_ = new HandleView(
        *model,
        [self] {
            if (self)
                self->settings();
        },
        [self] {
            if (self)
                self->fold();
        });
    grip->setWidget(handle_);

    // 8. The grip area: 28 × 40 at (0, 34) from the handle's bottom-left corner.
    drag_ = new DragZone(QRect(0, 106 - 34 - 40, 28, 40), handle_);
    drag_->onDrag = [self](Point point) {
        if (self)
            self->place(point, true);
    };

    // 9-11. Where the display starts: the stored place, or the right edge of the main screen.
    const std::optional<Screen> main = services.mainScreen ? services.mainScreen() : std::nullopt;
    const Rect visible = main ? main->visibleFrame : Rect{{0, 0}, {1440, 900}};
    const std::optional<QString> stored = AppSettings::string(SettingsKeys::grip);
    const Point start = stored ? pointFromString(*stored) : startPoint(visible);
    place(start, false);

    // 12. Smoke mode renders the card and ends the program.
    if (arguments.contains(QStringLiteral("--smoke"))) {
        QCoreApplication::exit(runSmoke());
        return;
    }

    // 13-14. The tray item and the hotkey.
    installStatusItem();
    registerHotkey();

    // 15. Screen changes put the display back on a screen.
    auto watchScreen = [self](QScreen *screen) {
        if (!self || !screen)
            return;
        QObject::connect(screen, &QScreen::geometryChanged, self, &Controller::moved);
        QObject::connect(screen, &QScreen::availableGeometryChanged, self, &Controller::moved);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(gui, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen *screen) {
            watchScreen(screen);
            moved();
        });
        QObject::connect(gui, &QGuiApplication::screenRemoved, this, &Controller::moved, Qt::QueuedConnection);
        QObject::connect(gui, &QGuiApplication::primaryScreenChanged, this, &Controller::moved);
    }

    // 16. The handle, then the card; the click panel waits for the poll loop.
    grip->showAndRaise();
    panel->showAndRaise();

    // 17. The heartbeat.
    startPolling();
}

void Controller::startPolling()
{
    auto *task = new PollTask(*this, services.scan, services.pollPause, this);
    poll = task;
    task->start();
}

int Controller::runSmoke()
{
    model->setLevel(278);

    const QImage bitmap = card_->snapshot();
    if (bitmap.isNull())
        return smokeNoBitmap;

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(bitmap))
        return smokeNoPng;

    QFile file(QStringLiteral("mac-card.png"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(png) != png.size() || !file.flush())
        return smokeNoFile;
    file.close();

    const std::optional<Entry> spot = model->spot();
    const QByteArray line = QStringLiteral("macOS card %1 %2 %3\n")
                                .arg(bitmap.width())
                                .arg(bitmap.height())
                                .arg(spot ? spot->name : QString())
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return 0;
}

void Controller::applicationWillTerminate()
{
    if (poll)
        poll->cancel();
    hot.reset();
}

void Controller::applyScan(const ScanResult &result)
{
    const qint64 previous = model->level();
    confirm.read(result.level);
    model->setLevel(confirm.level);
    if (model->level() != previous)
        invalidateProfile();
    if (result.level == model->level())
        refresh(false);
    model->setReason(result.reason.isEmpty() ? QStringLiteral("레벨 확인 중") : result.reason);
    const bool missingPermission = result.reason == QStringLiteral("화면 기록 권한 필요");
    model->setPermission(missingPermission);
    if (model->level() != previous || missingPermission || !hit->isVisible())
        showHit();
}
