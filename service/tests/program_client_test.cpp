// The program's own network client (src/data's RecommendationService) against the
// service: it sends what the program sends, and what comes back must pass every check
// the program makes before showing a reply (HTTP framing, the decoder, matches, the TTL).
#include "service_fixture.h"

#include "data/recommendation_service.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

class ProgramClient : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        service = startService(defaults());
        ASSERT_TRUE(service);
    }

    LoadResult load(const QString &name, bool manual)
    {
        const QUrl endpoint(QStringLiteral("http://127.0.0.1:%1/v1/hunt").arg(port()));
        RecommendationService client(endpoint, 10000);
        LoadResult result;
        result.error = LoadResult::Error::Transport;
        result.detail = QStringLiteral("no answer");
        QEventLoop loop;
        QObject::connect(&client, &RecommendationService::finished, [&](const LoadResult &r) {
            result = r;
            loop.quit();
        });
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        client.load(name, manual);
        loop.exec();
        return result;
    }
};

TEST_F(ProgramClient, GetsAReplyItShowsForTheCharacter)
{
    const LoadResult result = load(QStringLiteral("hero"), true);
    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    ASSERT_TRUE(result.reply);
    EXPECT_TRUE(result.reply->matches(QStringLiteral("hero"), 275));
    EXPECT_EQ(result.reply->job, QStringLiteral("히어로"));
    EXPECT_EQ(result.reply->power, 98765432);
    EXPECT_EQ(result.reply->force, 240);
    const rules::PersonalAnswer efficiency = result.reply->answer(rules::Kind::Efficiency);
    ASSERT_TRUE(efficiency.ground);
    EXPECT_EQ(efficiency.ground->name, "성문으로 가는 길 3");
    EXPECT_EQ(efficiency.ground->need, 130);
    EXPECT_EQ(result.ttl, 900);
}

TEST_F(ProgramClient, ShortfallAndOtherLevelsAreAnsweredAsTheProgramExpects)
{
    const LoadResult weak = load(QStringLiteral("용사님"), false);
    ASSERT_TRUE(weak.ok()) << weak.detail.toStdString();
    EXPECT_TRUE(weak.reply->matches(QStringLiteral("용사님"), 262));
    EXPECT_FALSE(weak.reply->answer(rules::Kind::Efficiency).ground || weak.reply->answer(rules::Kind::Terrain).ground);
    EXPECT_EQ(weak.reply->minimum, 30);
    EXPECT_EQ(weak.reply->minimumKind, rules::ForceKind::Authentic);

    const LoadResult low = load(QStringLiteral("Lowbie"), false);
    ASSERT_TRUE(low.ok()) << low.detail.toStdString();
    EXPECT_FALSE(low.reply->matches(QStringLiteral("Lowbie"), 199)); // below 200: never shown
}

TEST_F(ProgramClient, UpstreamFailureIsAFailedLoad)
{
    api.failWith(500);
    const LoadResult result = load(QStringLiteral("Hero"), false);
    EXPECT_EQ(result.error, LoadResult::Error::BadServerResponse) << result.detail.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
