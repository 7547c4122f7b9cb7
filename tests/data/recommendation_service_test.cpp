#include "data/recommendation_service.h"
#include "standin_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using standin::Header;
using standin::HeaderList;
using standin::Script;

namespace {

using Error = LoadResult::Error;
using Cause = LoadResult::Cause;

const QByteArray replyBody
    = R"({"name":"Hero","job":"히어로","level":275,"force":1320,"power":98765432,"minimum":1200,)"
      R"("terrain":{"region":"오디움","map":"성문 1","need":1200},)"
      R"("efficiency":{"region":"도원경","map":"숲 3","need":1320}})";

// A valid reply body of exactly `size` bytes, padded with a member the decoder ignores.
QByteArray replyOfSize(qsizetype size)
{
    const QByteArray head = R"({"pad":")";
    const QByteArray tail = "\"," + replyBody.mid(1);
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

// Guards against a hang only; a correct client finishes long before.
constexpr int patienceMs = 30000;

// Runs the event loop until everything posted so far has been delivered: finished() is
// always posted, so a second one already on its way is in by then.
void deliverPosted()
{
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&reached] { return reached; }, patienceMs));
}

// Loads once more from `server` and waits for the answer: the stand-in takes connections
// in the order they come, so any connection the client under test made before is in by then.
void probe(const standin::Server &server)
{
    RecommendationService client(server.url(), 10000);
    bool ended = false;
    QObject::connect(&client, &RecommendationService::finished, [&ended](const LoadResult &) { ended = true; });
    client.load(QStringLiteral("Probe"), false);
    EXPECT_TRUE(QTest::qWaitFor([&ended] { return ended; }, patienceMs));
}

// Every finished() of one service, in order.
class Outcomes {
public:
    explicit Outcomes(RecommendationService &service)
        : connection_(QObject::connect(&service, &RecommendationService::finished, &service,
                                       [this](const LoadResult &result) { results.push_back(result); }))
    {
    }
    ~Outcomes() { QObject::disconnect(connection_); }
    Outcomes(const Outcomes &) = delete;
    Outcomes &operator=(const Outcomes &) = delete;

    // Waits for the first result, then for everything posted meanwhile, so that a second
    // emission would be seen.
    bool wait()
    {
        const bool arrived = QTest::qWaitFor([this] { return !results.empty(); }, patienceMs);
        deliverPosted();
        return arrived;
    }

    std::vector<LoadResult> results;

private:
    QMetaObject::Connection connection_;
};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()) << server.errorString().toStdString(); }

    std::unique_ptr<RecommendationService> service(int timeoutMs = RecommendationService::transferTimeoutMs)
    {
        return std::make_unique<RecommendationService>(server.url(), timeoutMs);
    }

    // One load; expects exactly one finished(), never from inside load().
    LoadResult run(RecommendationService &client, const QString &name = QStringLiteral("Hero"), bool manual = false)
    {
        Outcomes outcomes(client);
        client.load(name, manual);
        EXPECT_TRUE(outcomes.results.empty()) << "finished() inside load()";
        if (!outcomes.wait()) {
            ADD_FAILURE() << "no finished()";
            return {};
        }
        EXPECT_EQ(outcomes.results.size(), 1u);
        return outcomes.results.front();
    }

    LoadResult run(const Script &script, int timeoutMs = RecommendationService::transferTimeoutMs)
    {
        server.enqueue(script);
        const auto client = service(timeoutMs);
        return run(*client);
    }

    // Waits until the stand-in has seen the client close its connection.
    bool clientClosed(int count = 1)
    {
        return QTest::qWaitFor([&] { return server.closedByClient() >= count; }, patienceMs);
    }

    standin::Server server;
};

struct WireCase {
    const char *label;
    QString name;
    bool manual;
    QByteArray written; // the name member as it must appear in the body
};

class RequestOnTheWire : public ClientTest, public ::testing::WithParamInterface<WireCase> { };

TEST_P(RequestOnTheWire, IsOnePostWithTheHeadersAndACompactUtf8Body)
{
    server.enqueue(Script::json(replyBody));
    const auto client = service();
    ASSERT_TRUE(run(*client, GetParam().name, GetParam().manual).ok());

    ASSERT_EQ(server.received().size(), 1);
    const standin::Received &request = server.received().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/hunt");
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("X-Maple-Client"), QByteArray("1"));
    // Nothing that would let a cache answer in the service's place or revalidate.
    for (const char *name : {"Cache-Control", "Pragma", "If-None-Match", "If-Modified-Since", "If-Match", "If-Range",
                             "Cookie", "Authorization"})
        EXPECT_FALSE(request.header(name).has_value()) << name;

    // Exactly the two members, the name unchanged, Hangul as UTF-8 bytes.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << request.body.toStdString();
    const QJsonObject object = document.object();
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("name"), QStringLiteral("refresh")}));
    EXPECT_EQ(object.value(QStringLiteral("name")), QJsonValue(GetParam().name));
    EXPECT_EQ(object.value(QStringLiteral("refresh")), QJsonValue(GetParam().manual));
    EXPECT_TRUE(request.body.contains(GetParam().written)) << request.body.toStdString();
    EXPECT_FALSE(request.body.contains("\\u"));
    for (char c : {' ', '\n', '\r', '\t'})
        EXPECT_FALSE(request.body.contains(c)) << "whitespace in " << request.body.toStdString();
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
}

INSTANTIATE_TEST_SUITE_P(Names, RequestOnTheWire,
                         ::testing::Values(WireCase{"manual", QStringLiteral("Hero"), true, R"("name":"Hero")"},
                                           WireCase{"automatic", QStringLiteral("Hero"), false, R"("name":"Hero")"},
                                           WireCase{"hangul", QStringLiteral("메이플영웅"), false,
                                                    "\"name\":\"\xEB\xA9\x94\xEC\x9D\xB4\xED\x94\x8C\xEC\x98\x81"
                                                    "\xEC\x9B\x85\""},
                                           WireCase{"quote_and_backslash", QStringLiteral("a\"b\\c"), true,
                                                    R"("name":"a\"b\\c")"}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(ClientTest, DeliversTheDecodedReply)
{
    const LoadResult result = run(Script::json(replyBody, {Header{"X-Maple-TTL", "120"}}));
    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    ASSERT_TRUE(result.reply.has_value());
    EXPECT_EQ(result.ttl, 120);
    EXPECT_EQ(result.reply->name, QStringLiteral("Hero"));
    EXPECT_EQ(result.reply->job, QStringLiteral("히어로"));
    EXPECT_EQ(result.reply->level, 275);
    EXPECT_EQ(result.reply->power, 98765432);
    ASSERT_TRUE(result.reply->terrain.has_value());
    EXPECT_EQ(result.reply->terrain->map, QStringLiteral("성문 1"));
    EXPECT_EQ(result.reply->efficiency->need, 1320);
}

struct TtlCase {
    const char *label;
    std::optional<Header> header;
    qint64 expected;
};

class TimeToLive : public ClientTest, public ::testing::WithParamInterface<TtlCase> { };

TEST_P(TimeToLive, IsReadFromTheHeaderAndClamped)
{
    HeaderList headers;
    if (GetParam().header)
        headers.push_back(*GetParam().header);
    const LoadResult result = run(Script::json(replyBody, headers));
    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    EXPECT_EQ(result.ttl, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, TimeToLive,
                         ::testing::Values(TtlCase{"missing", std::nullopt, 900},
                                           TtlCase{"empty", Header{"X-Maple-TTL", ""}, 900},
                                           TtlCase{"sixty", Header{"X-Maple-TTL", "60"}, 60},
                                           TtlCase{"plus_thirty", Header{"X-Maple-TTL", "+30"}, 30},
                                           TtlCase{"zero", Header{"X-Maple-TTL", "0"}, 1},
                                           TtlCase{"minus_five", Header{"X-Maple-TTL", "-5"}, 1},
                                           TtlCase{"above_the_bound", Header{"X-Maple-TTL", "100000"}, 900},
                                           TtlCase{"letters", Header{"X-Maple-TTL", "abc"}, 900},
                                           TtlCase{"inner_space", Header{"X-Maple-TTL", "1 0"}, 900},
                                           TtlCase{"lone_plus", Header{"X-Maple-TTL", "+"}, 900},
                                           TtlCase{"two_to_the_63", Header{"X-Maple-TTL", "9223372036854775808"}, 900},
                                           TtlCase{"name_in_other_case", Header{"x-maple-ttl", "45"}, 45},
                                           // Whitespace around a field value is not part of it in HTTP.
                                           TtlCase{"surrounding_whitespace", Header{"X-Maple-TTL", "  75"}, 75}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(ParseTtl, FollowsTheStrictIntegerSyntax)
{
    const struct {
        std::optional<QByteArray> header;
        qint64 expected;
    } cases[] = {
        {std::nullopt, 900},
        {QByteArray(), 900},
        {"1", 1},
        {"900", 900},
        {"901", 900},
        {"00060", 60},
        {"-0", 1},
        {"-9223372036854775808", 1},
        {"9223372036854775807", 900},
        {"-9223372036854775809", 900},
        {"1 0", 900},
        {" 60", 900},
        {"60s", 900},
        {"6.0", 900},
        {"1e2", 900},
        {"0x10", 900},
        {"--5", 900},
        {"+-5", 900},
        {"\xEF\xBC\x96\xEF\xBC\x90", 900}, // fullwidth digits
        {"\xB9", 900}, // a Latin-1 superscript one
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecommendationService::parseTtl(c.header), c.expected)
            << (c.header ? c.header->toStdString() : std::string("(missing)"));
}

struct RefusalCase {
    const char *label;
    std::function<Script()> script;
    Error expected;
    Cause cause;
};

class Refusal : public ClientTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(Refusal, EndsTheLoadWithItsKind)
{
    const LoadResult result = run(GetParam().script());
    EXPECT_EQ(result.error, GetParam().expected) << result.detail.toStdString();
    EXPECT_EQ(result.cause, GetParam().cause) << result.detail.toStdString();
    EXPECT_FALSE(result.reply.has_value());
    EXPECT_EQ(server.received().size(), 1);
}

// Sends the body in the "deflate" content coding (a zlib stream), which the network
// layer undoes; the size limit applies to the body it yields.
void deflate(Script &script)
{
    script.body = qCompress(script.body).mid(4); // without qCompress's length prefix
    script.headers.push_back({"Content-Encoding", "deflate"});
}

Script with(Script script, const std::function<void(Script &)> &change)
{
    change(script);
    return script;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, Refusal,
    ::testing::Values(
        RefusalCase{"no_content", [] { return Script::withStatus(204); }, Error::BadServerResponse, Cause::Status},
        RefusalCase{"not_modified", [] { return Script::withStatus(304); }, Error::BadServerResponse, Cause::Status},
        RefusalCase{"moved_permanently", [] { return Script::redirect(301, "/v1/hunt"); }, Error::BadServerResponse,
                    Cause::Redirect},
        RefusalCase{"found", [] { return Script::redirect(302, "/v1/hunt"); }, Error::BadServerResponse,
                    Cause::Redirect},
        RefusalCase{"temporary_redirect", [] { return Script::redirect(307, "/v1/hunt"); }, Error::BadServerResponse,
                    Cause::Redirect},
        RefusalCase{"permanent_redirect", [] { return Script::redirect(308, "/v1/hunt"); }, Error::BadServerResponse,
                    Cause::Redirect},
        RefusalCase{"unauthorized",
                    [] {
                        Script s = Script::withStatus(401);
                        s.headers.push_back({"WWW-Authenticate", "Basic realm=\"maple\""});
                        return s;
                    },
                    Error::BadServerResponse, Cause::Status},
        RefusalCase{"not_found_with_a_valid_body",
                    [] { return with(Script::json(replyBody), [](Script &s) { s.status = 404; }); },
                    Error::BadServerResponse, Cause::Status},
        RefusalCase{"server_error", [] { return Script::withStatus(500, "boom"); }, Error::BadServerResponse,
                    Cause::Status},
        RefusalCase{"created_with_a_valid_body",
                    [] { return with(Script::json(replyBody), [](Script &s) { s.status = 201; }); },
                    Error::BadServerResponse, Cause::Status}),
    [](const auto &info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Bodies, Refusal,
    ::testing::Values(
        RefusalCase{"empty", [] { return Script::json({}); }, Error::Decoding, Cause::Malformed},
        RefusalCase{"malformed", [] { return Script::json(replyBody.chopped(1)); }, Error::Decoding, Cause::Malformed},
        RefusalCase{"member_missing",
                    [] { return Script::json(R"({"name":"Hero","job":"j","level":275,"force":1,"minimum":1})"); },
                    Error::Decoding, Cause::Malformed},
        RefusalCase{"not_json_at_all", [] { return Script::withStatus(200, "<html>hello</html>"); }, Error::Decoding,
                    Cause::Malformed},
        RefusalCase{"limit_with_length", [] { return Script::json(replyOfSize(8192)); }, Error::BadServerResponse,
                    Cause::TooLarge},
        RefusalCase{"limit_chunked",
                    [] { return with(Script::json(replyOfSize(8192)), [](Script &s) { s.chunked = true; }); },
                    Error::BadServerResponse, Cause::TooLarge},
        RefusalCase{"limit_until_close",
                    [] { return with(Script::json(replyOfSize(8192)), [](Script &s) { s.announceLength = false; }); },
                    Error::BadServerResponse, Cause::TooLarge},
        RefusalCase{"limit_dripped",
                    [] {
                        return with(Script::json(replyOfSize(8192)), [](Script &s) {
                            s.chunked = true;
                            s.dripBytes = 1500;
                            s.dripIntervalMs = 20;
                        });
                    },
                    Error::BadServerResponse, Cause::TooLarge},
        RefusalCase{"limit_deflated", [] { return with(Script::json(replyOfSize(8192)), deflate); },
                    Error::BadServerResponse, Cause::TooLarge},
        RefusalCase{
            "one_mebibyte_until_close",
            [] { return with(Script::json(QByteArray(1 << 20, ' ')), [](Script &s) { s.announceLength = false; }); },
            Error::BadServerResponse, Cause::TooLarge}),
    [](const auto &info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(Connections, Refusal,
                         ::testing::Values(RefusalCase{"dropped_without_answer", [] { return Script::dropped(); },
                                                       Error::Transport, Cause::Connection},
                                           RefusalCase{"cut_off_inside_the_body",
                                                       [] {
                                                           return with(
                                                               Script::json(replyBody.left(100)),
                                                               [](Script &s) { s.contentLength = replyBody.size(); });
                                                       },
                                                       Error::Transport, Cause::Connection}),
                         [](const auto &info) { return std::string(info.param.label); });

struct SizeCase {
    const char *label;
    std::function<void(Script &)> framing;
};

class BodyOf8191Bytes : public ClientTest, public ::testing::WithParamInterface<SizeCase> { };

TEST_P(BodyOf8191Bytes, IsDecodedWhateverTheFraming)
{
    const QByteArray body = replyOfSize(8191);
    ASSERT_EQ(body.size(), 8191);
    Script script = Script::json(body);
    GetParam().framing(script);
    const LoadResult result = run(script);
    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    EXPECT_EQ(result.reply->name, QStringLiteral("Hero"));
}

INSTANTIATE_TEST_SUITE_P(Framings, BodyOf8191Bytes,
                         ::testing::Values(SizeCase{"length", [](Script &) {}},
                                           SizeCase{"chunked", [](Script &s) { s.chunked = true; }},
                                           SizeCase{"until_close", [](Script &s) { s.announceLength = false; }},
                                           SizeCase{"deflated", [](Script &s) { deflate(s); }},
                                           SizeCase{"dripped",
                                                    [](Script &s) {
                                                        s.dripBytes = 2000;
                                                        s.dripIntervalMs = 20;
                                                    }}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(ClientTest, RedirectIsNotFollowedAndItsTargetHearsNothing)
{
    standin::Server elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    elsewhere.enqueue(Script::json(replyBody));
    for (int status : {301, 302, 303, 307, 308}) {
        const LoadResult result = run(Script::redirect(status, elsewhere.url().toEncoded()));
        EXPECT_EQ(result.error, Error::BadServerResponse) << status << ' ' << result.detail.toStdString();
        EXPECT_EQ(result.cause, Cause::Redirect) << status;
        EXPECT_EQ(result.status, status);
    }
    probe(elsewhere);
    EXPECT_EQ(server.received().size(), 5);
    EXPECT_EQ(elsewhere.connections(), 1) << "only the probe's";
    ASSERT_EQ(elsewhere.received().size(), 1);
    EXPECT_TRUE(elsewhere.received().front().body.contains("Probe"));
}

// The refusal must come from the bytes that arrived, not from waiting for the end:
// the stand-in never ends these answers, so only a transfer time-out could end the
// load otherwise, and that would be a transport error.
TEST_F(ClientTest, OversizedBodyIsRefusedWithoutWaitingForItsEnd)
{
    Script endless = Script::json(replyOfSize(8192));
    endless.announceLength = false;
    endless.holdOpen = true;
    Script announced = Script::json({});
    announced.contentLength = 1000000;
    announced.holdOpen = true;
    for (const Script &script : {endless, announced}) {
        const int before = server.closedByClient();
        const LoadResult result = run(script, 20000);
        EXPECT_EQ(result.error, Error::BadServerResponse) << result.detail.toStdString();
        EXPECT_TRUE(clientClosed(before + 1));
    }
}

TEST_F(ClientTest, SilentServerTimesOutAsATransportError)
{
    Script late = Script::json(replyBody);
    late.delayMs = 60000;
    const LoadResult result = run(late, 300);
    EXPECT_EQ(result.error, Error::Transport);
    EXPECT_EQ(result.cause, Cause::Timeout);
    EXPECT_FALSE(result.detail.isEmpty());
    EXPECT_TRUE(clientClosed());
}

// The time-out counts silence, not the whole transfer: a body that keeps arriving in
// short pieces for longer than the time-out is still received.
TEST_F(ClientTest, TimeOutCountsSilenceNotTheWholeTransfer)
{
    Script slow = Script::json(replyBody);
    slow.dripBytes = 10;
    slow.dripIntervalMs = 50;
    ASSERT_GT((replyBody.size() / slow.dripBytes) * slow.dripIntervalMs, 1000);
    const LoadResult result = run(slow, 1000);
    EXPECT_TRUE(result.ok()) << result.detail.toStdString();
}

TEST_F(ClientTest, CancelEndsTheLoadOnceWithATransportError)
{
    Script late = Script::json(replyBody);
    late.delayMs = 60000;
    server.enqueue(late);
    const auto client = service();
    Outcomes outcomes(*client);
    client->load(QStringLiteral("Hero"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.received().isEmpty(); }, patienceMs));

    client->cancel();
    EXPECT_TRUE(outcomes.results.empty()) << "finished() inside cancel()";
    ASSERT_TRUE(outcomes.wait());
    ASSERT_EQ(outcomes.results.size(), 1u);
    EXPECT_EQ(outcomes.results.front().error, Error::Transport);
    EXPECT_TRUE(clientClosed());

    client->cancel(); // nothing left to cancel
    deliverPosted();
    EXPECT_EQ(outcomes.results.size(), 1u);
}

TEST_F(ClientTest, CancelBeforeTheRequestLeavesStillEndsOnce)
{
    server.enqueue(Script::json(replyBody));
    const auto client = service();
    Outcomes outcomes(*client);
    client->load(QStringLiteral("Hero"), false);
    client->cancel();
    ASSERT_TRUE(outcomes.wait());
    ASSERT_EQ(outcomes.results.size(), 1u);
    EXPECT_EQ(outcomes.results.front().error, Error::Transport);
}

TEST_F(ClientTest, DroppingTheClientMidRequestClosesTheConnectionQuietly)
{
    Script late = Script::json(replyBody);
    late.delayMs = 60000;
    server.enqueue(late);
    auto client = service();
    int emissions = 0;
    QObject::connect(client.get(), &RecommendationService::finished, [&](const LoadResult &) { ++emissions; });
    client->load(QStringLiteral("Hero"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.received().isEmpty(); }, patienceMs));
    client.reset();
    EXPECT_TRUE(clientClosed());
    EXPECT_EQ(emissions, 0);
}

TEST_F(ClientTest, ASecondLoadCancelsTheFirst)
{
    Script late = Script::json(replyBody);
    late.delayMs = 60000;
    server.enqueue(late);
    server.enqueue(Script::json(replyBody, {Header{"X-Maple-TTL", "30"}}));
    const auto client = service();
    Outcomes outcomes(*client);
    client->load(QStringLiteral("Hero"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.received().isEmpty(); }, patienceMs));
    client->load(QStringLiteral("Hero"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.results.size() >= 2; }, patienceMs));
    EXPECT_EQ(outcomes.results[0].error, Error::Transport);
    EXPECT_TRUE(outcomes.results[1].ok()) << outcomes.results[1].detail.toStdString();
    EXPECT_EQ(outcomes.results[1].ttl, 30);
}

TEST_F(ClientTest, LoadsOneAfterAnotherOnOneObject)
{
    // The first answer offers to keep its connection alive and the stand-in holds it open
    // but never reads another request from it: a client that kept the connection for the
    // next load would wait for an answer that never comes.
    Script first = Script::json(replyBody, {Header{"X-Maple-TTL", "10"}, Header{"Connection", "keep-alive"}});
    first.holdOpen = true;
    server.enqueue(first);
    server.enqueue(Script::withStatus(500));
    const auto client = service(5000);
    EXPECT_EQ(run(*client).ttl, 10);
    EXPECT_EQ(run(*client).error, Error::BadServerResponse);
    EXPECT_EQ(server.connections(), 2);
}

TEST(Client, WithoutEndpointSendsNothingAndReportsUnsupportedUrl)
{
    RecommendationService client(std::nullopt, 1000);
    Outcomes outcomes(client);
    client.load(QStringLiteral("Hero"), true);
    EXPECT_TRUE(outcomes.results.empty()) << "finished() inside load()";
    ASSERT_TRUE(outcomes.wait());
    ASSERT_EQ(outcomes.results.size(), 1u);
    EXPECT_EQ(outcomes.results.front().error, Error::UnsupportedUrl);
}

TEST_F(ClientTest, NameThatIsNotUnicodeTextIsNotSent)
{
    const LoadResult result = run(*service(), QString(QChar(0xD800)) + QStringLiteral("Hero"));
    EXPECT_EQ(result.error, Error::Serialization);
    server.enqueue(Script::json(replyBody));
    probe(server);
    EXPECT_EQ(server.connections(), 1) << "only the probe's";
}

TEST_F(ClientTest, NothingIsKeptBetweenLoads)
{
    // A cookie and a cacheable answer from the first load must not show up in the second.
    server.enqueue(Script::json(replyBody,
                                {Header{"Set-Cookie", "session=abc; Path=/"}, Header{"Cache-Control", "max-age=3600"},
                                 Header{"ETag", "\"v1\""}}));
    server.enqueue(Script::json(replyBody, {Header{"X-Maple-TTL", "5"}}));
    const auto client = service();
    ASSERT_TRUE(run(*client).ok());
    const LoadResult second = run(*client);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.ttl, 5); // the second answer, not a cached first
    ASSERT_EQ(server.received().size(), 2);
    EXPECT_FALSE(server.received()[1].header("Cookie").has_value());
    EXPECT_FALSE(server.received()[1].header("If-None-Match").has_value());
}

} // namespace
