/*
 * Loads the ground table and the rules from the resource directory, builds one model over them and
 * hands that same model to the display, the hotkey, the profile refresh, the menus and the level
 * tracker. Settings and services come from the caller. A resource that cannot be found or read
 * fails the running test, but the parts are still built.
 */
#pragma once

// The controller's parts put together over test services the way start-up puts them
// together, without the tray item, the hotkey or the poll loop.

#include "app/controller_services.h"
#include "app/display_hotkey.h"
#include "app/level_tracker.h"
#include "app/menus.h"
#include "app/overlay.h"
#include "app/profile_refresh.h"
#include "data/ground_table.h"
#include "overlay_probe.h"
#include "platform/app_settings.h"
#include "platform/resources.h"
#include "test_settings.h"
#include "ui/state_model.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// EXPECT, not ASSERT: gtest's ASSERT returns without a value and so does not compile here. After a
// failure an empty table goes on to the model.
inline GroundTable shippedTable()
{
    const std::optional<QString> location
        = platform::Resources::locate(QStringLiteral("Offline"), QStringLiteral("tsv"));
    EXPECT_TRUE(location) << "MAPLE_HUNT_RESOURCES must name the build's resource directory";
    std::optional<GroundTable> table = location ? GroundTable::load(*location) : std::nullopt;
    EXPECT_TRUE(table);
    return table ? std::move(*table) : GroundTable();
}

inline std::optional<rules::Rules> shippedRules()
{
    const std::optional<QString> location
        = platform::Resources::locate(QStringLiteral("Grounds"), QStringLiteral("tsv"));
    EXPECT_TRUE(location) << "MAPLE_HUNT_RESOURCES must name the build's resource directory";
    std::string error;
    std::optional<rules::Rules> rules
        = location ? rules::Rules::loadBeside(location->toStdString(), &error) : std::nullopt;
    EXPECT_TRUE(rules) << error;
    return rules;
}

// Members are built in the order they are declared and destroyed in reverse. Each part is given
// earlier ones, so moving menus above profile, say, would hand it an object that does not exist
// yet.
struct AppParts {
    AppParts(platform::AppSettings &settings, const ControllerServices &services)
        : model(shippedTable(), shippedRules())
        , overlay(model, settings, services.display)
        , hotkey(model, settings, services.display.backend, [this] { overlay.toggleHidden(); })
        , profile(model, settings, services.profile)
        , menus(model, settings, overlay, hotkey, profile, services.menus)
        , tracker(model, profile, overlay)
        , probe(overlay)
    {
        // The kind last chosen, as start-up reads it.
        model.setKind(settings.get<platform::Setting::Terrain>() ? rules::Kind::Terrain : rules::Kind::Efficiency);
        QObject::connect(&overlay, &Overlay::settingsRequested, &menus, &Menus::showSettingsMenu);
        QObject::connect(&overlay, &Overlay::clickPanelClicked, &menus, &Menus::answerClick);
    }

    StateModel model;
    Overlay overlay;
    DisplayHotkey hotkey;
    ProfileRefresh profile;
    Menus menus;
    LevelTracker tracker;
    OverlayProbe probe;
};
