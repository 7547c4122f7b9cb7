#include "app/menus.h"

#include "app/display_hotkey.h"
#include "app/hotkey_setting.h"
#include "app/overlay.h"
#include "app/profile_refresh.h"
#include "data/nickname_rule.h"
#include "platform/app_settings.h"
#include "platform/autostart.h"
#include "platform/system_log.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/popup_style.h"
#include "ui/state_model.h"
#include "ui/texts.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

using platform::AppSettings;
using platform::Autostart;
using platform::systemLog;

namespace {

// How often to look for a tray that was not there at start-up (a panel started late).
constexpr int trayRetryMs = 5000;

// The card's map pin in a circle, at the tray's usual sizes. Semibold strokes keep
// the small sizes legible; gold reads on light and dark panels alike.
QIcon pinIcon()
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        Icons::draw(painter, Icons::pinInCircle, QRectF(0, 0, side, side), Palette::gold(), side, QFont::DemiBold);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

Menus::Menus(StateModel &model, AppSettings &settings, Overlay &overlay, const DisplayHotkey &hotkey,
             ProfileRefresh &profile, MenuServices services, QObject *parent)
    : QObject(parent)
    , model_(model)
    , settings_(settings)
    , overlay_(overlay)
    , hotkey_(hotkey)
    , profile_(profile)
    , services_(std::move(services))
{
}

Menus::~Menus() = default;

std::unique_ptr<QMenu> Menus::menu(const std::vector<Item> &items)
{
    auto built = std::make_unique<QMenu>();
    built->setStyleSheet(PopupStyle::sheet());
    for (const Item &entry : items) {
        if (entry.title.isEmpty()) {
            built->addSeparator();
            continue;
        }
        QAction *item = built->addAction(entry.title);
        item->setEnabled(entry.enabled);
        if (entry.checked) {
            item->setCheckable(true);
            item->setChecked(*entry.checked);
        }
        if (entry.action)
            QObject::connect(item, &QAction::triggered, this, entry.action);
    }
    return built;
}

bool Menus::hasTrayItem() const
{
    return bool(trayItem_);
}

void Menus::installTrayItem()
{
    if (!trayMenu_) {
        trayMenu_ = menu({
            {toggleTitle(), [this] { overlay_.toggleHidden(); }},
            {Texts::captureUnavailableTitle(), [this] { explainCaptureUnavailable(); }},
            separator(),
            {Texts::quitTitle(), [this] { quit(); }},
        });
        trayCapture_ = trayMenu_->actions().at(1);
        QObject::connect(trayMenu_.get(), &QMenu::aboutToShow, this, &Menus::updateTrayMenu);
    }
    updateTrayMenu();
    if (trayItem_)
        return;

    if (!services_.trayAvailable || !services_.trayAvailable()) {
        // No tray now: the handle's settings menu carries the tray's actions meanwhile
        // (see showSettingsMenu()). A panel that starts after the program still gets the item.
        awaitTray();
        return;
    }

    trayItem_ = std::make_unique<QSystemTrayIcon>(pinIcon());
    trayItem_->setToolTip(Texts::programName());
    trayItem_->setContextMenu(trayMenu_.get());
    // As on most Linux desktops: a plain click hides or shows the display, the context
    // click opens the menu (the tray item does that itself).
    QObject::connect(trayItem_.get(), &QSystemTrayIcon::activated, this, &Menus::answerTrayClick);
    trayItem_->show();
}

void Menus::awaitTray()
{
    if (watchingTrays_)
        return;
    // Told by the desktop when a tray arrives where it can be; otherwise looked for every
    // few seconds.
    if (services_.watchTrayArrival && services_.watchTrayArrival(this, [this] { installTrayItem(); })) {
        watchingTrays_ = true;
        return;
    }
    if (!trayRetry_) {
        trayRetry_ = new QTimer(this);
        trayRetry_->setInterval(trayRetryMs);
        QObject::connect(trayRetry_, &QTimer::timeout, this, [this] {
            if (services_.trayAvailable && services_.trayAvailable()) {
                trayRetry_->stop();
                installTrayItem();
            }
        });
    }
    trayRetry_->start();
}

void Menus::answerTrayClick(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        overlay_.toggleHidden();
}

void Menus::updateTrayMenu()
{
    if (trayCapture_)
        trayCapture_->setVisible(!(services_.canCapture && services_.canCapture()));
}

std::optional<QString> chosenNickname(const NicknameReply &reply)
{
    switch (reply.answer) {
    case NicknameAnswer::Connect: {
        const QString entry = NicknameRule::entry(reply.text);
        if (!NicknameRule::valid(entry))
            return std::nullopt;
        return entry;
    }
    case NicknameAnswer::Disconnect:
        return QString();
    case NicknameAnswer::Cancel:
        break;
    }
    return std::nullopt;
}

namespace {

// How the last look-up in the API went, in the API's own words.
QString apiState(const ProfileStatus &status)
{
    if (status.fetching)
        return Texts::fetchRunningStatus();
    if (status.heldByQuota)
        return Texts::apiQuotaStopStatus(status.dailyQuota);
    if (std::holds_alternative<ReplyShown>(status.last))
        return Texts::fetchReceivedStatus(status.secondsUntilAutomaticFetch);
    if (const auto *failure = std::get_if<CharacterFailure>(&status.last)) {
        if (const auto *kind = std::get_if<ApiOutcome::Kind>(&failure->why))
            return Texts::apiRetryStatus(Texts::apiOutcome(*kind, failure->errorName, failure->status),
                                         status.secondsUntilAutomaticFetch);
    }
    return Texts::fetchIdleStatus(status.levelServed);
}

// How the last fetch from the recommendation service went.
QString serviceState(const ProfileStatus &status)
{
    if (status.fetching)
        return Texts::fetchRunningStatus();
    if (std::holds_alternative<ReplyShown>(status.last))
        return Texts::fetchReceivedStatus(status.secondsUntilAutomaticFetch);
    if (std::holds_alternative<ReplyMismatched>(status.last))
        return Texts::fetchMismatchStatus(status.secondsUntilAutomaticFetch);
    if (const auto *failure = std::get_if<CharacterFailure>(&status.last)) {
        if (const auto *cause = std::get_if<LoadResult::Cause>(&failure->why))
            return Texts::fetchFailedStatus(*cause, failure->status, status.secondsUntilAutomaticFetch);
    }
    return Texts::fetchIdleStatus(status.levelServed);
}

} // namespace

QString fetchStatus(const ProfileStatus &status)
{
    // With a key: the API's words for how the last look-up went, and the day's calls.
    if (status.usesApi)
        return Texts::apiStatus(apiState(status), status.apiCallsToday);
    return serviceState(status);
}

void Menus::showSettingsMenu()
{
    std::vector<Item> items = characterItems();
    // Without a tray item (a desktop with no tray, or none yet) this menu also carries
    // the tray menu's actions.
    if (!trayItem_)
        addTrayActions(items);
    // Starting with the session: checked while the autostart entry is there.
    const bool autostart = Autostart::enabled();
    items.push_back({autostartFailed_ ? Texts::autostartFailedTitle() : Texts::autostartTitle(),
                     [this, autostart] { setAutostart(!autostart); }, true, autostart});
    // Going away with the game: checked while on.
    const bool withGame = overlay_.hideWithGame();
    items.push_back(
        {Texts::hideWithGameTitle(), [this, withGame] { overlay_.setHideWithGame(!withGame); }, true, withGame});
    // Set apart, so it is not chosen by a slip from the item above.
    items.push_back(separator());
    items.push_back({Texts::quitTitle(), [this] { quit(); }});

    const std::unique_ptr<QMenu> shown = menu(items);
    if (services_.popUp)
        services_.popUp(*shown, overlay_.settingsMenuPosition());
}

std::vector<Menus::Item> Menus::characterItems()
{
    const ProfileStatus status = profile_.status();
    const bool connected = !profile_.nickname().isEmpty();
    std::vector<Item> items;
    // A service address the program does not use is named before anything else.
    if (status.refusedServiceUrl)
        items.push_back({Texts::serviceUrlRefusedStatus(status.served), {}, false});
    // While a character is connected the menu opens with how its last fetch went.
    if (status.served && connected)
        items.push_back({fetchStatus(status), {}, false});
    if (status.served)
        items.push_back(
            {connected ? Texts::changeNicknameTitle() : Texts::connectNicknameTitle(), [this] { connectNickname(); }});
    if (status.served && connected) {
        // Disabled, with the wait left, while it would do nothing.
        QString title = Texts::reloadTitle();
        if (status.fetching)
            title = Texts::reloadBusyTitle();
        else if (status.secondsUntilReload > 0)
            title = Texts::reloadWaitTitle(status.secondsUntilReload);
        items.push_back({title, [this] { profile_.reload(); }, status.reloadAllowed});
    }
    // The player's own Force, and the key that lets the program read it from the API.
    items.push_back({Texts::typedForceTitle(), [this] { enterForce(); }});
    items.push_back({Texts::apiKeyTitle(), [this] { enterApiKey(); }});
    // While a key is set without a character, the day's calls still show.
    if (status.usesApi && !connected)
        items.push_back({Texts::apiCallsToday(status.apiCallsToday), {}, false});
    return items;
}

void Menus::addTrayActions(std::vector<Item> &items)
{
    // Hiding is offered only while the hotkey can bring the display back, the
    // explanation only while windows cannot be read: nothing else could come of them.
    if (hotkey_.registered())
        items.push_back({toggleTitle(), [this] { overlay_.toggleHidden(); }});
    if (!(services_.canCapture && services_.canCapture()))
        items.push_back({Texts::captureUnavailableTitle(), [this] { explainCaptureUnavailable(); }});
}

void Menus::connectNickname()
{
    if (!services_.askNickname)
        return;
    if (const std::optional<QString> chosen = chosenNickname(services_.askNickname(profile_.nickname())))
        profile_.setNickname(*chosen);
}

void Menus::enterForce()
{
    if (!services_.askForce)
        return;
    if (const std::optional<TypedForce> entered = services_.askForce(model_.typedForce()))
        profile_.keepTypedForce(*entered);
}

void Menus::enterApiKey()
{
    if (!services_.askApiKey)
        return;
    const ApiKeyReply reply = services_.askApiKey(profile_.apiKey().has(), profile_.apiKey().place());
    switch (reply.answer) {
    case ApiKeyAnswer::Cancel:
        return;
    case ApiKeyAnswer::Save:
        profile_.setApiKey(reply.key);
        return;
    case ApiKeyAnswer::Remove:
        profile_.removeApiKey();
        return;
    }
}

void Menus::answerClick()
{
    if (model_.captureUnavailable())
        explainCaptureUnavailable();
    else
        showKindMenu();
}

void Menus::showKindMenu()
{
    const std::unique_ptr<QMenu> shown = menu({
        {Texts::efficiencyTitle(), [this] { chooseEfficiency(); }},
        {Texts::terrainTitle(), [this] { chooseTerrain(); }},
    });
    // One of the two kinds is in use: an exclusive pair with the current one checked.
    auto *kinds = new QActionGroup(shown.get());
    const QList<QAction *> items = shown->actions();
    for (QAction *item : items) {
        item->setCheckable(true);
        kinds->addAction(item);
    }
    items[int(model_.kind())]->setChecked(true);

    if (services_.popUp)
        services_.popUp(*shown, overlay_.kindMenuPosition());
}

void Menus::chooseTerrain()
{
    chooseKind(rules::Kind::Terrain);
}

void Menus::chooseEfficiency()
{
    chooseKind(rules::Kind::Efficiency);
}

void Menus::chooseKind(rules::Kind kind)
{
    settings_.set<platform::Setting::Terrain>(kind == rules::Kind::Terrain);
    model_.setKind(kind);
}

void Menus::explainCaptureUnavailable()
{
    if (services_.canCapture && services_.canCapture())
        return;
    if (services_.explainCapture)
        services_.explainCapture();
}

QString Menus::toggleTitle() const
{
    // The key column names the global key while it works, else the command a desktop
    // shortcut can run in its place.
    const std::optional<QKeyCombination> key = hotkey_.key();
    return Texts::toggleDisplayTitle() + u'\t' + (key ? portableKey(*key) : QStringLiteral("maple-hunt --toggle"));
}

void Menus::setAutostart(bool on)
{
    QString error;
    // A failure shows in the item's title until a later choice succeeds.
    autostartFailed_ = !Autostart::setEnabled(on, QCoreApplication::applicationFilePath(), &error,
                                              {Texts::programName(), Texts::autostartComment()});
    if (autostartFailed_)
        systemLog(error);
}

void Menus::quit()
{
    QCoreApplication::quit();
}
