#include "app/display_hotkey.h"

#include "app/hotkey_setting.h"
#include "platform/app_settings.h"
#include "platform/desktop_backend.h"
#include "platform/system_log.h"
#include "ui/state_model.h"

namespace Setting = platform::Setting;

DisplayHotkey::DisplayHotkey(StateModel &model, const platform::AppSettings &settings,
                             std::shared_ptr<platform::DesktopBackend> backend, std::function<void()> pressed)
    : model_(model)
    , settings_(settings)
    , backend_(backend ? std::move(backend)
                       : std::shared_ptr<platform::DesktopBackend>(platform::DesktopBackend::null()))
    , pressed_(std::move(pressed))
{
}

DisplayHotkey::~DisplayHotkey() = default;

void DisplayHotkey::grab()
{
    release();
    const HotkeySetting setting = HotkeySetting::from(settings_.stored<Setting::Hotkey>());
    if (!setting.problem.isEmpty())
        platform::systemLog(setting.problem);
    if (!setting.key) {
        // No global key wanted: the card names the command a desktop shortcut can run.
        model_.setHotkey(QString());
        return;
    }

    // The backend grabs the key where its desktop allows (nowhere offscreen).
    held_ = backend_->grabHotkey(*setting.key, [this] {
        if (pressed_)
            pressed_();
    });
    if (held_ && held_->registered()) {
        key_ = setting.key;
        model_.setHotkey(displayedKey(*setting.key));
        return;
    }
    // A key that does not work is never shown; the player learns why, once.
    platform::systemLog(QStringLiteral("cannot use the hotkey %1: %2; a keyboard shortcut of the desktop can run "
                                       "\"maple-hunt --toggle\" instead (or set another key under %3 in %4)")
                            .arg(portableKey(*setting.key),
                                 held_ ? held_->failure() : QStringLiteral("no global keys here"),
                                 QLatin1Char('"') + Setting::Hotkey::key + QLatin1Char('"'), settings_.fileName()));
    model_.setHotkey(QString());
}

void DisplayHotkey::release()
{
    held_.reset();
    key_.reset();
}

bool DisplayHotkey::registered() const
{
    return held_ && held_->registered();
}

std::optional<QKeyCombination> DisplayHotkey::key() const
{
    return registered() ? key_ : std::nullopt;
}
