#include "app/levelling_history.h"

#include "app/levelling_progress.h"
#include "app/profile_refresh.h"
#include "data/history_fetch.h"
#include "rules/levelling_history.h"
#include "ui/levelling_texts.h"
#include "ui/levelling_window.h"
#include "ui/state_model.h"
#include "ui/texts.h"

#include <QSpinBox>

#include <set>

namespace {

std::chrono::sys_seconds secondsOf(CalendarTime time)
{
    return std::chrono::floor<std::chrono::seconds>(time);
}

QDate dateOf(rules::Day day)
{
    const std::chrono::year_month_day date(day);
    return QDate(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())));
}

} // namespace

LevellingHistory::LevellingHistory(StateModel &model, ProfileRefresh &profile, LevellingProgress &progress,
                                   std::function<CalendarTime()> now, QObject *parent)
    : QObject(parent)
    , model_(model)
    , profile_(profile)
    , progress_(progress)
    , now_(std::move(now))
{
    // A new reading moves today's bar; another character empties the window.
    QObject::connect(&profile_, &ProfileRefresh::characterRead, this, [this] {
        if (window_ && window_->isVisible())
            showView();
    });
    QObject::connect(&profile_, &ProfileRefresh::startedOver, this, [this] {
        if (fetch_)
            fetch_->cancel();
        if (window_ && window_->isVisible())
            showView();
    });
}

LevellingHistory::~LevellingHistory() = default;

bool LevellingHistory::fetching() const
{
    return fetch_ && fetch_->running();
}

void LevellingHistory::makeWindow()
{
    window_ = std::make_unique<LevellingWindow>();
    window_->resize(window_->sizeHint().expandedTo(QSize(640, 540)));
    QObject::connect(window_.get(), &LevellingWindow::spanChosen, this, [this] {
        showView();
        fetchMissing();
    });
    QObject::connect(window_.get(), &LevellingWindow::targetLevelChanged, this,
                     [this](qint64 level) { showTarget(level); });
}

void LevellingHistory::open()
{
    if (!window_)
        makeWindow();
    window_->setProblem(QString());
    showView();
    window_->show();
    window_->raise();
    window_->activateWindow();
    fetchMissing();
}

void LevellingHistory::fetchMissing()
{
    if (fetching())
        return;
    const QString ocid = profile_.ocid();
    if (ocid.isEmpty() || !model_.rules() || !model_.rules()->experience()) {
        window_->setProblem(Texts::historyNeedsLookUp());
        return;
    }
    LevellingRecord &record = progress_.recordOf(ocid);
    std::set<rules::Day> known;
    for (const auto &[day, end] : record.days)
        known.insert(day);
    std::vector<rules::Day> days = rules::HistoryPlan::daysToAsk(secondsOf(now_()), window_->span(), known);
    if (days.empty())
        return;
    // What the day's quota leaves (before the look-ups' stop) is asked now, the newest
    // days first; the rest waits for another opening.
    const qint64 left = profile_.callsLeftToday(false);
    const bool cut = qint64(days.size()) > left;
    if (cut)
        days.resize(std::size_t(left));
    if (days.empty()) {
        window_->setProblem(Texts::historyHeldByQuota());
        return;
    }
    if (!fetch_) {
        fetch_ = new HistoryFetch(profile_.services().apiBase(), this);
        fetch_->setCallSpacing(profile_.services().callSpacingMs);
        QObject::connect(fetch_, &HistoryFetch::sent, this, [this] {
            ++sent_;
            profile_.countCall();
        });
        QObject::connect(fetch_, &HistoryFetch::dayFetched, this, [this](rules::Day day, const rules::DayRecord &end) {
            progress_.recordOf(fetchingOcid_).days[day] = end;
        });
        QObject::connect(fetch_, &HistoryFetch::progressed, this, [this](int done, int total) {
            if (window_)
                window_->setFetching(done, total);
        });
        QObject::connect(fetch_, &HistoryFetch::finished, this, &LevellingHistory::fetched);
    }
    fetchingOcid_ = ocid;
    sent_ = 0;
    cutByQuota_ = cut;
    fetch_->start(profile_.apiKey().key(), ocid, profile_.nickname(), std::move(days));
}

void LevellingHistory::fetched(ApiOutcome::Kind kind, const QString &errorName)
{
    if (kind != ApiOutcome::Kind::Cancelled)
        progress_.save();
    if (window_) {
        window_->setFetching(0, 0);
        if (kind != ApiOutcome::Kind::Ok && kind != ApiOutcome::Kind::Cancelled)
            window_->setProblem(Texts::historyStopped(Texts::apiOutcome(kind, errorName, 0)));
        else if (kind == ApiOutcome::Kind::Ok && cutByQuota_)
            window_->setProblem(Texts::historyHeldByQuota());
        showView();
    }
    emit fetchEnded();
}

void LevellingHistory::showView()
{
    if (!window_)
        return;
    const rules::ExperienceTable *table = model_.rules() ? model_.rules()->experience() : nullptr;
    const QString ocid = profile_.ocid();
    window_->setCost(int(rules::HistoryPlan::mostCalls), profile_.scheduler().callsToday());
    LevellingView view;
    const rules::Day today = rules::koreanDay(secondsOf(now_()));
    view.today = dateOf(today);
    view.character = profile_.nickname();
    if (!table || ocid.isEmpty()) {
        window_->setView(view);
        return;
    }
    const LevellingRecord &record = progress_.recordOf(ocid);
    if (!record.name.isEmpty())
        view.character = record.name;
    const rules::LevellingSummary summary
        = rules::summarize(*table, record.days, progress_.latestToday(), today, window_->span());
    for (const rules::DayGain &gain : summary.days)
        view.days.push_back({dateOf(gain.day), gain.gained, gain.today});
    view.dailyAverage = summary.dailyAverage;
    view.averagedDays = summary.averagedDays;
    view.level = summary.currentLevel;
    if (summary.currentTotal && summary.currentLevel && summary.dailyAverage) {
        if (const std::optional<rules::Day> day = rules::dayReaching(
                *table, *summary.currentTotal, *summary.currentLevel + 1, *summary.dailyAverage, today))
            view.nextLevelDay = dateOf(*day);
    }
    window_->setView(view);
    showTarget(window_->targetField()->value());
}

void LevellingHistory::showTarget(qint64 level)
{
    const rules::ExperienceTable *table = model_.rules() ? model_.rules()->experience() : nullptr;
    const QString ocid = profile_.ocid();
    if (!window_ || !table || ocid.isEmpty())
        return;
    const rules::Day today = rules::koreanDay(secondsOf(now_()));
    const rules::LevellingSummary summary
        = rules::summarize(*table, progress_.recordOf(ocid).days, progress_.latestToday(), today, window_->span());
    std::optional<QDate> day;
    if (summary.currentTotal && summary.dailyAverage) {
        if (const std::optional<rules::Day> reached
            = rules::dayReaching(*table, *summary.currentTotal, level, *summary.dailyAverage, today))
            day = dateOf(*reached);
    }
    window_->setTargetDay(level, day);
}
