// The service's replies against the program's own decoder and consistency rule
// (src/data's Reply::decode and Reply::matches): every reply the service can send for a
// character of level 260-289 is one the program shows, and a reply for a character
// outside those levels is one it never shows.
#include "character.h"
#include "grounds.h"

#include "reply.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientConsistency, EveryLevelAndForceGivesAReplyTheProgramAccepts)
{
    std::string error;
    const auto grounds = Grounds::load(MAPLE_SERVICE_GROUNDS, &error);
    ASSERT_TRUE(grounds) << error;
    int shown = 0, shortfall = 0;
    for (std::int64_t level = 250; level <= 300; ++level) {
        for (std::int64_t force = 0; force <= 1400; force += 10) {
            const Character c{"Hero", "히어로", level, 123456789, force};
            const Recommendation r = grounds->recommend(level, force);
            const std::string body = encodeReply(c, r);
            QString why;
            const std::optional<Reply> reply = Reply::decode(QByteArray::fromStdString(body), &why);
            ASSERT_TRUE(reply) << body << ": " << why.toStdString();
            const bool personal = level >= 260 && level <= 289;
            ASSERT_EQ(reply->matches(QStringLiteral("hERO"), level), personal) << body;
            if (!personal)
                continue;
            EXPECT_FALSE(reply->matches(QStringLiteral("Hero"), level + 1));
            if (force < reply->minimum) {
                ++shortfall;
                EXPECT_FALSE(reply->entry(true) || reply->entry(false));
            } else {
                ++shown;
                ASSERT_TRUE(reply->entry(true) && reply->entry(false));
                EXPECT_LE(reply->entry(true)->force, reply->entry(false)->force) << body;
            }
        }
    }
    EXPECT_GT(shown, 0);
    EXPECT_GT(shortfall, 0);
}

TEST(ClientConsistency, HangulNamesSurviveTheRoundTrip)
{
    const Character c{"용사님", "아크메이지(불,독)", 270, 5, 130};
    Grounds::parse("", nullptr); // an empty file is refused, not a crash
    const auto grounds = Grounds::load(MAPLE_SERVICE_GROUNDS);
    ASSERT_TRUE(grounds);
    const auto reply = Reply::decode(QByteArray::fromStdString(encodeReply(c, grounds->recommend(270, 130))));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->matches(QStringLiteral("용사님"), 270));
    EXPECT_EQ(reply->job, QStringLiteral("아크메이지(불,독)"));
}

} // namespace
