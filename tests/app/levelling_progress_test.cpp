// The connected character's levelling, against the stand-in API with clocks the test moves:
// the card's progress line from the look-ups' readings (the share first, the pace once two
// readings half an hour apart differ, across a level-up), the figures kept after a failed
// look-up with their time and a maintenance named with today's notice, the table check's
// fallback with its one log line, the daily symbol gain measured from day-to-day snapshots,
// and the history window's dated calls: at most 30 on the first opening, none again for a
// day known, none after a restart (the record is on disk), one on the next day.

#include "profile_harness.h"
#include "ui/card.h"
#include "ui/levelling_texts.h"
#include "ui/levelling_window.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace harness;

namespace {

const QString maple = QStringLiteral("단풍사냥꾼");

// The stand-in's today in Korea for the harness's calendar (1,800,000,000 s: 2027-01-15
// 17:00 KST).
const QString today = QStringLiteral("2027-01-15");

const rules::ExperienceTable &table()
{
    static const std::optional<rules::Rules> rules = shippedRules();
    return *rules->experience();
}

// `percent` of a level, as experience within it.
qint64 share(qint64 level, double percent)
{
    return qint64(double(*table().toNext(level)) * percent / 100.0);
}

QString rateText(qint64 level, qint64 exp)
{
    const std::int64_t thousandths = *table().rateThousandths(level, exp);
    return QStringLiteral("%1.%2").arg(thousandths / 1000).arg(thousandths % 1000, 3, 10, QLatin1Char('0'));
}

standin::NexonApi::Character character(qint64 level, qint64 exp)
{
    standin::NexonApi::Character c{maple, QStringLiteral("아크메이지(불,독)"), level, QStringLiteral("123456789"),
                                   standin::NexonApi::symbolsFor(1320, 330)};
    c.exp = exp;
    c.expRate = rateText(level, exp);
    return c;
}

// The card's progress line as it is drawn.
QString progressShown(Harness &h)
{
    const Drawing items = Card(h.model()).body();
    const Drawn *line = findRole(items, QStringLiteral("progress"));
    return line ? line->shown : QString();
}

// The settings menu's first line.
QString statusLine(Harness &h)
{
    h.menus().showSettingsMenu();
    return h.popped.empty() || h.popped.back().titles.isEmpty() ? QString() : h.popped.back().titles.front();
}

// Every test starts with no levelling records (the data directory is the test program's own).
class Levelling : public ::testing::Test {
protected:
    void SetUp() override { QDir(LevellingStore::standardDirectory()).removeRecursively(); }
};

// The player's key and character, the game showing `level`.
struct Playing : Harness {
    explicit Playing(qint64 level, platform::AppSettings *store = nullptr)
        : Harness(maple, nullptr, apiKey, nullptr, store)
    {
        callSpacingMs = 1;
        api.setToday(today);
        model().setLevel(level);
    }
    // Moves both clocks on and looks up when due; whether a look-up ran.
    bool lookUpAfter(std::chrono::seconds wait)
    {
        clock += wait;
        calendar += wait;
        profile().refreshWhenDue();
        return fetching() && waitForFetch();
    }
};

} // namespace

TEST_F(Levelling, TheProgressLineGainsThePaceOnceTwoReadingsHalfAnHourApartDifferAndKeepsItOverALevelUp)
{
    Playing h(250);
    h.api.add(character(250, share(250, 10)));
    ASSERT_TRUE(h.lookUpAfter(0s));
    EXPECT_EQ(progressShown(h), QStringLiteral("10.000%")) << "the share from the first reading";
    EXPECT_FALSE(h.model().progress()->progress.thousandthsPerHour);

    h.api.update(character(250, share(250, 12)));
    ASSERT_TRUE(h.lookUpAfter(15min));
    EXPECT_EQ(progressShown(h), QStringLiteral("12.000%")) << "15 minutes are too short for a pace";

    h.api.update(character(250, share(250, 14)));
    ASSERT_TRUE(h.lookUpAfter(15min));
    // 4 % in half an hour: 8 % an hour, and the 86 % left take 10¾ hours.
    const rules::LevelProgress paced = h.model().progress()->progress;
    EXPECT_NEAR(*paced.thousandthsPerHour, 8'000, 1);
    EXPECT_NEAR(double(paced.toNextLevel->count()), 10.75 * 3600, 60);
    EXPECT_EQ(progressShown(h), QStringLiteral("14.000% · 시간당 8.0% · 약 11시간"));
}

TEST_F(Levelling, ThePaceCarriesOverALevelUpInTotals)
{
    Playing h(250);
    h.api.add(character(250, share(250, 95)));
    ASSERT_TRUE(h.lookUpAfter(0s));
    h.model().setLevel(251);
    h.api.update(character(251, share(251, 3)));
    ASSERT_TRUE(h.lookUpAfter(30min));
    const rules::LevelProgress over = h.model().progress()->progress;
    EXPECT_EQ(over.level, 251);
    EXPECT_EQ(over.thousandths, 3'000);
    // From 95 % of 250 half an hour back to 3 % of 251 now.
    const double gained = double(*table().toNext(250) - share(250, 95) + share(251, 3));
    EXPECT_NEAR(*over.expPerHour, gained / 0.5, gained * 1e-6);
    EXPECT_NEAR(*over.thousandthsPerHour, gained / 0.5 * 100'000 / double(*table().toNext(251)), 0.01);
    EXPECT_TRUE(progressShown(h).startsWith(QStringLiteral("3.000% · 시간당 "))) << progressShown(h).toStdString();
}

TEST_F(Levelling, AFailedLookUpKeepsTheFiguresWithTheirTimeAndAMaintenanceNamesTodaysNotice)
{
    Playing h(250);
    h.api.add(character(250, share(250, 10)));
    h.api.setNotices(
        {{QStringLiteral("[완료] 1월 8일(금) 정기점검 안내"), QStringLiteral("2027-01-08T06:00+09:00"), 1},
         {QStringLiteral("1월 15일(금) 메이플스토리 정기점검 안내"), QStringLiteral("2027-01-14T18:00+09:00"), 2}});
    ASSERT_TRUE(h.lookUpAfter(0s));
    const QTime readAt = QDateTime::fromSecsSinceEpoch(
                             std::chrono::duration_cast<std::chrono::seconds>(h.calendar.time_since_epoch()).count())
                             .time();

    h.api.failWith(QStringLiteral("OPENAPI00010"), QStringLiteral("/character/basic"));
    ASSERT_TRUE(h.lookUpAfter(15min));
    ASSERT_TRUE(h.model().progress());
    EXPECT_EQ(h.model().progress()->keptFrom, readAt);
    EXPECT_EQ(progressShown(h), QStringLiteral("10.000% · %1 기준").arg(readAt.toString(QStringLiteral("HH:mm"))));
    EXPECT_EQ(h.noteText(), QStringLiteral("게임 점검 중"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.profile().status().maintenanceNotice.isEmpty(); }, 10000));
    EXPECT_TRUE(statusLine(h).startsWith(QStringLiteral("게임 점검 중 · 1월 15일(금) 메이플스토리 정기점검 안내 · ")))
        << statusLine(h).toStdString();
    EXPECT_EQ(h.api.calls(QStringLiteral("/notice")), 1);

    // The next failures within half an hour ask no notice again; the calls count.
    ASSERT_TRUE(h.lookUpAfter(1min));
    ASSERT_TRUE(h.lookUpAfter(2min));
    EXPECT_EQ(h.api.calls(QStringLiteral("/notice")), 1);
    EXPECT_EQ(h.profile().status().apiCallsToday, h.api.calls());

    // The maintenance over, the figures are live again and the notice goes.
    h.api.failWith(QString());
    h.api.update(character(250, share(250, 11)));
    ASSERT_TRUE(h.lookUpAfter(4min));
    EXPECT_FALSE(h.model().progress()->keptFrom);
    EXPECT_TRUE(h.profile().status().maintenanceNotice.isEmpty());
}

TEST_F(Levelling, WhereTheTableDisagreesTheCardShowsTheApisShareAndTheLogNamesTheLevelOnce)
{
    Playing h(250);
    standin::NexonApi::Character wrong = character(250, share(250, 10));
    wrong.expRate = QStringLiteral("55.555");
    h.api.add(wrong);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(h.lookUpAfter(0s));
    wrong.exp = share(250, 20);
    h.api.update(wrong);
    ASSERT_TRUE(h.lookUpAfter(40min));
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(progressShown(h), QStringLiteral("55.555%")) << "the API's share, no pace";
    EXPECT_EQ(h.model().progress()->progress.disagreeingLevel, 250);
    EXPECT_EQ(log.count(QStringLiteral("disagrees with the NEXON Open API at level 250")), 1) << log.toStdString();
}

TEST_F(Levelling, TheDailySymbolGainIsMeasuredFromOneSnapshotADay)
{
    Playing h(230);
    standin::NexonApi::Character c = character(230, share(230, 10));
    c.symbols = standin::NexonApi::symbolsFor(610, 0);
    h.api.add(c);
    ASSERT_TRUE(h.lookUpAfter(0s));
    ASSERT_TRUE(h.model().symbolGain());
    EXPECT_FALSE(h.model().symbolGain()->measured) << "one day: the quests' amounts";
    EXPECT_EQ(h.model().symbolGain()->perRegion.at("레헬른"), 40);

    // The next day 레헬른 has grown by 25.
    for (standin::NexonApi::Symbol &symbol : c.symbols) {
        if (symbol.name.endsWith(QStringLiteral("레헬른")))
            symbol.growth += 25;
    }
    h.api.update(c);
    ASSERT_TRUE(h.lookUpAfter(24h));
    ASSERT_TRUE(h.model().symbolGain());
    EXPECT_TRUE(h.model().symbolGain()->measured);
    EXPECT_DOUBLE_EQ(h.model().symbolGain()->perRegion.at("레헬른"), 25);
    EXPECT_EQ(h.parts->progress.recordOf(h.profile().ocid()).symbols.size(), 2u) << "one snapshot each day";
}

// The first chart asks each past day of the span once (7, then 23 more for 30 days), with
// its progress bar; opened again it asks nothing, after a restart it reads the disk, and
// on the next day it asks that one day.
TEST_F(Levelling, TheHistoryIsAskedOnceADayAndReadFromDiskOnTheNextStart)
{
    TestSettings store;
    standin::NexonApi::Character c = character(250, share(250, 81));
    // Day ends for the 40 days before today: 2 % of 250 a day.
    const QDate day = QDate::fromString(today, Qt::ISODate);
    for (int back = 1; back <= 40; ++back)
        c.days[day.addDays(-back).toString(Qt::ISODate)] = {250, share(250, 80 - 2 * back)};
    const auto dated = [](const standin::NexonApi &api) {
        int count = 0;
        for (const standin::Received &request : api.received())
            count += request.target.contains("date=") ? 1 : 0;
        return count;
    };
    {
        Playing h(250, &store.settings);
        h.api.add(c);
        ASSERT_TRUE(h.lookUpAfter(0s));
        LevellingHistory &history = h.parts->history;
        QSignalSpy ended(&history, &LevellingHistory::fetchEnded);
        history.open();
        ASSERT_TRUE(history.fetching());
        ASSERT_TRUE(ended.wait(10000));
        EXPECT_EQ(dated(h.api), 7);
        EXPECT_FALSE(history.window()->progressBar()->isVisible()) << "the bar goes once every day came";
        EXPECT_TRUE(history.window()->averageLabel()->text().startsWith(QStringLiteral("하루 평균 ")))
            << history.window()->averageLabel()->text().toStdString();

        QTest::mouseClick(history.window()->spanButton(30), Qt::LeftButton);
        ASSERT_TRUE(ended.wait(10000));
        EXPECT_EQ(dated(h.api), 30) << "the first chart of 30 days: 30 calls; "
                                    << history.window()->problemLabel()->text().toStdString();
        EXPECT_EQ(h.profile().status().apiCallsToday, h.api.calls()) << "every call on the day's count";

        history.window()->close();
        history.open();
        EXPECT_FALSE(history.fetching()) << "nothing left to ask today";
        EXPECT_EQ(dated(h.api), 30);
    }
    {
        // The next start: the record on disk, no call.
        Playing h(250, &store.settings);
        h.api.add(c);
        ASSERT_TRUE(h.lookUpAfter(0s));
        LevellingHistory &history = h.parts->history;
        history.open();
        QTest::mouseClick(history.window()->spanButton(30), Qt::LeftButton);
        EXPECT_FALSE(history.fetching());
        EXPECT_EQ(dated(h.api), 0);
        EXPECT_TRUE(history.window()->averageLabel()->text().contains(QStringLiteral("(지난 29일)")))
            << history.window()->averageLabel()->text().toStdString();

        // The next day, from 02:00 in Korea, yesterday is out: one call.
        c.days[today] = {250, share(250, 82)};
        h.api.update(c);
        h.api.setToday(QStringLiteral("2027-01-16"));
        QSignalSpy ended(&history, &LevellingHistory::fetchEnded);
        h.calendar += 10h; // 03:00 on the 16th
        history.open();
        ASSERT_TRUE(ended.wait(10000));
        EXPECT_EQ(dated(h.api), 1);
    }
}

// The history's calls stop where the look-ups stop, at nine tenths of the day's quota: the
// newest days that fit are asked, and the window says the rest waits.
TEST_F(Levelling, TheHistoryKeepsToTheDaysQuota)
{
    TestSettings store;
    store.settings.set<platform::Setting::NexonCallsDay>(today);
    store.settings.set<platform::Setting::NexonCalls>(880);
    Playing h(250, &store.settings);
    standin::NexonApi::Character c = character(250, share(250, 50));
    h.api.add(c);
    ASSERT_TRUE(h.lookUpAfter(0s));
    ASSERT_EQ(h.profile().status().apiCallsToday, 884);
    LevellingHistory &history = h.parts->history;
    QSignalSpy ended(&history, &LevellingHistory::fetchEnded);
    history.open();
    ASSERT_TRUE(ended.wait(10000));
    QTest::mouseClick(history.window()->spanButton(30), Qt::LeftButton);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(h.profile().status().apiCallsToday, 900);
    EXPECT_EQ(h.api.calls(), 4 + 16);
    EXPECT_EQ(history.window()->problemLabel()->text(), Texts::historyHeldByQuota());
}

// "레벨업 기록…" stands in the settings menu beside the character's items while a key and a
// character are set, and opens the window.
TEST_F(Levelling, TheSettingsMenuOpensTheWindowWithAKeyAndACharacter)
{
    Playing h(250);
    h.api.add(character(250, share(250, 10)));
    ASSERT_TRUE(h.lookUpAfter(0s));
    h.pick = Texts::levellingMenuTitle();
    h.menus().showSettingsMenu();
    const QStringList titles = h.popped.back().titles;
    const qsizetype item = titles.indexOf(Texts::levellingMenuTitle());
    ASSERT_GE(item, 0) << titles.join(u'|').toStdString();
    EXPECT_EQ(titles.at(item + 1), QStringLiteral("포스 직접 입력…"));
    ASSERT_TRUE(h.parts->history.window());
    EXPECT_TRUE(h.parts->history.window()->isVisible());

    h.profile().removeApiKey();
    h.menus().showSettingsMenu();
    EXPECT_FALSE(h.popped.back().titles.contains(Texts::levellingMenuTitle())) << "no key, no history";
}

// The readings are kept with the record: a pace outlasts a restart of the program.
TEST_F(Levelling, ThePaceOutlastsARestart)
{
    TestSettings store;
    {
        Playing h(250, &store.settings);
        h.api.add(character(250, share(250, 20)));
        ASSERT_TRUE(h.lookUpAfter(0s));
        EXPECT_FALSE(h.model().progress()->progress.thousandthsPerHour);
    }
    Playing h(250, &store.settings);
    h.api.add(character(250, share(250, 25)));
    // 40 minutes on by the calendar: 5 % more.
    ASSERT_TRUE(h.lookUpAfter(40min)) << "the first look-up of the new run";
    ASSERT_TRUE(h.model().progress()->progress.thousandthsPerHour);
    EXPECT_NEAR(*h.model().progress()->progress.thousandthsPerHour, 5'000 / (40.0 / 60), 1);
}
