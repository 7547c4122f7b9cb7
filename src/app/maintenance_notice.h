#pragma once

#include "app/refresh_clock.h"
#include "rules/levelling_history.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class NexonCall;

// Today's maintenance notice from the NEXON Open API's /notice, which explains why the
// look-ups fail during a maintenance (OPENAPI00010, 00011): one call when asked, at most
// once in half an hour, since the notice does not change by the minute. Main thread only.
class MaintenanceNotice : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::minutes lookAgainAfter{30};

    explicit MaintenanceNotice(std::function<QUrl()> base, QObject *parent = nullptr);
    ~MaintenanceNotice() override;

    // Asks the API's notices with `key`, unless they were asked less than half an hour
    // before `now`; `sent` follows the call as it goes out (what the day's quota counts).
    void lookUp(const QString &key, TimePoint now, rules::Day today, std::function<void()> sent);
    // The title of today's maintenance notice, empty while none is known.
    const QString &title() const { return title_; }
    // The maintenance is over: the title goes, and the next one is asked afresh.
    void clear();
    bool running() const;

signals:
    // A look-up has ended, with a title or without.
    void answered();

private:
    std::function<QUrl()> base_;
    NexonCall *call_ = nullptr;
    TimePoint last_ = distantPast;
    rules::Day day_{};
    QString title_;
};
