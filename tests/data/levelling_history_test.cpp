// A character's levelling history: the record kept on disk (what it keeps, and files it
// refuses as damaged or another character's), and the dated calls that fill it, against the
// loopback stand-in of the API: one call a day asked, a day without data kept as such, and
// a failure stopping the fetch with what came before it kept.

#include "data/history_fetch.h"
#include "data/levelling_record.h"
#include "standin_api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using rules::Day;
using rules::DayEnd;
using rules::DayRecord;
using Kind = ApiOutcome::Kind;

const QByteArray key = "test_0123456789abcdef0123456789abcdef";

Day day(unsigned d)
{
    return sys_days(year(2026) / December / std::chrono::day(d));
}

LevellingRecord sample()
{
    LevellingRecord record;
    record.ocid = QStringLiteral("ocid1c0ffee");
    record.name = QStringLiteral("단풍사냥꾼");
    record.days[day(14)] = std::nullopt;
    record.days[day(15)] = DayEnd{283, 1'234'567'890'123'456};
    record.days[day(16)] = DayEnd{284, 5};
    rules::nexon::Symbol symbol;
    symbol.kind = rules::nexon::SymbolKind::GrandAuthentic;
    symbol.region = "탈라하트";
    symbol.level = 3;
    symbol.growth = 57;
    symbol.growthNeeded = 141;
    symbol.force = 30;
    record.symbols[day(16)] = {symbol};
    // Two look-ups' readings, the second without the API's share.
    record.readings = {{sys_seconds(seconds(1'797'000'000)), 283, 10'800'695'284'299, 71'325},
                       {sys_seconds(seconds(1'797'002'700)), 284, std::nullopt, std::nullopt}};
    return record;
}

TEST(LevellingRecord, WhatIsWrittenReadsBackTheSame)
{
    const LevellingRecord record = sample();
    auto decoded = LevellingRecord::decode(record.encode(), record.ocid);
    ASSERT_TRUE(std::holds_alternative<LevellingRecord>(decoded));
    const LevellingRecord &read = std::get<LevellingRecord>(decoded);
    EXPECT_EQ(read.name, record.name);
    EXPECT_EQ(read.days, record.days) << "the experience beyond what a JSON number keeps, and the day without data";
    ASSERT_EQ(read.symbols.size(), 1u);
    const rules::nexon::Symbol &symbol = read.symbols.at(day(16)).front();
    EXPECT_EQ(symbol.kind, rules::nexon::SymbolKind::GrandAuthentic);
    EXPECT_EQ(symbol.region, "탈라하트");
    EXPECT_EQ(symbol.level, 3);
    EXPECT_EQ(symbol.growth, 57);
    EXPECT_EQ(symbol.growthNeeded, 141);
    EXPECT_EQ(symbol.force, 30);
    EXPECT_EQ(read.readings, record.readings) << "the readings, experience and share where given";

    // A record from before the readings were kept has none.
    QJsonObject document = QJsonDocument::fromJson(record.encode()).object();
    ASSERT_TRUE(document.contains(QStringLiteral("readings")));
    document.remove(QStringLiteral("readings"));
    const QByteArray withoutReadings = QJsonDocument(document).toJson();
    auto older = LevellingRecord::decode(withoutReadings, record.ocid);
    ASSERT_TRUE(std::holds_alternative<LevellingRecord>(older));
    EXPECT_TRUE(std::get<LevellingRecord>(older).readings.empty());
}

TEST(LevellingRecord, DamagedAndForeignFilesAreRefused)
{
    const QByteArray good = sample().encode();
    const auto edited = [&](const char *from, const char *to) {
        QByteArray bytes = good;
        EXPECT_TRUE(bytes.contains(from)) << from;
        return bytes.replace(from, to);
    };
    using Why = LevellingRecord::Refused::Why;
    struct {
        const char *label;
        QByteArray bytes;
        Why why;
    } const cases[] = {
        {"cut short", good.left(good.size() / 2), Why::Damaged},
        {"not JSON",
         "\x7f"
         "ELF",
         Why::Damaged},
        {"empty", "", Why::Damaged},
        {"another format", edited("maple-hunt levelling", "something else"), Why::Damaged},
        {"a later version", edited("\"version\": 1", "\"version\": 2"), Why::Damaged},
        {"another character's", edited("ocid1c0ffee", "ocid2c0ffee"), Why::Foreign},
        {"a day that is not a date", edited("2026-12-15", "2026-12-32"), Why::Damaged},
        {"a level no character has", edited("\"level\": 283", "\"level\": 301"), Why::Damaged},
        {"negative experience", edited("\"exp\": \"5\"", "\"exp\": \"-5\""), Why::Damaged},
        {"experience as a number", edited("\"exp\": \"5\"", "\"exp\": 5"), Why::Damaged},
        {"a symbol of no kind", edited("grand_authentic", "mythic"), Why::Damaged},
        {"a negative growth", edited("\"growth\": 57", "\"growth\": -57"), Why::Damaged},
        {"readings out of order", edited("1797002700", "1796000000"), Why::Damaged},
        {"a reading's share beyond 100 %", edited("\"share\": 71325", "\"share\": 171325"), Why::Damaged},
        {"readings that are not a list", edited("\"readings\": [", "\"readings\": {\"x\": ["), Why::Damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto decoded = LevellingRecord::decode(c.bytes, QStringLiteral("ocid1c0ffee"));
        ASSERT_TRUE(std::holds_alternative<LevellingRecord::Refused>(decoded));
        EXPECT_EQ(std::get<LevellingRecord::Refused>(decoded).why, c.why);
    }
}

TEST(LevellingRecord, OldDaysArePruned)
{
    LevellingRecord record = sample();
    record.days[day(16) - days(LevellingRecord::daysKept + 1)] = DayEnd{200, 1};
    record.symbols[day(16) - days(LevellingRecord::symbolDaysKept + 1)] = {};
    record.prune(day(16));
    EXPECT_EQ(record.days.size(), 3u);
    EXPECT_EQ(record.symbols.size(), 1u);
}

// The stand-in with one character whose days 10-16 December are known but the 12th.
struct HistoryApi {
    standin::NexonApi api{key};
    QString ocid;
    HistoryApi()
    {
        EXPECT_TRUE(api.listen());
        standin::NexonApi::Character character{
            QStringLiteral("단풍사냥꾼"), QStringLiteral("비숍"), 284, QStringLiteral("1000"), {}};
        for (unsigned d = 10; d <= 16; ++d) {
            if (d != 12)
                character.days[QString::fromStdString(rules::dayText(day(d)))] = {283 + (d >= 15), 1000 * d};
        }
        api.setToday(QStringLiteral("2026-12-17"));
        api.add(character);
        ocid = api.ocidOf(character.name);
    }
};

std::vector<Day> daysBack(int count)
{
    std::vector<Day> out;
    for (int i = 1; i <= count; ++i)
        out.push_back(day(17) - days(i));
    return out;
}

TEST(HistoryFetch, OneCallADayAndEachAnswerHandedOver)
{
    HistoryApi stand;
    HistoryFetch fetch(stand.api.base());
    std::map<Day, DayRecord> fetched;
    QObject::connect(&fetch, &HistoryFetch::dayFetched,
                     [&](Day d, const DayRecord &record) { fetched.emplace(d, record); });
    QSignalSpy progressed(&fetch, &HistoryFetch::progressed);
    QSignalSpy sent(&fetch, &HistoryFetch::sent);
    QSignalSpy finished(&fetch, &HistoryFetch::finished);
    fetch.start(QString::fromLatin1(key), stand.ocid, QStringLiteral("단풍사냥꾼"), daysBack(7));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.first().at(0).value<Kind>(), Kind::Ok);
    EXPECT_EQ(stand.api.calls(QStringLiteral("/character/basic")), 7);
    EXPECT_EQ(sent.size(), 7);
    ASSERT_EQ(fetched.size(), 7u);
    EXPECT_EQ(fetched.at(day(16)), DayRecord(DayEnd{284, 16000}));
    EXPECT_EQ(fetched.at(day(14)), DayRecord(DayEnd{283, 14000}));
    EXPECT_EQ(fetched.at(day(12)), DayRecord()) << "a day without data is an answer";
    EXPECT_EQ(progressed.last().at(0).toInt(), 7);
    EXPECT_EQ(progressed.last().at(1).toInt(), 7);
    // Each call asked for its own day.
    QStringList asked;
    for (const standin::Received &request : stand.api.received())
        asked << QUrlQuery(QUrl(QString::fromLatin1(request.target))).queryItemValue(QStringLiteral("date"));
    EXPECT_EQ(asked,
              (QStringList{"2026-12-16", "2026-12-15", "2026-12-14", "2026-12-13", "2026-12-12", "2026-12-11",
                           "2026-12-10"}));
}

TEST(HistoryFetch, AFailureStopsTheFetchAndKeepsWhatCameBefore)
{
    HistoryApi stand;
    HistoryFetch fetch(stand.api.base());
    std::map<Day, DayRecord> fetched;
    // The game goes into maintenance after the second day's answer.
    QObject::connect(&fetch, &HistoryFetch::dayFetched, [&](Day d, const DayRecord &record) {
        fetched.emplace(d, record);
        if (fetched.size() == 2)
            stand.api.failWith(QStringLiteral("OPENAPI00010"));
    });
    QSignalSpy finished(&fetch, &HistoryFetch::finished);
    fetch.start(QString::fromLatin1(key), stand.ocid, QStringLiteral("단풍사냥꾼"), daysBack(7));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.first().at(0).value<Kind>(), Kind::GameMaintenance);
    EXPECT_EQ(finished.first().at(1).toString(), QStringLiteral("OPENAPI00010"));
    EXPECT_EQ(fetched.size(), 2u);
    EXPECT_EQ(stand.api.calls(QStringLiteral("/character/basic")), 3) << "no call after the failed one";
}

TEST(HistoryFetch, TodayIsNeverAskedAndAnUnusableKeySendsNothing)
{
    HistoryApi stand;
    HistoryFetch fetch(stand.api.base());
    QSignalSpy finished(&fetch, &HistoryFetch::finished);
    fetch.start(QString::fromLatin1(key), stand.ocid, QStringLiteral("단풍사냥꾼"), {day(17)});
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.first().at(0).value<Kind>(), Kind::BadRequest) << "the API gives past days only";

    finished.clear();
    fetch.start(QStringLiteral("key with spaces"), stand.ocid, QStringLiteral("단풍사냥꾼"), daysBack(3));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.first().at(0).value<Kind>(), Kind::NoKey);
    EXPECT_EQ(stand.api.calls(QStringLiteral("/character/basic")), 1);
}

} // namespace
