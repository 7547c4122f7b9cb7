#include "app/controller_services.h"
#include "data/recommendation_service.h"

#include <gtest/gtest.h>

TEST(LocalTestPort, MovesOnlyTheLocalTestEndpointAndOnlyToAPort)
{
    const QUrl local(QString::fromLatin1(RecommendationService::localTestEndpoint));
    const QUrl production(QStringLiteral("https://api.example.org/v1/hunt"));
    struct Case {
        const char *what;
        std::optional<QUrl> endpoint;
        std::optional<QByteArray> port;
        std::optional<QUrl> expected;
    };
    const Case cases[] = {
        {"a free port", local, QByteArray("40123"), QUrl(QStringLiteral("http://127.0.0.1:40123/v1/hunt"))},
        {"the highest port", local, QByteArray("65535"), QUrl(QStringLiteral("http://127.0.0.1:65535/v1/hunt"))},
        {"no variable", local, std::nullopt, local},
        {"empty", local, QByteArray(""), local},
        {"zero", local, QByteArray("0"), local},
        {"beyond the ports", local, QByteArray("65536"), local},
        {"a sign", local, QByteArray("+40123"), local},
        {"spaces", local, QByteArray(" 40123"), local},
        {"not a number", local, QByteArray("http"), local},
        {"the production endpoint stays", production, QByteArray("40123"), production},
        {"no endpoint stays none", std::nullopt, QByteArray("40123"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withLocalTestPort(c.endpoint, c.port), c.expected) << c.what;
}
