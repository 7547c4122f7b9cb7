#pragma once

#include "controller_services.h"
#include "recommendation_service.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class StateModel;

// How the last fetch for the connected character went, for the settings menu's status line.
struct FetchOutcome {
    enum class Kind {
        None, // nothing fetched since the nickname or the level changed
        Fetching, // a fetch is running
        Received, // a reply for this character and level
        Mismatch, // a reply about another character or level
        Failed, // see cause and status
    };
    Kind kind = Kind::None;
    LoadResult::Cause cause = LoadResult::Cause::None;
    int status = 0;
};

// The connected character and its personal recommendation: the nickname (asked for in
// the nickname dialog and kept in the settings), and the fetches from the recommendation
// service with their waits, published into the state model. A generation counter drops
// the outcome of a fetch that an invalidation has overtaken. Main thread only.
class ProfileRefresh : public QObject {
    Q_OBJECT

public:
    // Reads the connected nickname from the settings.
    ProfileRefresh(StateModel &model, ControllerServices services, QObject *parent = nullptr);
    ~ProfileRefresh() override;

    // --- The connected character.
    const QString &nickname() const { return nickname_; }
    // Asks for a nickname in the dialog; a valid one (or a disconnect) is stored and
    // fetched for at once, anything else changes nothing.
    void connectNickname();
    // Whether the service has an endpoint at all (else nothing is ever fetched).
    bool served() const;

    // --- The refresh cycle.
    // Drops the shown recommendation and any running fetch; the next refresh fetches at once.
    void invalidate();
    // Fetches when the level, the nickname and the wait since the last fetch allow.
    void refreshWhenDue();
    // The player's refresh: the same, with its own shorter wait.
    void reload();

    // The earliest times of the next automatic and the next asked-for fetch, the
    // generation of the fetches and the running fetch (none while idle).
    TimePoint nextAutomaticFetch() const { return nextAutomatic_; }
    TimePoint nextReload() const { return nextReload_; }
    qint64 generation() const { return generation_; }
    RecommendationService *runningFetch() const;

    // How the last fetch went (Fetching while one runs).
    FetchOutcome outcome() const;
    // Whether the player's refresh would fetch now: the level, the nickname, no running
    // fetch and its wait all allow it.
    bool reloadAllowed() const;
    // Whole seconds (rounded up) until the player's refresh and the next automatic
    // fetch may fetch, 0 when they may now.
    qint64 secondsUntilReload() const;
    qint64 secondsUntilAutomaticFetch() const;
    // Whether the confirmed level is one personal recommendations exist for.
    bool levelServed() const;

signals:
    // Sent when a fetch has ended (published or dropped).
    void fetchEnded();

private:
    void refresh(bool manual);
    bool gatesOpen(bool manual) const;
    qint64 secondsUntil(TimePoint when) const;
    void changeNickname(const QString &nickname);

    StateModel &model_;
    ControllerServices services_;
    QString nickname_;
    TimePoint nextAutomatic_ = distantPast;
    TimePoint nextReload_ = distantPast;
    QPointer<RecommendationService> running_;
    qint64 generation_ = 0;
    FetchOutcome last_;
    // While a fetch runs past a second, the card's note counts its seconds.
    QTimer *progress_ = nullptr;
    int progressSeconds_ = 0;
};

// The nickname a dialog's answer connects: the field's text trimmed and composed when it
// is 2 to 12 Hangul syllables, ASCII letters or digits; "" for a disconnect; nothing when
// the answer changes nothing.
std::optional<QString> chosenNickname(const NicknameReply &reply);
