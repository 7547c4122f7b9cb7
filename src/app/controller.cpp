#include "app/controller.h"

#include "app/display_hotkey.h"
#include "app/level_tracker.h"
#include "app/menus.h"
#include "app/overlay.h"
#include "app/poll_task.h"
#include "app/profile_refresh.h"
#include "app/smoke.h"
#include "data/ground_table.h"
#include "platform/app_settings.h"
#include "platform/resources.h"
#include "platform/system_log.h"
#include "ui/state_model.h"

#include <QCoreApplication>
#include <QFontDatabase>

using platform::AppSettings;
using platform::SingleInstance;
using platform::systemLog;

namespace {

// The start-up failure is fatal and reported as such.
constexpr int missingRouteDataStatus = 1;

} // namespace

Controller::Controller(AppSettings &settings, ControllerServices services, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , services_(std::move(services))
{
}

Controller::~Controller()
{
    // The loop ends with its owner; nothing it started may call back into a half-destroyed controller.
    if (poll_)
        poll_->cancel();
}

void Controller::start(StartMode mode)
{
    // The table, or the end of the program.
    const std::optional<QString> tableLocation
        = platform::Resources::locate(QStringLiteral("Offline"), QStringLiteral("tsv"));
    std::optional<GroundTable> table = tableLocation ? GroundTable::load(*tableLocation) : std::nullopt;
    if (!table) {
        systemLog(QStringLiteral("Missing route data"));
        QCoreApplication::exit(missingRouteDataStatus);
        return;
    }

    // The rules' data, for picks by the player's Force; without them the table's rows
    // stand alone.
    std::optional<rules::Rules> rules;
    if (const std::optional<QString> location
        = platform::Resources::locate(QStringLiteral("Grounds"), QStringLiteral("tsv"))) {
        std::string error;
        rules = rules::Rules::loadBeside(location->toStdString(), &error);
        if (!rules)
            systemLog(QStringLiteral("Ground data unreadable: ") + QString::fromStdString(error));
    }

    // The two font faces, for this process only; a missing file is skipped.
    for (const QString &name : {QStringLiteral("regular"), QStringLiteral("semibold")}) {
        if (const std::optional<QString> font = platform::Resources::locate(name, QStringLiteral("ttf")))
            QFontDatabase::addApplicationFont(*font);
    }

    // The state, and the display over it where it was last left.
    model_ = std::make_unique<StateModel>(std::move(*table), std::move(rules));
    model_->setKind(settings_.get<platform::Setting::Terrain>() ? rules::Kind::Terrain : rules::Kind::Efficiency);
    overlay_ = std::make_unique<Overlay>(*model_, settings_, services_.display);
    overlay_->placeAtStart();

    // Smoke mode renders the card and ends the program.
    if (mode == StartMode::Smoke) {
        QCoreApplication::exit(renderSmokeCard(*model_, [this] { return overlay_->cardSnapshot(); }));
        return;
    }

    // The hotkey toggles the display while both exist.
    hotkey_ = std::make_unique<DisplayHotkey>(*model_, settings_, services_.display.backend,
                                              [overlay = QPointer<Overlay>(overlay_.get())] {
                                                  if (overlay)
                                                      overlay->toggleHidden();
                                              });
    profile_ = std::make_unique<ProfileRefresh>(*model_, settings_, services_.profile);
    menus_ = std::make_unique<Menus>(*model_, settings_, *overlay_, *hotkey_, *profile_, services_.menus);
    QObject::connect(overlay_.get(), &Overlay::settingsRequested, menus_.get(), &Menus::showSettingsMenu);
    QObject::connect(overlay_.get(), &Overlay::clickPanelClicked, menus_.get(), &Menus::answerClick);
    tracker_ = std::make_unique<LevelTracker>(*model_, *profile_, *overlay_);

    // The hotkey first: the tray menu names the key once it is known to work.
    hotkey_->grab();
    menus_->installTrayItem();
    overlay_->watchScreens();
    // The handle, then the card; the click panel waits for the poll loop.
    overlay_->showHandleAndCard();
    startPolling();
}

void Controller::startPolling()
{
    auto *task = new PollTask(*tracker_, services_.scan, services_.pollPause, this);
    poll_ = task;
    task->start();
}

void Controller::shutDown()
{
    if (poll_)
        poll_->cancel();
    if (hotkey_)
        hotkey_->release();
}

void Controller::answer(SingleInstance::Request request)
{
    switch (request) {
    case SingleInstance::Request::Quit:
        QCoreApplication::quit();
        return;
    case SingleInstance::Request::Show:
        if (overlay_ && menus_)
            overlay_->showDisplay();
        return;
    case SingleInstance::Request::Toggle:
        if (overlay_ && menus_)
            overlay_->toggleHidden();
        return;
    }
}
