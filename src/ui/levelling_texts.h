#pragma once

#include "rules/level_pace.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

// The words of the levelling progress: the card's progress line and the levelling window.
namespace Texts {

// The card's progress line: the level's share, the pace once there is one and the time to
// the next level at it ("72.318% · 시간당 1.9% · 다음 레벨까지 약 14시간"); only the share
// while there is no pace, or where the table disagrees with the API. Empty without a share.
QString progressLine(const rules::LevelProgress &progress);
// The last progress line kept after a failed look-up, marked with the time it is of:
// "72.318% · 시간당 1.9% · 14:05 기준" (the time to the next level dropped: it has moved on).
QString progressAsOf(const rules::LevelProgress &progress, QTime at);
// The wordings of the progress line, longest first, for the card to take the first that
// fits: the whole line, without "다음 레벨까지", without the pace, the share alone (the
// kept line keeps its time to the last).
QStringList progressLines(const rules::LevelProgress &progress, std::optional<QTime> keptFrom);
// A share in thousandths of a percent: "72.318%".
QString levelShare(qint64 thousandths);
// A pace in thousandths of a percent an hour: "시간당 1.9%" ("시간당 0.05%" below 0.1 %).
QString pacePerHour(double thousandthsPerHour);
// A time ahead, roughly: "약 40분", "약 14시간", "약 3일".
QString roughly(qint64 seconds);

// Experience the way players count it, to three figures: "1.23조", "4567억", "12.5만", "980".
QString experienceAmount(qint64 amount);

// The levelling window.
QString levellingTitle(); // "레벨업 기록"
QString levellingMenuTitle(); // "레벨업 기록…"
QString spanTitle(int days); // "7일"
QString todayLabel(); // "오늘"
// "하루 평균 1.23조 (지난 6일)", or why there is none yet.
QString dailyAverage(std::optional<double> average, int days);
// When a level falls at the daily average: "Lv.284 예상 12월 24일 (7일 후)", "Lv.284 도달",
// or that the pace is not known yet.
QString levelDay(qint64 level, std::optional<QDate> day, QDate today);
QString targetLevelTitle(); // "목표 레벨"
// While the past days are fetched: "지난 기록 불러오는 중 12/30".
QString historyFetching(int done, int total);
// What the history costs in API calls, with the calls spent today.
QString historyCost(int mostCalls, qint64 callsToday);
// Why the past days are not all there: no look-up has found the character yet; the day's
// quota leaves no room (they come on another opening); the fetch stopped at a failure.
QString historyNeedsLookUp();
QString historyHeldByQuota();
QString historyStopped(const QString &outcome);
// The chart's value axis: the unit its numbers are in ("억", "조").
QString experienceAxis(const QString &unit);

} // namespace Texts
