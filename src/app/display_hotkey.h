#pragma once

#include <QKeyCombination>

#include <functional>
#include <memory>
#include <optional>

class StateModel;
namespace platform {
class AppSettings;
class DesktopBackend;
class Hotkey;
} // namespace platform

// The global key that hides and restores the display: the "hotkey" setting (Ctrl+F8 by
// default), grabbed through the desktop backend and named on the card while it works. A
// key that cannot be had is reported once on standard error, and the card names the
// command a desktop shortcut can run (`maple-hunt --toggle`) instead. Main thread only.
class DisplayHotkey {
public:
    // `pressed` runs on the main thread at each press; without a backend, Qt's portable
    // handling only (the null backend): no key is grabbed.
    DisplayHotkey(StateModel &model, const platform::AppSettings &settings,
                  std::shared_ptr<platform::DesktopBackend> backend, std::function<void()> pressed);
    ~DisplayHotkey();
    DisplayHotkey(const DisplayHotkey &) = delete;
    DisplayHotkey &operator=(const DisplayHotkey &) = delete;

    // Grabs the key the settings name (again, after a release) and names it on the card.
    void grab();
    // Gives the key back, as the program ends.
    void release();
    bool registered() const;
    // The key that works now, if any.
    std::optional<QKeyCombination> key() const;

private:
    StateModel &model_;
    const platform::AppSettings &settings_;
    std::shared_ptr<platform::DesktopBackend> backend_;
    std::function<void()> pressed_;
    std::unique_ptr<platform::Hotkey> held_;
    std::optional<QKeyCombination> key_;
};
