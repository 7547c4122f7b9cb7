#include "data/recommendation_service.h"
#include "platform/build_info/build_info.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString domain = QStringLiteral("wendrel.app");
const QUrl local(QStringLiteral("http://127.0.0.1:18796/v1/hunt"));

std::optional<QUrl> resolve(const QString &info, std::optional<QByteArray> variable)
{
    return RecommendationService::resolveEndpoint(info, domain, variable);
}

TEST(Endpoint, ValidEntryWinsOverTheLocalTestVariable)
{
    const QString entry = QStringLiteral("https://api.wendrel.app/v1/hunt");
    EXPECT_EQ(resolve(entry, QByteArray("1")), QUrl(entry));
    EXPECT_EQ(resolve(entry, std::nullopt), QUrl(entry));
    EXPECT_EQ(resolve(QStringLiteral("https://hunt-2.wendrel.app/v1/hunt"), std::nullopt),
              QUrl(QStringLiteral("https://hunt-2.wendrel.app/v1/hunt")));
}

// Entries that are not one lowercase label directly under the domain, over https,
// at exactly /v1/hunt: the variable decides, and without it there is no endpoint.
TEST(Endpoint, EntryOutsideThePatternLeavesTheChoiceToTheVariable)
{
    const QString refused[] = {
        QStringLiteral(""),
        QStringLiteral("https://API.wendrel.app/v1/hunt"),
        QStringLiteral("https://api.Wendrel.app/v1/hunt"),
        QStringLiteral("http://api.wendrel.app/v1/hunt"),
        QStringLiteral("HTTPS://api.wendrel.app/v1/hunt"),
        QStringLiteral("https://api.wendrel.app:443/v1/hunt"),
        QStringLiteral("https://api.wendrel.app/v1/hunt/"),
        QStringLiteral("https://api.wendrel.app/v1/Hunt"),
        QStringLiteral("https://api.wendrel.app/v1/hunt?x=1"),
        QStringLiteral("https://api.wendrel.app/v1/hunt#top"),
        QStringLiteral("https://a.b.wendrel.app/v1/hunt"),
        QStringLiteral("https://wendrel.app/v1/hunt"),
        QStringLiteral("https://.wendrel.app/v1/hunt"),
        QStringLiteral("https://api.example.com/v1/hunt"),
        QStringLiteral("https://api.wendrel.app.example.com/v1/hunt"),
        QStringLiteral("https://api.wendrelXapp/v1/hunt"), // the domain's dot is literal
        QStringLiteral("https://apiXwendrel.app/v1/hunt"),
        QStringLiteral("https://user@api.wendrel.app/v1/hunt"),
        QStringLiteral("https://api_1.wendrel.app/v1/hunt"),
        QStringLiteral("https://apı.wendrel.app/v1/hunt"), // dotless i is not ASCII
        QStringLiteral(" https://api.wendrel.app/v1/hunt"),
        QStringLiteral("https://api.wendrel.app/v1/hunt "),
        QStringLiteral("https://api.wendrel.app/v1/hunt\n"),
        QStringLiteral("https://api.wendrel.app/v1/hunt\nhttps://evil.example/"),
    };
    for (const QString &entry : refused) {
        EXPECT_EQ(resolve(entry, QByteArray("1")), local) << entry.toStdString();
        EXPECT_EQ(resolve(entry, std::nullopt), std::nullopt) << entry.toStdString();
    }
}

TEST(Endpoint, LocalTestVariableMustBeExactlyOne)
{
    EXPECT_EQ(resolve(QString(), QByteArray("1")), local);
    for (const QByteArray value : {"true", "01", "1 ", " 1", "", "yes", "2", "1\n"})
        EXPECT_EQ(resolve(QString(), value), std::nullopt) << value.toStdString();
    EXPECT_EQ(resolve(QString(), std::nullopt), std::nullopt);
}

TEST(Endpoint, NoServiceDomainAdmitsNoEntry)
{
    const QString entry = QStringLiteral("https://api.wendrel.app/v1/hunt");
    EXPECT_EQ(RecommendationService::resolveEndpoint(entry, QString(), std::nullopt), std::nullopt);
    EXPECT_EQ(
        RecommendationService::resolveEndpoint(QStringLiteral("https://api./v1/hunt"), QString(), QByteArray("1")),
        local);
}

TEST(Endpoint, DomainCharactersAreTakenLiterally)
{
    // As a pattern "a+b" would also match "aab"; as a domain it names itself only.
    const QString odd = QStringLiteral("a+b.example");
    EXPECT_EQ(
        RecommendationService::resolveEndpoint(QStringLiteral("https://x.aab.example/v1/hunt"), odd, std::nullopt),
        std::nullopt);
    EXPECT_EQ(RecommendationService::resolveEndpoint(QStringLiteral("https://x.b.example/v1/hunt"),
                                                     QStringLiteral("a?b.example"), std::nullopt),
              std::nullopt);
}

TEST(Endpoint, ProcessWideValueIsFixedAndFollowsTheRules)
{
    const std::optional<QUrl> &first = RecommendationService::endpoint();
    std::optional<QByteArray> variable;
    if (qEnvironmentVariableIsSet("WENDREL_MAPLE_LOCAL_TEST"))
        variable = qgetenv("WENDREL_MAPLE_LOCAL_TEST");
    EXPECT_EQ(first,
              RecommendationService::resolveEndpoint(QString::fromUtf8(BuildInfo::mapleServiceUrl),
                                                     QString::fromUtf8(BuildInfo::serviceDomain), variable));

    // Changing the environment later changes nothing.
    const QByteArray saved = qgetenv("WENDREL_MAPLE_LOCAL_TEST");
    const bool wasSet = qEnvironmentVariableIsSet("WENDREL_MAPLE_LOCAL_TEST");
    qputenv("WENDREL_MAPLE_LOCAL_TEST", first ? "0" : "1");
    const std::optional<QUrl> &second = RecommendationService::endpoint();
    if (wasSet)
        qputenv("WENDREL_MAPLE_LOCAL_TEST", saved);
    else
        qunsetenv("WENDREL_MAPLE_LOCAL_TEST");
    EXPECT_EQ(first, second);
}

} // namespace
