// The service's replies against the program's own decoder and consistency rule
// (src/data's Reply::decode and Reply::matches): every reply the service can send decodes,
// names the grounds the rules pick, and a reply for a character outside the levels that
// have personal grounds is one the program never shows.
#include "character.h"

#include "data/reply.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shipped_rules.h"

namespace {

TEST(ClientConsistency, EveryLevelAndForceGivesAReplyTheProgramAccepts)
{
    int shown = 0, shortfall = 0, acrossKinds = 0;
    for (std::int64_t level = 190; level <= 300; ++level) {
        for (std::int64_t force = 0; force <= 1400; force += 10) {
            // The other kind's Force is set apart so a mix-up shows.
            const Character c{"Hero",
                              "히어로",
                              level,
                              123456789,
                              level < 260 ? force : std::max<std::int64_t>(0, 1320 - force),
                              level < 260 ? 7 : force};
            const std::string body = encodeReply(c, shippedRules());
            QString why;
            const std::optional<Reply> reply = Reply::decode(QByteArray::fromStdString(body), &why);
            ASSERT_TRUE(reply) << body << ": " << why.toStdString();
            ASSERT_EQ(reply->force, forceAtLevel(c)) << body;
            if (!isPersonalLevel(level)) {
                ASSERT_FALSE(reply->matches(QStringLiteral("hERO"), level)) << body;
                continue;
            }
            EXPECT_FALSE(reply->matches(QStringLiteral("Hero"), level + 1));
            // The program shows every reply the service sends for its level.
            ASSERT_TRUE(reply->matches(QStringLiteral("hERO"), level)) << body;
            const rules::Forces forces{c.arcane, c.authentic};
            for (const rules::Kind kind : {rules::Kind::Terrain, rules::Kind::Efficiency}) {
                const rules::Pick pick = servicePick(level, kind, forces);
                const rules::PersonalAnswer answer = reply->answer(kind);
                if (pick.outcome != rules::Pick::Outcome::Chosen) {
                    ++shortfall;
                    EXPECT_FALSE(answer.ground) << body;
                    continue;
                }
                ++shown;
                ASSERT_TRUE(answer.ground) << body;
                EXPECT_EQ(answer.ground->name, pick.chosen.ground->name) << body;
                EXPECT_EQ(answer.ground->force, pick.chosen.ground->force) << body;
                acrossKinds += answer.ground->force != rules::forceKindAt(level) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(shown, 0);
    EXPECT_GT(shortfall, 0);
    // From 260 an Arcane ground is named beside the Authentic Force, and the program takes it.
    EXPECT_GT(acrossKinds, 0);
}

TEST(ClientConsistency, HangulNamesSurviveTheRoundTrip)
{
    const Character c{"용사님", "아크메이지(불,독)", 270, 5, 0, 130};
    const auto reply = Reply::decode(QByteArray::fromStdString(encodeReply(c, shippedRules())));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->matches(QStringLiteral("용사님"), 270));
    EXPECT_EQ(reply->job, QStringLiteral("아크메이지(불,독)"));
    ASSERT_TRUE(reply->answer(rules::Kind::Efficiency).ground);
    // The table's region at 270, which a near-tie keeps.
    EXPECT_EQ(reply->answer(rules::Kind::Efficiency).ground->region,
              shippedRules().tableGround(270, rules::Kind::Efficiency)->region);
}

} // namespace
