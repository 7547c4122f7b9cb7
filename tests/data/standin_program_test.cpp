#include "data/recommendation_service.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

// The maple-standin-service program as the demo and the soak run use it.
namespace {

using Error = LoadResult::Error;

const QString programPath = QStringLiteral(MAPLE_HUNT_BIN_DIR "/maple-standin-service");

class StandinProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo(programPath).isExecutable())
            << programPath.toStdString() << " is missing: build the maple-standin-service target";
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Starts the program and returns the URL it announces.
    QUrl start(const QStringList &arguments)
    {
        process.start(programPath, arguments);
        if (!process.waitForStarted(10000))
            return {};
        while (!output.contains('\n')) {
            if (!process.waitForReadyRead(10000))
                return {};
            output += process.readAllStandardOutput();
        }
        const QByteArray first = output.left(output.indexOf('\n'));
        if (!first.startsWith("listening "))
            return {};
        return QUrl(QString::fromUtf8(first.mid(int(sizeof("listening ")) - 1)));
    }

    LoadResult load(const QUrl &url, const QString &name)
    {
        RecommendationService client(url, 10000);
        std::vector<LoadResult> results;
        QObject::connect(&client, &RecommendationService::finished,
                         [&](const LoadResult &result) { results.push_back(result); });
        client.load(name, false);
        if (!QTest::qWaitFor([&] { return !results.empty(); }, 30000)) {
            ADD_FAILURE() << "no finished()";
            return {};
        }
        return results.front();
    }

    // Whether the program prints `text`, waiting for its output up to 10 s.
    bool prints(const QByteArray &text)
    {
        QDeadlineTimer deadline(10000);
        output += process.readAllStandardOutput();
        while (!output.contains(text)) {
            if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
                return false;
            output += process.readAllStandardOutput();
        }
        return true;
    }

    QProcess process;
    QByteArray output;
};

TEST_F(StandinProgram, BuiltInReplyAnswersForTheAskedNickname)
{
    const QUrl url = start({"--port", "0", "--ttl", "120", "--level", "281"});
    ASSERT_TRUE(url.isValid()) << output.toStdString();
    EXPECT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(url.path(), QStringLiteral("/v1/hunt"));

    const QString nickname = QStringLiteral("메이플영웅");
    const LoadResult result = load(url, nickname);
    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    EXPECT_EQ(result.ttl, 120);
    EXPECT_EQ(result.reply->name, nickname);
    EXPECT_TRUE(result.reply->matches(nickname, 281));
    EXPECT_TRUE(prints(R"(POST /v1/hunt {"name":"메이플영웅","refresh":false})")) << output.toStdString();
}

TEST_F(StandinProgram, FailsEveryNthRequest)
{
    const QUrl url = start({"--port", "0", "--fail-every", "2", "--quiet"});
    ASSERT_TRUE(url.isValid()) << output.toStdString();
    EXPECT_TRUE(load(url, QStringLiteral("Hero")).ok());
    EXPECT_EQ(load(url, QStringLiteral("Hero")).error, Error::BadServerResponse);
    EXPECT_TRUE(load(url, QStringLiteral("Hero")).ok());
    EXPECT_EQ(load(url, QStringLiteral("Hero")).error, Error::BadServerResponse);
}

TEST_F(StandinProgram, ServesAReplyFileAsItIs)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(R"({"name":"Hero","job":"팔라딘","level":260,"force":900,"power":1,"minimum":1000})");
    file.close();
    const QUrl url = start({"--port", "0", "--reply", file.fileName(), "--quiet"});
    ASSERT_TRUE(url.isValid()) << output.toStdString();
    const LoadResult result = load(url, QStringLiteral("anyone"));
    ASSERT_TRUE(result.ok()) << result.detail.toStdString();
    EXPECT_EQ(result.ttl, 900);
    EXPECT_EQ(result.reply->name, QStringLiteral("Hero"));
    EXPECT_EQ(result.reply->job, QStringLiteral("팔라딘"));
    EXPECT_TRUE(result.reply->matches(QStringLiteral("hero"), 260));
}

TEST_F(StandinProgram, RefusesBadArguments)
{
    const QStringList bad[] = {
        {"--port", "http"},
        {"--port", "70000"},
        {"--fail-every", "-1"},
        {"--reply", "/nonexistent/reply.json"},
    };
    for (const QStringList &arguments : bad) {
        QProcess run;
        run.start(programPath, arguments);
        ASSERT_TRUE(run.waitForFinished(10000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(run.exitCode(), 2) << arguments.join(' ').toStdString();
        EXPECT_FALSE(run.readAllStandardError().isEmpty()) << arguments.join(' ').toStdString();
    }
}

} // namespace
