// The experience table and what is worked out from it: the shipped table against figures
// known from outside it, the check of the API's share catching a wrong row, the pace and
// the time to the next level from a sequence of readings (none yet, too close, across a
// level-up), and the days of a week's history with the dated calls it takes.

#include "rules/experience.h"
#include "rules/level_pace.h"
#include "rules/levelling_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace std::chrono;
using rules::Day;
using rules::DayEnd;
using rules::DayRecord;
using rules::ExperienceReading;
using rules::ExperienceTable;
using rules::HistoryPlan;
using rules::LevelPace;

std::string shippedText()
{
    std::ifstream in(std::string(MAPLE_HUNT_SOURCE_DIR) + "/resources/levelling/exp_table.tsv");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const ExperienceTable &shipped()
{
    static const ExperienceTable table = [] {
        std::string error;
        std::optional<ExperienceTable> loaded = ExperienceTable::parse(shippedText(), &error);
        EXPECT_TRUE(loaded) << error;
        return loaded ? *loaded : *ExperienceTable::parse("level\texp_to_next\n");
    }();
    return table;
}

// The shipped text with one level's need replaced.
std::string withRow(std::int64_t level, const std::string &need)
{
    std::string text = shippedText();
    const std::string row = "\n" + std::to_string(level) + "\t";
    const std::size_t at = text.find(row);
    const std::size_t end = text.find('\n', at + 1);
    text.replace(at + row.size(), end - at - row.size(), need);
    return text;
}

sys_seconds at(int minutes)
{
    // 2026-12-17 20:00 in Korea.
    return sys_days(year(2026) / December / 17) + hours(11) + std::chrono::minutes(minutes);
}

TEST(ExperienceTable, TheShippedTableMatchesWhatIsKnownOfTheGame)
{
    const ExperienceTable &table = shipped();
    // The total from level 1 to 300 that a table checked against the game names.
    EXPECT_EQ(table.total(300, 0), 8'509'498'537'428'782);
    // Three real replies of the API: level, character_exp, character_exp_rate.
    struct {
        std::int64_t level;
        std::int64_t exp;
        std::int64_t thousandths;
    } const replies[]
        = {{278, 10'800'695'284'299, 71'325}, {281, 20'772'236'593'898, 56'122}, {284, 23'588'594'186'139, 47'883}};
    for (const auto &reply : replies) {
        SCOPED_TRACE(reply.level);
        EXPECT_EQ(table.rateThousandths(reply.level, reply.exp), reply.thousandths);
        EXPECT_TRUE(table.agrees(reply.level, reply.exp, reply.thousandths));
        EXPECT_FALSE(table.agrees(reply.level, reply.exp, reply.thousandths + 1));
    }
}

TEST(ExperienceTable, TotalsAndPositionsGoBothWays)
{
    const ExperienceTable &table = shipped();
    EXPECT_EQ(table.total(1, 0), 0);
    EXPECT_EQ(table.total(2, 0), 15);
    EXPECT_EQ(table.total(3, 5), 15 + 34 + 5);
    EXPECT_EQ(table.total(278, 15'142'935'081'083), std::nullopt) << "a full level is the next one";
    EXPECT_EQ(table.total(278, -1), std::nullopt);
    EXPECT_EQ(table.total(0, 0), std::nullopt);
    EXPECT_EQ(table.total(300, 1), std::nullopt);
    for (const std::int64_t level : {1, 2, 199, 200, 250, 278, 299}) {
        const std::int64_t need = *table.toNext(level);
        for (const std::int64_t exp : {std::int64_t(0), need / 3, need - 1}) {
            const ExperienceTable::Position position{level, exp};
            EXPECT_EQ(table.positionOf(*table.total(level, exp)), position) << level << " " << exp;
        }
    }
    EXPECT_EQ(table.positionOf(*table.total(300, 0) + 5), (ExperienceTable::Position{300, 0}));
}

TEST(ExperienceTable, SharesRoundToTheNearestThousandthAsTheApiWritesThem)
{
    // Level 1 takes 15: 1/15 is 6.6666 %, 14/15 is 93.3333 %.
    const ExperienceTable &table = shipped();
    EXPECT_EQ(table.rateThousandths(1, 1), 6'667);
    EXPECT_EQ(table.rateThousandths(1, 14), 93'333);
    EXPECT_EQ(table.rateThousandths(1, 0), 0);
    // Level 4 takes 92: 23/92 is exactly 25 %.
    EXPECT_EQ(table.rateThousandths(4, 23), 25'000);
    EXPECT_EQ(table.rateThousandths(300, 0), std::nullopt);
}

TEST(ExperienceTable, MalformedTablesAreRefusedWithTheLine)
{
    struct {
        const char *label;
        std::string text;
    } const cases[] = {
        {"no header", "1\t15\n"},
        {"only the header", "level\texp_to_next\n"},
        {"a level left out", withRow(250, "186579825808\n252\t1")},
        {"a need of 0", withRow(250, "0")},
        {"a need that is not a number", withRow(250, "1.5e11")},
        {"a need with a sign", withRow(250, "-186579825808")},
        {"a need far beyond the game's", withRow(250, "9000000000000000000")},
        {"a level beyond 299", shippedText() + "300\t1\n"},
        {"a line without a tab", withRow(250, "186579825808 x") + "x\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_FALSE(ExperienceTable::parse(c.text, &error));
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_TRUE(ExperienceTable::parse(shippedText() + "\r\n# a comment at the end\n", &error)) << error;
}

ExperienceReading reading(int minutes, std::int64_t level, std::int64_t exp, std::optional<std::int64_t> api = {})
{
    const std::optional<std::int64_t> rate = api ? api : shipped().rateThousandths(level, exp);
    return {at(minutes), level, exp, rate};
}

// Level 250 takes 186,579,825,808: 10 % is 18,657,982,580.8.
constexpr std::int64_t need250 = 186'579'825'808;

TEST(LevelPace, NoPaceUntilTwoReadingsHalfAnHourApartDiffer)
{
    struct {
        const char *label;
        std::vector<ExperienceReading> readings;
        bool pace;
    } const cases[] = {
        {"one reading", {reading(0, 250, need250 / 10)}, false},
        {"29 minutes apart", {reading(0, 250, need250 / 10), reading(29, 250, need250 / 5)}, false},
        {"30 minutes apart", {reading(0, 250, need250 / 10), reading(30, 250, need250 / 5)}, true},
        {"no experience gained", {reading(0, 250, need250 / 10), reading(45, 250, need250 / 10)}, false},
        {"experience lost", {reading(0, 250, need250 / 5), reading(45, 250, need250 / 10)}, false},
        {"readings an hour and more apart still differ",
         {reading(0, 250, need250 / 10), reading(70, 250, need250 / 5)},
         true},
        {"the last half hour alone: nothing older",
         {reading(40, 250, need250 / 10), reading(55, 250, need250 / 5), reading(65, 250, need250 / 4)},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        LevelPace pace;
        for (const ExperienceReading &r : c.readings)
            pace.add(r);
        const std::optional<rules::LevelProgress> progress = pace.progress(shipped());
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->thousandths, c.readings.back().apiThousandths) << "the share is there from the first";
        EXPECT_EQ(progress->expPerHour.has_value(), c.pace);
        EXPECT_EQ(progress->toNextLevel.has_value(), c.pace);
    }
    EXPECT_FALSE(LevelPace().progress(shipped()));
}

TEST(LevelPace, TheHourShowsThePaceAndTheTimeToTheNextLevel)
{
    // 10 % to 20 % of level 250 in an hour: 10 % an hour, and the 80 % left take 8 hours.
    LevelPace pace;
    pace.add(reading(0, 250, 18'657'982'581));
    pace.add(reading(30, 250, 27'986'973'871));
    pace.add(reading(60, 250, 37'315'965'162));
    const rules::LevelProgress progress = *pace.progress(shipped());
    EXPECT_EQ(progress.thousandths, 20'000);
    EXPECT_NEAR(*progress.thousandthsPerHour, 10'000, 1);
    EXPECT_NEAR(*progress.expPerHour, 18'657'982'581, 1);
    EXPECT_NEAR(duration<double>(*progress.toNextLevel).count(), 8 * 3600, 2);
    EXPECT_EQ(progress.at, at(60));
}

TEST(LevelPace, ThePaceIsOfTheLatestReadingHalfAnHourOlderThatDiffers)
{
    // Readings every 15 minutes: 2 % of level 250 each, then the character stands still.
    const auto percent = [](int p) { return need250 / 100 * p; };
    LevelPace pace;
    pace.add(reading(0, 250, percent(10)));
    pace.add(reading(15, 250, percent(12)));
    pace.add(reading(30, 250, percent(14)));
    pace.add(reading(45, 250, percent(16)));
    // 45 against 15: 4 % in 30 minutes, 8 % an hour (not the 6 % of 0 to 45).
    EXPECT_NEAR(*pace.progress(shipped())->thousandthsPerHour, 8'000, 1);

    // Standing still from 45 on: the pace is that of the latest reading half an hour
    // older with another total, the one at 30, and falls as the pause goes on.
    pace.add(reading(60, 250, percent(16)));
    pace.add(reading(75, 250, percent(16)));
    EXPECT_NEAR(*pace.progress(shipped())->thousandthsPerHour, 2'000 / 0.75, 1);
    pace.add(reading(120, 250, percent(16)));
    EXPECT_NEAR(*pace.progress(shipped())->thousandthsPerHour, 2'000 / 1.5, 1);

    // Readings older than a day before the newest go.
    pace.add(reading(24 * 60 + 20, 250, percent(20)));
    EXPECT_EQ(pace.readings().front().at, at(30));
}

TEST(LevelPace, ALevelUpBetweenReadingsKeepsThePace)
{
    // 90 % of level 250 to 10 % of 251 in 45 minutes: 20 % of 250's need (37,315,965,161.6)
    // gained, so 49,754,620,215 an hour; 251 takes 192,177,220,582, 90 % of it is left.
    LevelPace pace;
    pace.add(reading(0, 250, need250 - 18'657'982'581));
    pace.add(reading(45, 251, 19'217'722'058));
    const rules::LevelProgress progress = *pace.progress(shipped());
    EXPECT_EQ(progress.level, 251);
    EXPECT_EQ(progress.thousandths, 10'000);
    const double perHour = (18'657'982'581.0 + 19'217'722'058.0) / 0.75;
    EXPECT_NEAR(*progress.expPerHour, perHour, 1);
    EXPECT_NEAR(*progress.thousandthsPerHour, perHour * 100'000 / 192'177'220'582.0, 0.01);
    EXPECT_NEAR(duration<double>(*progress.toNextLevel).count(),
                (192'177'220'582.0 - 19'217'722'058.0) / perHour * 3600, 2);
}

TEST(LevelPace, AReadingOlderThanTheNewestIsDroppedAndOneOfTheSameTimeReplacesIt)
{
    LevelPace pace;
    pace.add(reading(0, 250, need250 / 10));
    pace.add(reading(40, 250, need250 / 5));
    pace.add(reading(20, 250, need250 / 2));
    ASSERT_EQ(pace.readings().size(), 2u);
    pace.add(reading(40, 250, need250 / 4));
    ASSERT_EQ(pace.readings().size(), 2u);
    EXPECT_EQ(pace.readings().back().exp, need250 / 4);
}

TEST(LevelPace, AWrongRowOfTheTableShowsTheApisShareAndNoTime)
{
    // A table whose row 278 has one digit wrong: the API's real reply no longer agrees, so
    // the card keeps the API's share, estimates nothing and names the level.
    std::string error;
    const std::optional<ExperienceTable> wrong = ExperienceTable::parse(withRow(278, "15152935081083"), &error);
    ASSERT_TRUE(wrong) << error;
    EXPECT_FALSE(wrong->agrees(278, 10'800'695'284'299, 71'325));
    LevelPace pace;
    pace.add({at(0), 278, 10'000'000'000'000, 66'037});
    pace.add({at(40), 278, 10'800'695'284'299, 71'325});
    const rules::LevelProgress progress = *pace.progress(*wrong);
    EXPECT_EQ(progress.disagreeingLevel, 278);
    EXPECT_EQ(progress.thousandths, 71'325);
    EXPECT_FALSE(progress.expPerHour);
    EXPECT_FALSE(progress.toNextLevel);
    // The shipped table agrees with both readings and times them.
    const rules::LevelProgress right = *pace.progress(shipped());
    EXPECT_FALSE(right.disagreeingLevel);
    EXPECT_TRUE(right.toNextLevel);

    // A reading whose experience is more than the row allows disagrees too.
    LevelPace beyond;
    beyond.add({at(0), 278, 15'142'935'081'083, 99'999});
    EXPECT_EQ(beyond.progress(shipped())->disagreeingLevel, 278);
}

Day day(int y, unsigned m, unsigned d)
{
    return sys_days(year(y) / month(m) / std::chrono::day(d));
}

// A time in Korea on a day.
sys_seconds korea(Day on, int hour, int minute = 0)
{
    return on - hours(9) + hours(hour) + minutes(minute);
}

TEST(LevellingHistory, KoreanDaysAndTheirText)
{
    EXPECT_EQ(rules::koreanDay(korea(day(2026, 12, 17), 0)), day(2026, 12, 17));
    EXPECT_EQ(rules::koreanDay(korea(day(2026, 12, 17), 23, 59)), day(2026, 12, 17));
    EXPECT_EQ(rules::koreanDay(sys_days(day(2026, 12, 17)) + hours(15)), day(2026, 12, 18)) << "15:00 UTC is midnight";
    EXPECT_EQ(rules::dayText(day(2026, 1, 5)), "2026-01-05");
    EXPECT_EQ(rules::dayFromText("2024-02-29"), day(2024, 2, 29));
    for (const char *bad : {"2026-02-29", "2026-1-05", "+026-01-05", "2026-01-05T00:00", ""})
        EXPECT_EQ(rules::dayFromText(bad), std::nullopt) << bad;
}

TEST(LevellingHistory, ThePlanAsksEachPastDayOnceAndOnlyOnceItsDataIsOut)
{
    const Day today = day(2026, 12, 17);
    const auto days = [&](std::initializer_list<int> back) {
        std::vector<Day> out;
        for (const int b : back)
            out.push_back(today - std::chrono::days(b));
        return out;
    };
    struct {
        const char *label;
        sys_seconds now;
        int span;
        std::set<Day> known;
        std::size_t most;
        std::vector<Day> expected;
    } const cases[] = {
        {"a week at noon", korea(today, 12), 7, {}, 30, days({1, 2, 3, 4, 5, 6, 7})},
        {"before 02:00 yesterday is not out", korea(today, 1, 59), 7, {}, 30, days({2, 3, 4, 5, 6, 7})},
        {"at 02:00 it is", korea(today, 2), 3, {}, 30, days({1, 2, 3})},
        {"known days are not asked again",
         korea(today, 12),
         7,
         {today - std::chrono::days(1), today - std::chrono::days(4)},
         30,
         days({2, 3, 5, 6, 7})},
        {"thirty days", korea(today, 12), 30, {}, 30, days({1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                            11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                            21, 22, 23, 24, 25, 26, 27, 28, 29, 30})},
        {"never more than asked", korea(today, 12), 30, {}, 3, days({1, 2, 3})},
        {"nothing before 2023-12-21",
         korea(day(2023, 12, 24), 12),
         7,
         {},
         30,
         {day(2023, 12, 23), day(2023, 12, 22), day(2023, 12, 21)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(HistoryPlan::daysToAsk(c.now, c.span, c.known, c.most), c.expected);
    }
}

TEST(LevellingHistory, AWeekOfDayEndsGivesTheGainsTheAverageAndTheDates)
{
    const ExperienceTable &table = shipped();
    const Day today = day(2026, 12, 17);
    const std::int64_t need = *table.toNext(250);
    // Day ends at level 250 from eight days ago to yesterday, in percent of the level (-1: a
    // day without data), and today's reading past the level-up to 251.
    std::map<Day, DayRecord> records;
    const std::int64_t percent = need / 100;
    const std::int64_t ends[] = {10, 20, -1, 40, 50, 65, 80, 95}; // 8 days ago to yesterday
    for (int i = 0; i < 8; ++i)
        records[today - std::chrono::days(8 - i)]
            = ends[i] < 0 ? DayRecord() : DayRecord(DayEnd{250, ends[i] * percent});
    const DayEnd now{251, 5 * percent};

    const rules::LevellingSummary week = rules::summarize(table, records, now, today, 7);
    ASSERT_EQ(week.days.size(), 7u);
    EXPECT_EQ(week.days.front().day, today - std::chrono::days(6));
    EXPECT_TRUE(week.days.back().today);
    // 6 days ago: 20 -> (no data): unknown; 5 days ago: (no data) -> 40: unknown.
    EXPECT_FALSE(week.days[0].gained);
    EXPECT_FALSE(week.days[1].gained);
    EXPECT_EQ(week.days[2].gained, 10 * percent);
    EXPECT_EQ(week.days[3].gained, 15 * percent);
    EXPECT_EQ(week.days[4].gained, 15 * percent);
    EXPECT_EQ(week.days[5].gained, 15 * percent);
    // Today: from 95 % of 250 to 5 % of 251, by totals.
    EXPECT_EQ(week.days[6].gained, need - 95 * percent + 5 * percent);
    EXPECT_EQ(week.days[6].levelAtEnd, 251);
    EXPECT_EQ(week.averagedDays, 4);
    EXPECT_DOUBLE_EQ(*week.dailyAverage, (10 + 15 + 15 + 15) * percent / 4.0);
    EXPECT_EQ(week.currentLevel, 251);
    EXPECT_EQ(week.currentTotal, table.total(251, 5 * percent));

    // 252 is 95 % of 251's need away; at 13.75 % of 250's need a day that is 8 days.
    const double left = 0.95 * double(*table.toNext(251));
    const int daysNeeded = int(std::ceil(left / *week.dailyAverage));
    EXPECT_EQ(daysNeeded, 8);
    EXPECT_EQ(rules::dayReaching(table, *week.currentTotal, 252, *week.dailyAverage, today),
              today + std::chrono::days(daysNeeded));
    EXPECT_EQ(rules::dayReaching(table, *week.currentTotal, 251, *week.dailyAverage, today), today)
        << "a level already reached";
    EXPECT_EQ(rules::dayReaching(table, *week.currentTotal, 252, 0, today), std::nullopt);
    EXPECT_EQ(rules::dayReaching(table, *week.currentTotal, 301, *week.dailyAverage, today), std::nullopt);

    // Without a reading today, the character is where yesterday ended.
    const rules::LevellingSummary noToday = rules::summarize(table, records, std::nullopt, today, 7);
    EXPECT_FALSE(noToday.days.back().gained);
    EXPECT_EQ(noToday.currentTotal, table.total(250, 95 * percent));
}

} // namespace
