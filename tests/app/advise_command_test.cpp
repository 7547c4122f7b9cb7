// maple-hunt --advise: its arguments, and the program run without a display.
#include "app/advise_command.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

QList<QByteArray> words(std::initializer_list<const char *> list)
{
    QList<QByteArray> out;
    for (const char *w : list)
        out << QByteArray(w);
    return out;
}

struct Advised {
    int status = -1;
    QString out;
    QString err;
};

Advised advise(const QStringList &arguments)
{
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MAPLE_HUNT_BIN_DIR "/maple-hunt"), arguments);
    Advised run;
    if (!program.waitForFinished(60000))
        return run;
    run.status = program.exitCode();
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

} // namespace

TEST(AdviseCommand, ReadsALevelForcesAndTheTwoSwitches)
{
    QString error;
    const std::optional<AdviseRequest> full = parseAdviseRequest(
        words({"--advise", "264", "--arcane", "1320", "--authentic", "10", "--terrain", "--json"}), &error);
    ASSERT_TRUE(full) << error.toStdString();
    EXPECT_EQ(full->level, 264);
    EXPECT_EQ(full->arcane, 1320);
    EXPECT_EQ(full->authentic, 10);
    EXPECT_TRUE(full->terrain);
    EXPECT_TRUE(full->json);
    const std::optional<AdviseRequest> bare = parseAdviseRequest(words({"--advise", "10"}), &error);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->arcane || bare->authentic || bare->terrain || bare->json);
    EXPECT_TRUE(asksForAdvice(words({"--json", "--advise", "240"})));
    EXPECT_FALSE(asksForAdvice(words({"--read-level", "--", "--advise"})));
}

TEST(AdviseCommand, RefusesBadArgumentsAndSaysWhich)
{
    const struct {
        std::initializer_list<const char *> arguments;
        const char *says;
    } cases[] = {
        {{"--advise"}, "needs a LEVEL"},
        {{"--advise", "abc"}, "'abc'"},
        {{"--advise", "0"}, "1 to 300"},
        {{"--advise", "301"}, "1 to 300"},
        {{"--advise", "+240"}, "'+240'"},
        {{"--advise", "240", "--arcane"}, "--arcane needs a number"},
        {{"--advise", "240", "--arcane", "-5"}, "'-5'"},
        {{"--advise", "240", "--authentic", "100000"}, "0 to 99999"},
        {{"--advise", "240", "--arcane", "1", "--arcane", "2"}, "given twice"},
        {{"--advise", "240", "--terrain", "--terrain"}, "given twice"},
        {{"--advise", "240", "--advise", "241"}, "given twice"},
        {{"--advise", "240", "--fast"}, "unexpected argument '--fast'"},
        {{"--advise", "240", "250"}, "unexpected argument '250'"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(parseAdviseRequest(words(c.arguments), &error)) << c.says;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
    }
}

// Without any display the program answers, exit status 0, and 2 with a message.
TEST(AdviseCommand, RunsWithoutADisplay)
{
    const Advised line = advise({QStringLiteral("--advise"), QStringLiteral("264"), QStringLiteral("--arcane"),
                                 QStringLiteral("1320"), QStringLiteral("--authentic"), QStringLiteral("10")});
    ASSERT_EQ(line.status, 0) << line.err.toStdString();
    EXPECT_TRUE(line.out.startsWith(QStringLiteral("Lv.264 경험치 효율 · 리멘 "))) << line.out.toStdString();
    EXPECT_EQ(line.out.count(u'\n'), 1);
    EXPECT_TRUE(line.out.contains(QStringLiteral("내 1320"))) << line.out.toStdString();

    const Advised top = advise({QStringLiteral("--advise"), QStringLiteral("300")});
    EXPECT_EQ(top.status, 0);
    EXPECT_EQ(top.out, QStringLiteral("Lv.300은 최고 레벨입니다\n"));

    const Advised bad = advise(
        {QStringLiteral("--advise"), QStringLiteral("240"), QStringLiteral("--arcane"), QStringLiteral("lots")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--arcane must be a whole number"))) << bad.err.toStdString();
    EXPECT_TRUE(bad.err.contains(QStringLiteral("usage: maple-hunt --advise LEVEL")));
}
