#pragma once

#include "app/controller_services.h"
#include "platform/single_instance.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace platform {
class AppSettings;
} // namespace platform
class DisplayHotkey;
class Overlay;
class LevelTracker;
class Menus;
class PollTask;
class ProfileRefresh;
class StateModel;

// Owns everything for the life of the process and puts it together at start-up: the
// state, the display, the personal recommendation's refresh, the menus and the level
// poll loop. Main thread only.
class Controller : public QObject {
    Q_OBJECT

public:
    // `settings` is the program's settings store; it outlives the controller.
    Controller(platform::AppSettings &settings, ControllerServices services, QObject *parent = nullptr);
    ~Controller() override;

    // What start() does once the state and the display are built.
    enum class StartMode {
        Display, // shows the display and starts the tray item, the hotkey, the screen watch and the poll loop
        Smoke, // renders the card and ends the program
    };

    // Loads the table and builds the state and the display, then goes on as `mode` says.
    // A missing or broken table ends the program. The end goes through the application's
    // exit code.
    void start(StartMode mode = StartMode::Display);
    // Stops the poll loop and releases the hotkey as the program ends.
    void shutDown();
    // A later start of the program asks this one: show the display, toggle it, or end.
    void answer(platform::SingleInstance::Request request);

    // The parts, from start-up on (nothing before, or when the table was missing).
    StateModel *model() const { return model_.get(); }
    Overlay *overlay() const { return overlay_.get(); }
    DisplayHotkey *hotkey() const { return hotkey_.get(); }
    ProfileRefresh *profile() const { return profile_.get(); }
    Menus *menus() const { return menus_.get(); }

private:
    void startPolling();

    platform::AppSettings &settings_;
    ControllerServices services_;
    // Declared in the order they are built: each is destroyed before what it refers to.
    std::unique_ptr<StateModel> model_;
    std::unique_ptr<Overlay> overlay_;
    std::unique_ptr<DisplayHotkey> hotkey_;
    std::unique_ptr<ProfileRefresh> profile_;
    std::unique_ptr<Menus> menus_;
    std::unique_ptr<LevelTracker> tracker_;
    QPointer<PollTask> poll_;
};
