// maple-hunt --advise: the program run without a display (its command line is read by
// parseCommandLine, tested with the rest of it).

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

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
