// The "serviceUrl" setting: a player's own recommendation service, https only (http to
// this machine only), in place of the built-in address.

#include "app/controller_services.h"
#include "app/service_address.h"
#include "app_parts.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(ServiceUrl, OnlyHttpsOrLoopbackHttpIsTakenAndAnythingElseLeavesTheBuiltInAddress)
{
    const std::optional<QUrl> builtIn = QUrl(QStringLiteral("https://hunt.wendrel.app/v1/hunt"));
    struct {
        const char *setting;
        const char *used; // nullptr: the built-in address
    } const cases[] = {
        {"https://guild.example.org/v1/hunt", "https://guild.example.org/v1/hunt"},
        {"  https://guild.example.org:8443/v1/hunt ", "https://guild.example.org:8443/v1/hunt"},
        {"http://127.0.0.1:18796/v1/hunt", "http://127.0.0.1:18796/v1/hunt"},
        {"http://localhost:8080/v1/hunt", "http://localhost:8080/v1/hunt"},
        {"http://[::1]:8080/v1/hunt", "http://[::1]:8080/v1/hunt"},
        {"http://guild.example.org/v1/hunt", nullptr},
        {"http://192.168.0.2/v1/hunt", nullptr},
        {"http://127.0.0.1.evil.example/v1/hunt", nullptr},
        {"https://user:pass@guild.example.org/v1/hunt", nullptr},
        {"https://guild.example.org/v1/hunt#x", nullptr},
        {"ftp://guild.example.org/v1/hunt", nullptr},
        {"https:///v1/hunt", nullptr},
        {"guild.example.org", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        const std::optional<QUrl> used = preferredEndpoint(QString::fromUtf8(c.setting), builtIn);
        ASSERT_TRUE(used);
        EXPECT_EQ(used->toString(), c.used ? QString::fromUtf8(c.used) : builtIn->toString());
    }
    // Without a setting, the built-in address (or none) as before.
    EXPECT_EQ(preferredEndpoint(std::nullopt, builtIn), builtIn);
    EXPECT_EQ(preferredEndpoint(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(preferredEndpoint(QStringLiteral("https://guild.example.org/v1/hunt"), std::nullopt),
              QUrl(QStringLiteral("https://guild.example.org/v1/hunt")));
}

// A refused "serviceUrl" is named on standard error once, with what is asked instead, and
// again only once it changes; an address that is taken, or none, is named nowhere.
TEST(ServiceAddress, ARefusedAddressIsNamedOnceUntilItChanges)
{
    const QUrl builtIn(QStringLiteral("https://hunt.wendrel.app/v1/hunt"));
    for (const bool withBuiltIn : {true, false}) {
        SCOPED_TRACE(withBuiltIn ? "with a built-in service" : "without one");
        std::optional<QString> setting = QStringLiteral("http://guild.example.org/v1/hunt");
        QStringList logged;
        ServiceAddress address([&setting] { return setting; },
                               withBuiltIn ? std::optional<QUrl>(builtIn) : std::nullopt,
                               [&logged](const QString &line) { logged << line; });
        for (int use = 0; use < 3; ++use) {
            EXPECT_EQ(address.endpoint(), withBuiltIn ? std::optional<QUrl>(builtIn) : std::nullopt);
            EXPECT_EQ(address.refused(), setting);
        }
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(logged[0],
                  QStringLiteral("serviceUrl \"http://guild.example.org/v1/hunt\" refused: only https, or "
                                 "plain http to this machine (127.0.0.1, ::1, localhost); %1")
                      .arg(withBuiltIn ? QStringLiteral("asking the built-in service instead")
                                       : QStringLiteral("no recommendation service is asked")));

        // Another refused address is named; one that is taken, or none, is not.
        setting = QStringLiteral("ftp://guild.example.org/v1/hunt");
        EXPECT_EQ(address.refused(), setting);
        setting = QStringLiteral("https://guild.example.org/v1/hunt");
        EXPECT_EQ(address.endpoint(), QUrl(*setting));
        EXPECT_EQ(address.refused(), std::nullopt);
        for (const std::optional<QString> &none : {std::optional<QString>(), std::optional<QString>(QString()),
                                                   std::optional<QString>(QStringLiteral("  "))}) {
            setting = none;
            EXPECT_EQ(address.refused(), std::nullopt);
        }
        EXPECT_EQ(logged.size(), 2);
        // The first one again, after a change: named again.
        setting = QStringLiteral("http://guild.example.org/v1/hunt");
        address.endpoint();
        EXPECT_EQ(logged.size(), 3);
    }
}

// The program's own services read the setting as it is at each use.
TEST(ServiceAddress, TheDesktopServicesFollowTheSetting)
{
    TestSettings store;
    const ProfileServices services = ControllerServices::desktop(store.settings).profile;
    ASSERT_TRUE(services.endpoint && services.refusedServiceUrl);
    EXPECT_EQ(services.refusedServiceUrl(), std::nullopt);
    store.settings.setText<platform::Setting::ServiceUrl>(QStringLiteral("http://192.168.0.2/v1/hunt"));
    EXPECT_EQ(services.refusedServiceUrl(), QStringLiteral("http://192.168.0.2/v1/hunt"));
    EXPECT_NE(services.endpoint(), QUrl(QStringLiteral("http://192.168.0.2/v1/hunt")));
    store.settings.setText<platform::Setting::ServiceUrl>(QStringLiteral("http://127.0.0.1:8080/v1/hunt"));
    EXPECT_EQ(services.refusedServiceUrl(), std::nullopt);
    EXPECT_EQ(services.endpoint(), QUrl(QStringLiteral("http://127.0.0.1:8080/v1/hunt")));
}
