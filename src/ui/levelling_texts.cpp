/*
 * Turns levelling figures into the Korean wording the player reads; the functions keep no state
 * and work from their arguments alone. Shares and paces come in thousandths of a percent and are
 * formatted by levelShare and pacePerHour, whose results the progress functions join with the time
 * left. Experience totals go through experienceAmount, which picks a unit and leaves the rounding
 * to figures or llround. A missing optional leads to shorter wording, an explanation or an empty
 * result.
 */
#include "ui/levelling_texts.h"

#include <cmath>

namespace Texts {

namespace {

// 조, 억 and 만: four more digits each.
struct Unit {
    double size;
    const char16_t *name;
};
// Largest first, because experienceAmount stops at the first unit the amount reaches.
constexpr Unit units[] = {{1e12, u"조"}, {1e8, u"억"}, {1e4, u"만"}};

// Three significant figures, without trailing zeros: 1.23, 12.3, 123, 4567.
QString figures(double value)
{
    // The size decides how many decimals remain: 1.234 keeps two, 12.34 one and 123.4 none.
    const int decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
    QString text = QString::number(value, 'f', decimals);
    // Only zeros after a decimal point may go; without this check 120 would shrink to 12.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

} // namespace

QString levelShare(qint64 thousandths)
{
    // The remainder is padded to three digits, so 72018 gives 72.018% and not 72.18%.
    return QStringLiteral("%1.%2%").arg(thousandths / 1000).arg(thousandths % 1000, 3, 10, QLatin1Char('0'));
}

QString pacePerHour(double thousandthsPerHour)
{
    const double percent = thousandthsPerHour / 1000.0;
    // The limits sit where rounding still leaves a digit to show: 0.095 rounds to 0.1 at one
    // decimal and 0.005 to 0.01 at two, so no pace is printed as zero.
    if (percent >= 0.095)
        return QStringLiteral("시간당 %1%").arg(QString::number(percent, 'f', 1));
    if (percent >= 0.005)
        return QStringLiteral("시간당 %1%").arg(QString::number(percent, 'f', 2));
    return QStringLiteral("시간당 0.01% 미만");
}

QString roughly(qint64 seconds)
{
    // Rounds to the nearest minute, but to no less than one. Each larger unit is rounded from the
    // one before: 5400 seconds are 90 minutes, which become 2 hours.
    const qint64 minutes = std::max<qint64>(1, (seconds + 30) / 60);
    if (minutes < 60)
        return QStringLiteral("약 %1분").arg(minutes);
    const qint64 hours = (minutes + 30) / 60;
    if (hours < 48)
        return QStringLiteral("약 %1시간").arg(hours);
    // Hours run up to 47, so days start at 2: 60 hours give (60 + 12) / 24 = 3.
    return QStringLiteral("약 %1일").arg((hours + 12) / 24);
}

QString progressLine(const rules::LevelProgress &progress)
{
    if (!progress.thousandths)
        return QString();
    QString line = levelShare(*progress.thousandths);
    if (progress.disagreeingLevel || !progress.thousandthsPerHour)
        return line;
    line += QStringLiteral(" · ") + pacePerHour(*progress.thousandthsPerHour);
    if (progress.toNextLevel)
        line += QStringLiteral(" · 다음 레벨까지 ") + roughly(progress.toNextLevel->count());
    return line;
}

QString progressAsOf(const rules::LevelProgress &progress, QTime at)
{
    if (!progress.thousandths)
        return QString();
    QString line = levelShare(*progress.thousandths);
    if (!progress.disagreeingLevel && progress.thousandthsPerHour)
        line += QStringLiteral(" · ") + pacePerHour(*progress.thousandthsPerHour);
    return line + QStringLiteral(" · %1 기준").arg(at.toString(QStringLiteral("HH:mm")));
}

QStringList progressLines(const rules::LevelProgress &progress, std::optional<QTime> keptFrom)
{
    if (!progress.thousandths)
        return {};
    const QString share = levelShare(*progress.thousandths);
    const bool paced = !progress.disagreeingLevel && progress.thousandthsPerHour;
    if (keptFrom) {
        const QString time = QStringLiteral(" · %1 기준").arg(keptFrom->toString(QStringLiteral("HH:mm")));
        QStringList out{progressAsOf(progress, *keptFrom)};
        // Without a pace progressAsOf has already given the share with its time, so adding it here
        // would repeat the line.
        if (paced)
            out << share + time;
        return out << share;
    }
    QStringList out{progressLine(progress)};
    if (paced && progress.toNextLevel) {
        const QString left = roughly(progress.toNextLevel->count());
        out << share + QStringLiteral(" · ") + pacePerHour(*progress.thousandthsPerHour) + QStringLiteral(" · ") + left
            << share + QStringLiteral(" · ") + left;
    }
    // Likewise, without a pace progressLine is already the bare share.
    if (paced)
        out << share;
    return out;
}

QString experienceAmount(qint64 amount)
{
    for (const Unit &unit : units) {
        // Amounts below 10000, negative ones included, reach no unit and are printed whole.
        if (double(amount) >= unit.size) {
            const double value = double(amount) / unit.size;
            // Past three figures the unit's own digits show in full: "4567억".
            return (value >= 1000 ? QString::number(std::llround(value)) : figures(value))
                + QString::fromUtf16(unit.name);
        }
    }
    return QString::number(amount);
}

QString levellingTitle()
{
    return QStringLiteral("레벨업 기록");
}

QString levellingMenuTitle()
{
    return QStringLiteral("레벨업 기록…");
}

QString spanTitle(int days)
{
    return QStringLiteral("%1일").arg(days);
}

QString todayLabel()
{
    return QStringLiteral("오늘");
}

QString dailyAverage(std::optional<double> average, int days)
{
    if (!average)
        return QStringLiteral("하루 평균: 지난 날의 기록이 아직 없습니다");
    return QStringLiteral("하루 평균 %1 (지난 %2일)").arg(experienceAmount(std::llround(*average))).arg(days);
}

QString levelDay(qint64 level, std::optional<QDate> day, QDate today)
{
    if (!day)
        return QStringLiteral("Lv.%1 예상: 하루 평균이 있어야 알 수 있습니다").arg(level);
    const qint64 ahead = today.daysTo(*day);
    // A day that is today or already past counts as reached, so no date is shown.
    if (ahead <= 0)
        return QStringLiteral("Lv.%1 도달").arg(level);
    // The year appears only when it differs from today's, as for a January day seen in December.
    const QString date = day->year() == today.year()
        ? QStringLiteral("%1월 %2일").arg(day->month()).arg(day->day())
        : QStringLiteral("%1년 %2월 %3일").arg(day->year()).arg(day->month()).arg(day->day());
    return QStringLiteral("Lv.%1 예상 %2 (%3일 후)").arg(level).arg(date).arg(ahead);
}

QString targetLevelTitle()
{
    return QStringLiteral("목표 레벨");
}

QString historyFetching(int done, int total)
{
    return QStringLiteral("지난 기록 불러오는 중 %1/%2").arg(done).arg(total);
}

QString historyCost(int mostCalls, qint64 callsToday)
{
    return QStringLiteral("지난 날마다 API 1회: 처음 열 때 최대 %1회, 그 뒤 하루 1회 · 오늘 API %2회 사용")
        .arg(mostCalls)
        .arg(callsToday);
}

QString historyNeedsLookUp()
{
    return QStringLiteral("캐릭터를 API에서 한 번 조회한 뒤에 지난 기록을 불러옵니다");
}

QString historyHeldByQuota()
{
    return QStringLiteral("오늘 API 한도에 가까워 나머지 지난 기록은 다음에 불러옵니다");
}

QString historyStopped(const QString &outcome)
{
    return QStringLiteral("지난 기록을 다 불러오지 못했습니다 · %1 · 다시 열면 이어서 불러옵니다").arg(outcome);
}

QString experienceAxis(const QString &unit)
{
    return QStringLiteral("하루 경험치 (%1)").arg(unit);
}

} // namespace Texts
