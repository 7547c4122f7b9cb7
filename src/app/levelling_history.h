#pragma once

#include "app/refresh_clock.h"
#include "data/nexon_api.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class HistoryFetch;
class LevellingProgress;
class LevellingWindow;
class ProfileRefresh;
class StateModel;

// The "레벨업 기록" window of the connected character: the days its record lacks are asked
// from the API's dated data when the window is opened (one call a past day, the newest
// first, at most HistoryPlan::mostCalls; a day once known, or known to have no data, is
// never asked again), kept in the character's record on disk, and charted with the
// day's latest reading as today. The calls count on the day's quota and stop where the
// look-ups stop (nine tenths of it); what does not fit waits for the next opening. Main
// thread only.
class LevellingHistory : public QObject {
    Q_OBJECT

public:
    // now: the calendar, for the day in Korea and the days whose data is out.
    LevellingHistory(StateModel &model, ProfileRefresh &profile, LevellingProgress &progress,
                     std::function<CalendarTime()> now, QObject *parent = nullptr);
    ~LevellingHistory() override;

    // Shows the window (made on first use) and asks for the days it lacks.
    void open();
    LevellingWindow *window() const { return window_.get(); }
    bool fetching() const;
    // Calls the last fetch sent.
    int callsSent() const { return sent_; }

signals:
    // A fetch of past days ended (all there, stopped by a failure, or cut by the quota).
    void fetchEnded();

private:
    void makeWindow();
    // Asks for the missing days of the span shown, as many as the day's quota lets.
    void fetchMissing();
    void fetched(ApiOutcome::Kind kind, const QString &errorName);
    // The window's figures from the record and today's latest reading.
    void showView();
    void showTarget(qint64 level);

    StateModel &model_;
    ProfileRefresh &profile_;
    LevellingProgress &progress_;
    std::function<CalendarTime()> now_;
    std::unique_ptr<LevellingWindow> window_;
    HistoryFetch *fetch_ = nullptr;
    QString fetchingOcid_;
    int sent_ = 0;
    // The quota let only the newest of the days missing be asked.
    bool cutByQuota_ = false;
};
