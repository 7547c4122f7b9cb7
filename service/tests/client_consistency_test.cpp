// The service's replies against the program's own decoder and consistency rule
// (src/data's Reply::decode and Reply::matches): every reply the service can send decodes,
// names the grounds the grounds library picks, and a reply for a character outside the
// levels that have grounds is one the program never shows.
#include "character.h"
#include "rules/tiers.h"

#include "data/reply.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientConsistency, EveryLevelAndForceGivesAReplyTheProgramAccepts)
{
    std::string error;
    const auto grounds = rules::Tiers::load(MAPLE_SERVICE_GROUNDS, &error);
    ASSERT_TRUE(grounds) << error;
    int shown = 0, shortfall = 0;
    for (std::int64_t level = 190; level <= 300; ++level) {
        for (std::int64_t force = 0; force <= 1400; force += 10) {
            // The other kind's Force is set apart so a mix-up shows.
            const Character c{"Hero", "히어로", level, 123456789, level < 260 ? force : 7, level < 260 ? 7 : force};
            const std::string body = encodeReply(c, *grounds);
            QString why;
            const std::optional<Reply> reply = Reply::decode(QByteArray::fromStdString(body), &why);
            ASSERT_TRUE(reply) << body << ": " << why.toStdString();
            ASSERT_EQ(reply->force, force) << body;
            if (!grounds->covers(level)) {
                ASSERT_FALSE(reply->matches(QStringLiteral("hERO"), level)) << body;
                EXPECT_FALSE(reply->entry(true) || reply->entry(false)) << body;
                continue;
            }
            EXPECT_FALSE(reply->matches(QStringLiteral("Hero"), level + 1));
            // The program shows every personal reply it takes from 260 on.
            if (level >= 260) {
                ASSERT_TRUE(reply->matches(QStringLiteral("hERO"), level)) << body;
            }
            if (force < reply->minimum) {
                ++shortfall;
                EXPECT_FALSE(reply->entry(true) || reply->entry(false));
                continue;
            }
            ++shown;
            ASSERT_TRUE(reply->entry(true) && reply->entry(false));
            const rules::TierPick terrain = grounds->pick(level, rules::Kind::Terrain, force);
            const rules::TierPick efficiency = grounds->pick(level, rules::Kind::Efficiency, force);
            EXPECT_EQ(reply->entry(true)->name.toStdString(), terrain.ground.map) << body;
            EXPECT_EQ(reply->entry(false)->name.toStdString(), efficiency.ground.map) << body;
            EXPECT_LE(reply->entry(true)->force, reply->entry(false)->force) << body;
        }
    }
    EXPECT_GT(shown, 0);
    EXPECT_GT(shortfall, 0);
}

TEST(ClientConsistency, HangulNamesSurviveTheRoundTrip)
{
    const Character c{"용사님", "아크메이지(불,독)", 270, 5, 0, 130};
    const auto grounds = rules::Tiers::load(MAPLE_SERVICE_GROUNDS);
    ASSERT_TRUE(grounds);
    const auto reply = Reply::decode(QByteArray::fromStdString(encodeReply(c, *grounds)));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->matches(QStringLiteral("용사님"), 270));
    EXPECT_EQ(reply->job, QStringLiteral("아크메이지(불,독)"));
    EXPECT_EQ(reply->entry(false)->region, QStringLiteral("오디움"));
}

} // namespace
