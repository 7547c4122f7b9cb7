// Replies from a hostile or broken service: whatever the framing, a fetch reads a
// bounded number of bytes, ends within its deadline and closes its connection. How long
// the event loop stalls meanwhile is a figure of bench/flood_stall_bench.cpp.

#include "data/recommendation_service.h"
#include "standin_service.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using standin::Header;
using standin::Script;

namespace {

using Error = LoadResult::Error;

const QByteArray replyBody
    = R"({"name":"Hero","job":"히어로","level":275,"force":1320,"power":98765432,"minimum":1200,)"
      R"("terrain":{"region":"오디움","map":"성문 1","need":1200},)"
      R"("efficiency":{"region":"도원경","map":"숲 3","need":1320}})";

constexpr int patienceMs = 30000;

struct Attack {
    const char *label;
    std::function<Script()> script;
    Error expected;
};

// A valid reply whose framing headers are written as given instead of the real length.
Script framedBy(const standin::HeaderList &framing)
{
    Script script = Script::json(replyBody);
    script.announceLength = false;
    for (const Header &header : framing)
        script.headers.push_back(header);
    return script;
}

// A valid reply sent one byte every `intervalMs`.
Script dripped(int intervalMs)
{
    Script script = Script::json(replyBody);
    script.dripBytes = 1;
    script.dripIntervalMs = intervalMs;
    return script;
}

using HostileReply = ::testing::TestWithParam<Attack>;

// The service runs on its own thread and floods as fast as the client takes the bytes,
// also while this thread is blocked.
TEST_P(HostileReply, IsRefusedWithBoundedReadingAndTheConnectionClosed)
{
    standin::BackgroundServer server(GetParam().script());
    ASSERT_TRUE(server.listening());
    // A short total deadline so the slow attacks end quickly; the idle time-out stays long.
    auto client = std::make_unique<RecommendationService>(server.url(), 20000, 2000);
    std::optional<LoadResult> result;
    QObject::connect(client.get(), &RecommendationService::finished,
                     [&](const LoadResult &outcome) { result = outcome; });
    client->load(QStringLiteral("Hero"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, patienceMs));
    EXPECT_EQ(result->error, GetParam().expected) << result->detail.toStdString();
    EXPECT_FALSE(result->reply.has_value());

    // The caller drops the client as the controller does, from the event loop.
    client.release()->deleteLater();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, patienceMs))
        << "the fetch's connection is still open";
    // Once the connection is closed nothing more is sent, and what was sent is bounded by
    // the socket buffers, not by the time the attack ran.
    const qint64 sent = server.bodyBytesSent();
    server.settle();
    EXPECT_EQ(server.bodyBytesSent(), sent);
    EXPECT_LT(sent, 16 * 1024 * 1024);
    RecordProperty("body_bytes_sent", std::to_string(sent));
}

INSTANTIATE_TEST_SUITE_P(
    Framings, HostileReply,
    ::testing::Values(
        Attack{"endless_chunks", [] { return Script::flood(true); }, Error::BadServerResponse},
        Attack{"endless_until_close", [] { return Script::flood(false); }, Error::BadServerResponse},
        Attack{"length_not_a_number",
               [] {
                   return framedBy({{"Content-Length", "abc"}});
               },
               Error::BadServerResponse},
        Attack{"length_negative",
               [] {
                   return framedBy({{"Content-Length", "-1"}});
               },
               Error::BadServerResponse},
        Attack{"length_beyond_64_bits",
               [] {
                   return framedBy({{"Content-Length", "99999999999999999999999"}});
               },
               Error::BadServerResponse},
        Attack{"length_with_a_sign",
               [] {
                   return framedBy({{"Content-Length", "+380"}});
               },
               Error::BadServerResponse},
        Attack{"lengths_that_disagree",
               [] {
                   return framedBy({{"Content-Length", QByteArray::number(replyBody.size())}, {"Content-Length", "5"}});
               },
               Error::BadServerResponse},
        Attack{"dripped_past_the_deadline", [] { return dripped(100); }, Error::Transport}),
    [](const auto &info) { return std::string(info.param.label); });

// Framings that are unusual but sound still deliver the reply.
struct Fair {
    const char *label;
    std::function<Script()> script;
};

class FairFraming : public ::testing::TestWithParam<Fair> {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()) << server.errorString().toStdString(); }
    standin::Server server;
};

TEST_P(FairFraming, IsAccepted)
{
    server.enqueue(GetParam().script());
    RecommendationService client(server.url(), 20000, 2000);
    std::optional<LoadResult> result;
    QObject::connect(&client, &RecommendationService::finished, [&](const LoadResult &outcome) { result = outcome; });
    client.load(QStringLiteral("Hero"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, patienceMs));
    EXPECT_TRUE(result->ok()) << result->detail.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Framings, FairFraming,
    ::testing::Values(Fair{"repeated_equal_lengths",
                           [] {
                               const QByteArray length = QByteArray::number(replyBody.size());
                               return framedBy({{"Content-Length", length}, {"Content-Length", length}});
                           }},
                      Fair{"length_with_leading_zeros",
                           [] {
                               return framedBy({{"Content-Length", "000" + QByteArray::number(replyBody.size())}});
                           }},
                      Fair{"dripped_within_the_deadline",
                           [] {
                               Script script = Script::json(replyBody);
                               script.dripBytes = 50;
                               script.dripIntervalMs = 20;
                               return script;
                           }}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(ServiceTexts, ReachTheReplyWithoutControlCharacters)
{
    standin::Server server;
    ASSERT_TRUE(server.listen());
    server.enqueue(
        Script::json(R"({"name":"Hero","job":"\u202eoreH\u202c","level":275,"force":1320,"power":1,"minimum":1200,)"
                     R"("terrain":{"region":"\u0007오디움","map":"성문\n1","need":1200},)"
                     R"("efficiency":{"region":"도원경\u2066","map":"숲 3\u200f","need":1320}})"));
    RecommendationService client(server.url(), 20000);
    std::optional<LoadResult> result;
    QObject::connect(&client, &RecommendationService::finished, [&](const LoadResult &outcome) { result = outcome; });
    client.load(QStringLiteral("Hero"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, patienceMs));
    ASSERT_TRUE(result->ok()) << result->detail.toStdString();
    EXPECT_EQ(result->reply->job, QStringLiteral("oreH"));
    EXPECT_EQ(result->reply->terrain->region, QStringLiteral("오디움"));
    EXPECT_EQ(result->reply->terrain->map, QStringLiteral("성문1"));
    EXPECT_EQ(result->reply->efficiency->region, QStringLiteral("도원경"));
    EXPECT_EQ(result->reply->efficiency->map, QStringLiteral("숲 3"));
}

} // namespace
