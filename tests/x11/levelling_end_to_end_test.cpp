// The levelling progress end to end, on a private X server: the stand-in API in local-test
// mode with a character who gains experience between look-ups and a week of dated data, the
// stand-in game at level 250, the key in MAPLE_NEXON_API_KEY, and the program's calendar
// on a test clock (libfaketime's wall clock, from a file the test writes, so 35 minutes pass
// without waiting for them; its monotonic clock stays true, which the program's waits and
// threads need). The card's progress line must show the share after the first look-up, and
// the pace and the time to the next level once the program, started again 35 minutes later
// by its clock, has read the character again (the readings are kept with the character's
// record); the settings menu's "레벨업 기록…" must open the chart of the week, fetched
// with one dated call a past day.

#include "character_end_to_end.h"

#include <QFile>
#include <QFileInfo>

namespace {

using namespace std::chrono_literals;

const QByteArray key = "test_e2e_levelling_0a1b2c3d4e5f60718293a4b5";
const QString name = QStringLiteral("단풍사냥꾼");
const QString fakeTime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
// The gear of the handle beside the card at its default place.
const QPoint gearButton{1394 + 14, 397 + 15};
// The card's separator row, where the progress line stands (card coordinates).
const QRect progressRow{15, 66, 330, 16};

class LevellingEndToEnd : public CharacterEndToEnd {
protected:
    // The test clock's file: the time the program's clocks stand at, moving on from there.
    void setClock(const QString &time)
    {
        QFile file(files.filePath(QStringLiteral("clock")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("@" + time.toLatin1() + "\n");
    }

    // How far the grab's progress row is from a render's (mean per channel).
    static double rowDifference(const QImage &screen, const QImage &render)
    {
        return cardrenders::difference(screen.copy(progressRow), render.copy(progressRow));
    }

    // Grabs the card until its progress row is nearest `wanted` among the candidates.
    bool waitForRow(const QString &wanted, const std::map<QString, QImage> &candidates,
                    std::chrono::seconds timeout = 45s)
    {
        return XvfbSession::waitUntil(
            [&] {
                const QImage screen = grab();
                if (screen.isNull())
                    return false;
                QString nearest;
                double best = 1e9;
                for (const auto &[candidate, render] : candidates) {
                    if (const double d = rowDifference(screen, render); d < best) {
                        best = d;
                        nearest = candidate;
                    }
                }
                lastSeen = QStringLiteral("%1 (%2)").arg(nearest).arg(best, 0, 'f', 2);
                return nearest == wanted && best < 8;
            },
            timeout);
    }

    // The card of the character with `progress` on it (its progress row is what counts).
    QImage withProgress(const std::optional<rules::LevelProgress> &progress)
    {
        CharacterProfile profile;
        profile.name = name;
        profile.job = QStringLiteral("아크메이지(불,독)");
        profile.level = 250;
        profile.power = 123456789;
        profile.arcane = 1320;
        profile.authentic = 0;
        StateModel model(*GroundTable::load(cardrenders::resource("Offline.tsv")),
                         rules::Rules::load(cardrenders::resource("").toStdString()));
        model.setLevel(250);
        model.setProfile(profile);
        if (progress)
            model.setProgress(ProgressShown{*progress, std::nullopt});
        CardView view(model);
        return view.snapshot().convertToFormat(QImage::Format_ARGB32);
    }

    // The dated calls the stand-in API has printed so far.
    int datedCalls(QProcess *api)
    {
        apiOutput += api->readAllStandardOutput();
        return int(apiOutput.count("&date=") + apiOutput.count("?date="));
    }

    QByteArray apiOutput;
};

TEST_F(LevellingEndToEnd, TheProgressLineAfterReadingsHalfAnHourApartAndTheWeeksChart)
{
    if (!QFileInfo::exists(fakeTime)) {
        if (!qEnvironmentVariableIsEmpty("CI"))
            FAIL() << "libfaketime is not installed (scripts/setup.sh installs faketime)";
        GTEST_SKIP() << "libfaketime is not installed (Debian package faketime); test skipped";
    }
    const std::optional<rules::Rules> rules = rules::Rules::load(cardrenders::resource("").toStdString());
    ASSERT_TRUE(rules && rules->experience());
    const qint64 need = *rules->experience()->toNext(250);
    // 60 % of level 250, 7 % more by the next look-up, 6 % a day before today.
    const qint64 percent = need / 100;

    QByteArray announced;
    QProcess *api
        = startAnnounced(QStringLiteral("maple-standin-api"),
                         {QStringLiteral("--port"),     QStringLiteral("0"),         QStringLiteral("--key"),
                          QString::fromLatin1(key),     QStringLiteral("--name"),    name,
                          QStringLiteral("--level"),    QStringLiteral("250"),       QStringLiteral("--arcane"),
                          QStringLiteral("1320"),       QStringLiteral("--exp"),     QString::number(60 * percent),
                          QStringLiteral("--need"),     QString::number(need),       QStringLiteral("--gain"),
                          QString::number(7 * percent), QStringLiteral("--today"),   QStringLiteral("2027-01-15"),
                          QStringLiteral("--history"),  QStringLiteral("8"),         QStringLiteral("--daily"),
                          QString::number(6 * percent), QStringLiteral("--missing"), QStringLiteral("3")},
                         announced);
    ASSERT_TRUE(api) << "the stand-in API did not start: " << x11->error();
    const QUrl base(QString::fromUtf8(announced.mid(announced.indexOf("http://")).trimmed()));
    ASSERT_GT(base.port(), 0) << announced.constData();

    x11->start(XvfbSession::program(QStringLiteral("maple-standin")),
               {QStringLiteral("--level"), QStringLiteral("250")});
    ASSERT_TRUE(x11->waitForWindow(QStringLiteral("MapleStory"))) << x11->error();

    // 17:00 in Korea on 15 January 2027.
    setClock(QStringLiteral("2027-01-15 08:00:00"));
    writeSettings({{QStringLiteral("huntNickname"), name}});
    const QString sanitizers = qEnvironmentVariable("ASAN_OPTIONS");
    const std::map<QString, QString> environment{
        {QStringLiteral("WENDREL_MAPLE_LOCAL_TEST"), QStringLiteral("1")},
        {QStringLiteral("MAPLE_HUNT_LOCAL_TEST_PORT"), QString::number(base.port())},
        {QStringLiteral("MAPLE_NEXON_API_KEY"), QString::fromLatin1(key)},
        {QStringLiteral("LD_PRELOAD"), fakeTime},
        {QStringLiteral("FAKETIME_TIMESTAMP_FILE"), files.filePath(QStringLiteral("clock"))},
        {QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1")},
        {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")},
        // The sanitizers' runtime is not the first library where the clock is preloaded.
        {QStringLiteral("ASAN_OPTIONS"),
         (sanitizers.isEmpty() ? QString() : sanitizers + u':') + QStringLiteral("verify_asan_link_order=0")},
        {QStringLiteral("TZ"), QStringLiteral("Asia/Seoul")}};
    startProgram(environment);

    // The figures each state of the line shows.
    rules::LevelProgress first;
    first.level = 250;
    first.thousandths = 60'000;
    rules::LevelProgress second = first;
    second.thousandths = 67'000;
    rules::LevelProgress paced = second;
    paced.thousandthsPerHour = 12'000; // 7 % in 35 minutes
    paced.toNextLevel = std::chrono::seconds(2 * 3600 + 45 * 60); // the 33 % left
    const std::map<QString, QImage> rows{{QStringLiteral("none"), withProgress(std::nullopt)},
                                         {QStringLiteral("share"), withProgress(first)},
                                         {QStringLiteral("second share"), withProgress(second)},
                                         {QStringLiteral("paced"), withProgress(paced)}};
    ASSERT_GT(rowDifference(rows.at(QStringLiteral("share")), rows.at(QStringLiteral("paced"))), 1.0);

    EXPECT_TRUE(waitForRow(QStringLiteral("share"), rows))
        << "the share after the first look-up; last seen: " << lastSeen.toStdString() << " in "
        << lastShot.toStdString();
    const QString keep = qEnvironmentVariable("MAPLE_HUNT_E2E_SHOTS");
    if (!keep.isEmpty() && !lastShot.isEmpty())
        QFile::copy(lastShot, QDir(keep).filePath(QStringLiteral("progress-first.png")));

    // Thirty-five minutes later by the program's clock, started again: its first look-up
    // reads the character on, and the reading kept from the first run gives the pace.
    stopProgram();
    setClock(QStringLiteral("2027-01-15 08:35:00"));
    startProgram(environment);
    EXPECT_TRUE(waitForRow(QStringLiteral("paced"), rows))
        << "the pace after a reading 35 minutes on; last seen: " << lastSeen.toStdString() << " in "
        << lastShot.toStdString();
    if (!keep.isEmpty() && !lastShot.isEmpty())
        QFile::copy(lastShot, QDir(keep).filePath(QStringLiteral("progress-paced.png")));
    EXPECT_EQ(datedCalls(api), 0) << "the progress asks no dated data";

    // The settings menu, from its bottom: 프로그램 종료, 게임 창이 없으면 숨기기, 로그인 시 자동
    // 실행, 숨기기 / 보이기 (no tray here), NEXON Open API 키…, 포스 직접 입력…, 레벨업 기록….
    ASSERT_TRUE(x11->xdotool({QStringLiteral("mousemove"), QString::number(gearButton.x()),
                              QString::number(gearButton.y()), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(
        XvfbSession::waitUntil([&] { return x11->viewableWindows(QStringLiteral("maple-hunt")).size() > 2; }, 15s));
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100")};
    for (int i = 0; i < 7; ++i)
        keys << QStringLiteral("Up");
    keys << QStringLiteral("Return");
    ASSERT_TRUE(x11->xdotool(keys));
    const std::optional<std::uint32_t> window = x11->waitForWindow(QStringLiteral("레벨업 기록 — 메이플스토리 사냥터"));
    ASSERT_TRUE(window) << x11->error();

    // The week's past days, one dated call each (the one without data asked too), then
    // nothing more: the window drawn from what came.
    EXPECT_TRUE(XvfbSession::waitUntil([&] { return datedCalls(api) >= 7; }, 30s)) << apiOutput.constData();
    const QString shot = files.filePath(QStringLiteral("levelling-week.png"));
    QImage chart;
    // The window has drawn its bars once the grab holds the chart's gold.
    const auto goldPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - 0xC9) < 12 && std::abs(c.green() - 0xA6) < 12
                    && std::abs(c.blue() - 0x66) < 12;
            }
        }
        return count;
    };
    EXPECT_TRUE(XvfbSession::waitUntil(
        [&] {
            QProcess tool;
            tool.setProcessEnvironment(x11->environment());
            tool.start(XvfbSession::program(QStringLiteral("maple-screenshot")),
                       {shot, QStringLiteral("--window"), QString::number(*window)});
            if (!tool.waitForFinished(15000) || tool.exitCode() != 0)
                return false;
            // Drawn through: two grabs alike, with the bars in them.
            const QImage previous = chart;
            chart = QImage(shot);
            return !chart.isNull() && chart == previous && goldPixels(chart) > 2000;
        },
        30s))
        << "no bars drawn in " << shot.toStdString();
    if (!keep.isEmpty())
        QFile::copy(shot, QDir(keep).filePath(QStringLiteral("levelling-week.png")));
    EXPECT_EQ(datedCalls(api), 7) << "a week: seven past days, once";

    stopProgram();
    x11->stop(api);
}

} // namespace
