// The "serviceUrl" setting: a player's own recommendation service, https only (http to
// this machine only), in place of the built-in address.

#include "app/controller_services.h"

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
