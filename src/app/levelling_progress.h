#pragma once

#include "app/levelling_store.h"
#include "app/refresh_clock.h"
#include "data/levelling_record.h"
#include "data/nexon_api.h"
#include "rules/level_pace.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class StateModel;

// The connected character's levelling from what the look-ups read: the card's progress
// line (the level's share, the pace and the time to the next level), one snapshot of the
// symbols a day for the daily symbol gain (the character's own once two days are known,
// else the quests' amounts), and the character's record on disk, which the levelling
// history adds its days to. A look-up costs nothing more: the basic data and the symbols
// are asked anyway. Where the experience table disagrees with the API's share, the card
// keeps the API's share without a pace, and the log names the level once. Main thread only.
class LevellingProgress : public QObject {
    Q_OBJECT

public:
    // now: the calendar, for the readings' times and the day in Korea.
    LevellingProgress(StateModel &model, LevellingStore store, std::function<CalendarTime()> now,
                      QObject *parent = nullptr);
    ~LevellingProgress() override;

    // A look-up read the character `ocid`.
    void read(const QString &ocid, const CharacterProfile &profile);
    // A look-up failed: the figures shown stay, marked with their time.
    void lookUpFailed();
    // Another character, key or source: nothing shown or kept so far is the one now.
    void forget();

    // The record of `ocid`: the one in use, or read from disk (a fresh one when none is
    // kept or the kept one is not to be trusted) and used from now on.
    LevellingRecord &recordOf(const QString &ocid);
    // Writes the record in use; false when it cannot be (the log says why, once).
    bool save();
    // The latest reading of today in Korea, as the history's today.
    std::optional<rules::DayEnd> latestToday() const;

signals:
    // The record in use changed (a snapshot, another character).
    void recordChanged();

private:
    // Shows the pace's progress, marked with its time when kept after a failure.
    void show(bool kept);
    void showSymbolGain();

    StateModel &model_;
    LevellingStore store_;
    std::function<CalendarTime()> now_;
    LevellingRecord record_;
    rules::LevelPace pace_;
    // The levels the log has named as disagreeing with the table, once each.
    QSet<qint64> disagreementsLogged_;
};

class ProfileRefresh;
// What the look-ups read goes to the progress: an answer, a failure, and a start over.
void connectLevelling(ProfileRefresh &profile, LevellingProgress &progress);
