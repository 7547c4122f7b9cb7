#pragma once

#include "data/nexon_api.h"
#include "rules/levelling_history.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

class NexonCall;
class QTimer;

// Fetches the days a character's levelling history lacks: one dated basic call a day
// (GET /character/basic?ocid=…&date=YYYY-MM-DD), one after the other and at least
// NexonApi::callSpacingMs apart, within the development key's five a second. Each day's
// answer is handed over as it comes (a day without data too, which is never asked again);
// the fetch stops at the first failure, keeping what it had, since the next days would
// fail alike (maintenance, the quota, no connection) or cost calls for nothing.
class HistoryFetch : public QObject {
    Q_OBJECT

public:
    explicit HistoryFetch(QUrl base, QObject *parent = nullptr);
    ~HistoryFetch() override;

    // Asks for `days` (as HistoryPlan::daysToAsk gives them) of the character `ocid`, whose
    // current name is `name`. A fetch already running is cancelled first.
    void start(const QString &key, const QString &ocid, const QString &name, std::vector<rules::Day> days);
    void cancel();
    bool running() const { return running_; }
    // Another spacing between the calls (milliseconds, at least 0), for tests.
    void setCallSpacing(int ms) { spacingMs_ = ms < 0 ? 0 : ms; }

signals:
    void sent();
    // A day's answer: its day end, or nothing for a day without data.
    void dayFetched(rules::Day day, const rules::DayRecord &record);
    void progressed(int done, int total);
    // Ok when every day came; else why the fetch stopped (`errorName` as the API named it).
    void finished(ApiOutcome::Kind kind, const QString &errorName);

private:
    void next();
    void answered(const QByteArray &body, ApiOutcome::Kind kind, const QString &errorName);
    void stop(ApiOutcome::Kind kind, const QString &errorName);

    NexonCall *call_;
    QTimer *spacing_;
    QString key_;
    QString ocid_;
    QString name_;
    std::vector<rules::Day> days_;
    std::size_t done_ = 0;
    int spacingMs_ = NexonApi::callSpacingMs;
    bool running_ = false;
};
