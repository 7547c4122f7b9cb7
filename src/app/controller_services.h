#pragma once

#include "app/menus.h"
#include "app/overlay.h"
#include "app/profile_refresh.h"
#include "app/refresh_clock.h"
#include "hud/scan.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace platform {
class AppSettings;
} // namespace platform

// What the controller asks of the world, replaceable in tests: the seams of each part it
// composes, and the poll loop's own.
struct ControllerServices {
    OverlayServices display;
    ProfileServices profile;
    MenuServices menus;
    // One reading of the game; runs off the main thread.
    std::function<ScanResult()> scan;
    // The pause between two poll passes.
    std::chrono::milliseconds pollPause{2000};

    // The real services of this desktop; the service endpoint follows the "serviceUrl"
    // setting in `settings`, which must outlive them.
    static ControllerServices desktop(const platform::AppSettings &settings);
};

// The service endpoint for a test run: the local test endpoint moved to `port` (the
// value of MAPLE_HUNT_LOCAL_TEST_PORT, 1 to 65535 in decimal digits), for machines where
// its usual port is taken. Any other endpoint, or no endpoint, and any other value leave
// the endpoint as it is.
std::optional<QUrl> withLocalTestPort(const std::optional<QUrl> &endpoint, const std::optional<QByteArray> &port);
