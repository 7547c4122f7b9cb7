#include "app/levelling_progress.h"

#include "app/profile_refresh.h"
#include "platform/system_log.h"
#include "ui/state_model.h"

#include <QDateTime>

namespace {

std::chrono::sys_seconds secondsOf(CalendarTime time)
{
    return std::chrono::floor<std::chrono::seconds>(time);
}

} // namespace

LevellingProgress::LevellingProgress(StateModel &model, LevellingStore store, std::function<CalendarTime()> now,
                                     QObject *parent)
    : QObject(parent)
    , model_(model)
    , store_(std::move(store))
    , now_(std::move(now))
{
}

LevellingProgress::~LevellingProgress() = default;

LevellingRecord &LevellingProgress::recordOf(const QString &ocid)
{
    if (record_.ocid != ocid) {
        record_ = store_.load(ocid);
        // The readings kept from an earlier run carry the pace on.
        pace_.clear();
        for (const rules::ExperienceReading &reading : record_.readings)
            pace_.add(reading);
        emit recordChanged();
    }
    return record_;
}

bool LevellingProgress::save()
{
    if (record_.ocid.isEmpty())
        return false;
    record_.prune(rules::koreanDay(secondsOf(now_())));
    return store_.save(record_);
}

std::optional<rules::DayEnd> LevellingProgress::latestToday() const
{
    if (pace_.empty())
        return std::nullopt;
    const rules::ExperienceReading &latest = pace_.readings().back();
    if (!latest.exp || rules::koreanDay(latest.at) != rules::koreanDay(secondsOf(now_())))
        return std::nullopt;
    return rules::DayEnd{latest.level, *latest.exp};
}

void LevellingProgress::read(const QString &ocid, const CharacterProfile &profile)
{
    if (ocid.isEmpty())
        return;
    LevellingRecord &record = recordOf(ocid);
    const std::chrono::sys_seconds at = secondsOf(now_());
    pace_.add({at, profile.level, profile.exp, profile.expThousandths});
    show(false);
    record.readings.assign(pace_.readings().begin(), pace_.readings().end());

    // One snapshot of the symbols a day, the day's latest; the record written with the
    // reading.
    record.name = profile.name;
    if (!profile.symbols.empty())
        record.symbols[rules::koreanDay(at)] = profile.symbols;
    save();
    emit recordChanged();
    showSymbolGain();
}

void LevellingProgress::lookUpFailed()
{
    if (model_.progress())
        show(true);
}

void LevellingProgress::forget()
{
    pace_.clear();
    record_ = LevellingRecord();
    model_.setProgress(std::nullopt);
    model_.setSymbolGain(std::nullopt);
    emit recordChanged();
}

void LevellingProgress::show(bool kept)
{
    const rules::ExperienceTable *table = model_.rules() ? model_.rules()->experience() : nullptr;
    if (!table) {
        model_.setProgress(std::nullopt);
        return;
    }
    const std::optional<rules::LevelProgress> progress = pace_.progress(*table);
    if (!progress) {
        model_.setProgress(std::nullopt);
        return;
    }
    if (progress->disagreeingLevel && !disagreementsLogged_.contains(*progress->disagreeingLevel)) {
        disagreementsLogged_.insert(*progress->disagreeingLevel);
        const rules::ExperienceReading &newest = pace_.readings().back();
        platform::systemLog(QStringLiteral("The experience table disagrees with the NEXON Open API at level %1 "
                                           "(experience %2, the API's share %3%): the card shows the API's share "
                                           "and no time to the next level")
                                .arg(*progress->disagreeingLevel)
                                .arg(newest.exp.value_or(0))
                                .arg(newest.apiThousandths ? QString::number(*newest.apiThousandths / 1000.0, 'f', 3)
                                                           : QStringLiteral("?")));
    }
    std::optional<QTime> keptFrom;
    if (kept)
        keptFrom = QDateTime::fromSecsSinceEpoch(progress->at.time_since_epoch().count()).time();
    model_.setProgress(ProgressShown{*progress, keptFrom});
}

void LevellingProgress::showSymbolGain()
{
    const rules::Rules *rules = model_.rules();
    if (!rules)
        return;
    std::vector<rules::SymbolSnapshot> snapshots;
    for (const auto &[day, symbols] : record_.symbols)
        snapshots.push_back({day, symbols});
    model_.setSymbolGain(rules::dailySymbolGain(snapshots, rules->arrival().ladders(), rules->arrival().dailyGrowth()));
}

void connectLevelling(ProfileRefresh &profile, LevellingProgress &progress)
{
    QObject::connect(&profile, &ProfileRefresh::characterRead, &progress, &LevellingProgress::read);
    QObject::connect(&profile, &ProfileRefresh::lookUpFailed, &progress, &LevellingProgress::lookUpFailed);
    QObject::connect(&profile, &ProfileRefresh::startedOver, &progress, &LevellingProgress::forget);
}
