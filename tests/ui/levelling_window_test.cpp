// The levelling progress in words and in the window: the card's progress line for each
// state of the pace, experience written as players count it, the days ahead, and the
// window's chart, figures, span buttons, target level and fetch bar over a week of data.

#include "ui/levelling_texts.h"
#include "ui/levelling_window.h"
#include "ui/texts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QFontDatabase>
#include <QLabel>
#include <QLineSeries>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

rules::LevelProgress progress(std::optional<qint64> thousandths, std::optional<double> perHour = {},
                              std::optional<qint64> secondsLeft = {}, std::optional<qint64> disagreeing = {})
{
    rules::LevelProgress out;
    out.level = 283;
    out.thousandths = thousandths;
    out.thousandthsPerHour = perHour;
    if (secondsLeft)
        out.toNextLevel = seconds(*secondsLeft);
    out.disagreeingLevel = disagreeing;
    return out;
}

TEST(ProgressLine, TheShareThePaceAndTheTimeLeft)
{
    struct {
        const char *label;
        rules::LevelProgress progress;
        const char *line;
    } const cases[] = {
        {"before a pace", progress(72'318), "72.318%"},
        {"with a pace", progress(72'318, 1'900, 14 * 3600 + 20 * 60),
         "72.318% · 시간당 1.9% · 다음 레벨까지 약 14시간"},
        {"the share at a level's start", progress(5), "0.005%"},
        {"a slow pace", progress(50'000, 52, 40 * 24 * 3600), "50.000% · 시간당 0.05% · 다음 레벨까지 약 40일"},
        {"nearly there", progress(99'990, 30'000, 59), "99.990% · 시간당 30.0% · 다음 레벨까지 약 1분"},
        {"a table that disagrees", progress(71'325, 1'900, 3600, 283), "71.325%"},
        {"no share", progress(std::nullopt), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Texts::progressLine(c.progress), QString::fromUtf8(c.line));
    }
}

TEST(ProgressLine, KeptAfterAFailureWithItsTimeTheNextGroundsForceAndMaintenance)
{
    EXPECT_EQ(Texts::progressAsOf(progress(72'318, 1'900, 3600), QTime(14, 5)),
              QStringLiteral("72.318% · 시간당 1.9% · 14:05 기준"));
    EXPECT_EQ(Texts::progressAsOf(progress(72'318), QTime(9, 0)), QStringLiteral("72.318% · 09:00 기준"));
    // Shorter wordings for a narrow card, the kept line keeping its time.
    EXPECT_EQ(Texts::progressLines(progress(72'318, 1'900, 14 * 3600), std::nullopt),
              QStringList({QStringLiteral("72.318% · 시간당 1.9% · 다음 레벨까지 약 14시간"),
                           QStringLiteral("72.318% · 시간당 1.9% · 약 14시간"), QStringLiteral("72.318% · 약 14시간"),
                           QStringLiteral("72.318%")}));
    EXPECT_EQ(Texts::progressLines(progress(72'318, 1'900, 3600), QTime(14, 5)),
              QStringList({QStringLiteral("72.318% · 시간당 1.9% · 14:05 기준"), QStringLiteral("72.318% · 14:05 기준"),
                           QStringLiteral("72.318%")}));
    EXPECT_EQ(Texts::progressLines(progress(72'318), std::nullopt), QStringList{QStringLiteral("72.318%")});
    EXPECT_TRUE(Texts::progressLines(progress(std::nullopt), std::nullopt).isEmpty());

    const QStringList measured
        = Texts::nextForMoreForce(QStringLiteral("오디움"), QStringLiteral("성문으로 가는 길 2"), false, 20, 4, true);
    EXPECT_EQ(measured.front(), QStringLiteral("다음: 오디움 성문으로 가는 길 2 · 어센틱포스 +20 · 일퀘 4일"));
    EXPECT_EQ(measured.back(), QStringLiteral("다음 사냥터 · 어센틱포스 +20")) << "the last resort leaves the days out";
    EXPECT_EQ(Texts::nextForMoreForce(QStringLiteral("레헬른"), QStringLiteral("리멘 2"), true, 40, 3, false).at(1),
              QStringLiteral("다음: 리멘 2 · 아케인포스 +40 · 일퀘 약 3일"));
    EXPECT_EQ(Texts::nextForMoreForce(QStringLiteral("레헬른"), QStringLiteral("리멘 2"), true, 900).front(),
              QStringLiteral("다음: 레헬른 리멘 2 · 아케인포스 +900"));
    EXPECT_EQ(Texts::withNotice(Texts::apiOutcome(ApiOutcome::Kind::GameMaintenance, QString(), 400),
                                QStringLiteral("12월 17일(목) 정기점검 안내")),
              QStringLiteral("게임 점검 중 · 12월 17일(목) 정기점검 안내"));
    EXPECT_EQ(Texts::withNotice(Texts::apiOutcome(ApiOutcome::Kind::ApiMaintenance, QString(), 503), QString()),
              QStringLiteral("API 점검 중"));
}

TEST(LevellingTexts, AmountsAndDaysAsPlayersWriteThem)
{
    struct {
        qint64 amount;
        const char *text;
    } const amounts[] = {
        {980, "980"},
        {12'500, "1.25만"},
        {125'000, "12.5만"},
        {456'700'000'000, "4567억"},
        {1'234'000'000'000, "1.23조"},
        {98'700'000'000'000, "98.7조"},
        {100'000'000, "1억"},
    };
    for (const auto &c : amounts)
        EXPECT_EQ(Texts::experienceAmount(c.amount), QString::fromUtf8(c.text)) << c.amount;

    struct {
        qint64 seconds;
        const char *text;
    } const times[] = {
        {10, "약 1분"},           {29 * 60, "약 29분"},  {59 * 60 + 40, "약 1시간"},
        {47 * 3600, "약 47시간"}, {50 * 3600, "약 2일"},
    };
    for (const auto &c : times)
        EXPECT_EQ(Texts::roughly(c.seconds), QString::fromUtf8(c.text)) << c.seconds;

    const QDate today(2026, 12, 17);
    EXPECT_EQ(Texts::levelDay(284, QDate(2026, 12, 24), today), QStringLiteral("Lv.284 예상 12월 24일 (7일 후)"));
    EXPECT_EQ(Texts::levelDay(290, QDate(2027, 2, 3), today), QStringLiteral("Lv.290 예상 2027년 2월 3일 (48일 후)"));
    EXPECT_EQ(Texts::levelDay(284, today, today), QStringLiteral("Lv.284 도달"));
    EXPECT_TRUE(Texts::levelDay(284, std::nullopt, today).startsWith(QStringLiteral("Lv.284 예상: ")));
}

// A week as the program shows it: six past days and today so far, one day without data.
LevellingView week()
{
    LevellingView view;
    view.character = QStringLiteral("단풍사냥꾼");
    view.level = 283;
    view.today = QDate(2026, 12, 17);
    const std::optional<qint64> gains[] = {1'800'000'000'000, 2'400'000'000'000, std::nullopt,   3'100'000'000'000,
                                           2'000'000'000'000, 2'700'000'000'000, 900'000'000'000};
    for (int i = 0; i < 7; ++i)
        view.days.push_back({view.today.addDays(i - 6), gains[i], i == 6});
    view.dailyAverage = 2'400'000'000'000.0;
    view.averagedDays = 5;
    view.nextLevelDay = QDate(2026, 12, 27);
    return view;
}

QBarSet *barsOf(QChart *chart)
{
    for (QAbstractSeries *series : chart->series()) {
        if (auto *bars = qobject_cast<QBarSeries *>(series))
            return bars->barSets().value(0);
    }
    return nullptr;
}

TEST(LevellingWindow, AWeekOfDaysInTheChartAndInWords)
{
    LevellingWindow window;
    window.setView(week());
    QBarSet *bars = barsOf(window.chart());
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->count(), 7);
    EXPECT_DOUBLE_EQ(bars->at(0), 1.8) << "in 조";
    EXPECT_DOUBLE_EQ(bars->at(2), 0) << "a day without data draws no bar";
    EXPECT_DOUBLE_EQ(bars->at(3), 3.1);
    EXPECT_EQ(bars->selectedBars(), QList<int>{6}) << "today stands apart";
    QBarCategoryAxis *days = nullptr;
    for (QAbstractAxis *axis : window.chart()->axes(Qt::Horizontal)) {
        if (auto *categories = qobject_cast<QBarCategoryAxis *>(axis))
            days = categories;
    }
    ASSERT_TRUE(days);
    EXPECT_EQ(days->categories(),
              (QStringList{"12/11", "12/12", "12/13", "12/14", "12/15", "12/16", QStringLiteral("오늘")}));
    bool averageLine = false;
    for (QAbstractSeries *series : window.chart()->series()) {
        if (auto *line = qobject_cast<QLineSeries *>(series))
            averageLine = line->count() == 2 && line->at(0).y() == 2.4 && line->at(1).y() == 2.4;
    }
    EXPECT_TRUE(averageLine);
    EXPECT_EQ(window.averageLabel()->text(), QStringLiteral("하루 평균 2.4조 (지난 5일)"));
    EXPECT_EQ(window.nextLevelLabel()->text(), QStringLiteral("Lv.284 예상 12월 27일 (10일 후)"));
    EXPECT_EQ(window.targetField()->minimum(), 284);
}

TEST(LevellingWindow, SpansTargetsAndTheFetchAreThePlayers)
{
    LevellingWindow window;
    window.setView(week());
    QSignalSpy spans(&window, &LevellingWindow::spanChosen);
    QTest::mouseClick(window.spanButton(30), Qt::LeftButton);
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans.first().at(0).toInt(), 30);
    EXPECT_TRUE(window.spanButton(30)->isChecked());
    EXPECT_FALSE(window.spanButton(7)->isChecked());

    QSignalSpy targets(&window, &LevellingWindow::targetLevelChanged);
    window.targetField()->setValue(290);
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first().at(0).toLongLong(), 290);
    window.setTargetDay(290, QDate(2027, 2, 3));
    EXPECT_EQ(window.targetLabel()->text(), QStringLiteral("Lv.290 예상 2027년 2월 3일 (48일 후)"));

    window.show();
    window.setFetching(12, 30);
    EXPECT_TRUE(window.progressBar()->isVisible());
    EXPECT_EQ(window.progressBar()->value(), 12);
    EXPECT_EQ(window.progressBar()->text(), QStringLiteral("지난 기록 불러오는 중 12/30"));
    window.setFetching(30, 30);
    EXPECT_FALSE(window.progressBar()->isVisible());
    window.setCost(30, 42);
    EXPECT_TRUE(window.costLabel()->text().contains(QStringLiteral("최대 30회")));
    EXPECT_TRUE(window.costLabel()->text().contains(QStringLiteral("오늘 API 42회 사용")));
}

// Draws the window over a week into the build tree (levelling-week.png), for a person to
// look at: the past days' bars in the card's gold, today's paler, the labels in Pretendard.
TEST(LevellingWindow, DrawsAWeek)
{
    for (const char *face : {"/resources/regular.ttf", "/resources/semibold.ttf"})
        QFontDatabase::addApplicationFont(QString::fromUtf8(MAPLE_HUNT_SOURCE_DIR) + QString::fromUtf8(face));
    LevellingWindow window;
    window.setFont(QFont(QStringLiteral("Pretendard")));
    window.setView(week());
    window.setTargetDay(window.targetField()->value(), QDate(2027, 2, 3));
    window.setCost(30, 42);
    window.resize(640, 520);
    window.show();
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(QString::fromUtf8(MAPLE_HUNT_BIN_DIR) + QStringLiteral("/levelling-week.png")));
    int gold = 0;
    int pale = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            gold += pixel == qRgb(0xC9, 0xA6, 0x66);
            pale += pixel == qRgb(0xE6, 0xD3, 0xAE);
        }
    }
    // Five past bars and today's, each tens of pixels wide and high.
    EXPECT_GT(gold, 5 * 20 * 20);
    EXPECT_GT(pale, 20 * 20);
}

} // namespace
