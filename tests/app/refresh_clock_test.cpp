#include "app/controller_services.h"
#include "app_parts.h"

#include <gtest/gtest.h>

#include <chrono>

// The waits between fetches are measured on the monotonic clock: a step of the system's
// time (by hand, or by a time service putting a drifted clock right) neither postpones
// nor hurries the next fetch and the player's refresh.
TEST(RefreshClock, TheDesktopMeasuresWaitsOnTheMonotonicClock)
{
    TestSettings store;
    const ProfileServices services = ControllerServices::desktop(store.settings).profile;
    ASSERT_TRUE(services.now);
    const auto before = std::chrono::steady_clock::now().time_since_epoch();
    const auto now = services.now().time_since_epoch();
    const auto after = std::chrono::steady_clock::now().time_since_epoch();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}
