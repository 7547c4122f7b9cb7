#pragma once

#include "app/api_key.h"
#include "app/refresh_clock.h"
#include "data/nexon_api.h"
#include "data/recommendation_service.h"
#include "platform/key_store.h"
#include "ui/api_key_dialog.h"
#include "ui/nickname_dialog.h"
#include "ui/state_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class AppSettings;
} // namespace platform
class QTimer;

// What the personal recommendation's refresh asks of the world, replaceable in tests.
struct ProfileServices {
    // The current time on the refresh clock.
    std::function<TimePoint()> now;
    // The current date and time on the calendar, for the day the API's calls are counted on.
    std::function<CalendarTime()> calendarNow = [] { return CalendarClock::now(); };
    // The recommendation service's endpoint, and a new client for one fetch.
    std::function<std::optional<QUrl>()> endpoint;
    std::function<std::unique_ptr<RecommendationService>()> makeService;
    // The NEXON Open API: a new client for one look-up, where the player's key is kept
    // between runs, and the key from the environment (MAPLE_NEXON_API_KEY), if any.
    std::function<std::unique_ptr<NexonApi>()> makeApi;
    std::function<std::unique_ptr<platform::KeyStore>()> keyStore;
    std::function<std::optional<QString>()> environmentKey;
    // Runs the nickname dialog over the connected nickname.
    std::function<NicknameReply(const QString &current)> askNickname;
    // Runs the typed-Force dialog over the current values (nothing: cancelled).
    std::function<std::optional<TypedForce>(const TypedForce &current)> askForce;
    // Runs the API key dialog.
    std::function<ApiKeyReply(bool hasKey, Texts::KeyPlace place)> askApiKey;
};

// How the last fetch for the connected character went, for the settings menu's status line.
struct FetchOutcome {
    enum class Kind {
        None, // nothing fetched since the nickname or the level changed
        Fetching, // a fetch is running
        Received, // a reply for this character and level
        Mismatch, // a reply about another character or level
        Failed, // see cause and status
    };
    FetchOutcome() = default;
    explicit FetchOutcome(Kind kind, LoadResult::Cause cause = LoadResult::Cause::None, int status = 0)
        : kind(kind)
        , cause(cause)
        , status(status)
    {
    }

    Kind kind = Kind::None;
    LoadResult::Cause cause = LoadResult::Cause::None;
    int status = 0;
    // For a look-up through the NEXON Open API: how it went, and the error it named.
    bool api = false;
    ApiOutcome::Kind apiKind = ApiOutcome::Kind::Ok;
    QString errorName;
};

// The connected character and its personal recommendation: the nickname (asked for in
// the nickname dialog and kept in the settings), and the fetches with their waits,
// published into the state model. With the player's NEXON Open API key the program
// reads the character from the API itself (its level, class, 전투력 and Forces, which
// the model picks a ground from); without one it asks the recommendation service. A generation counter drops
// the outcome of a fetch that an invalidation has overtaken. Main thread only.
class ProfileRefresh : public QObject {
    Q_OBJECT

public:
    // Reads the connected nickname and the typed Forces from `settings`, which keeps
    // them (and the API's identifiers and call count) from then on.
    ProfileRefresh(StateModel &model, platform::AppSettings &settings, ProfileServices services,
                   QObject *parent = nullptr);
    ~ProfileRefresh() override;

    // --- The connected character.
    const QString &nickname() const { return nickname_; }
    // Asks for a nickname in the dialog; a valid one (or a disconnect) is stored and
    // fetched for at once, anything else changes nothing.
    void connectNickname();
    // Whether anything can be fetched: an API key, or a service endpoint.
    bool served() const;
    // Whether fetches go to the NEXON Open API (a key is set).
    bool usesApi() const { return key_->has(); }
    ApiKey &apiKey() { return *key_; }
    // Asks for the API key in its dialog; a new key (or its removal) starts over.
    void enterApiKey();
    // Asks for the typed Forces; saved ones are stored and shown at once.
    void enterForce();
    // The API calls spent today (KST).
    qint64 apiCallsToday() const;

    // --- The refresh cycle.
    // Drops the shown recommendation and any running fetch; the next refresh fetches at
    // once. The API's profile stays (a level-up changes no Force) with its waits.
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
    NexonApi *runningLookup() const { return lookup_; }
    // Whether a fetch of either kind runs.
    bool fetching() const { return running_ || lookup_; }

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
    void fetchFromService(bool manual);
    void fetchFromApi();
    void apiAnswered(const ApiOutcome &outcome, qint64 generation);
    // Drops everything known about the character: the profile, the ocid and the waits.
    void forget();
    bool gatesOpen(bool manual) const;
    qint64 secondsUntil(TimePoint when) const;
    void changeNickname(const QString &nickname);

    StateModel &model_;
    platform::AppSettings &settings_;
    ProfileServices services_;
    QString nickname_;
    TimePoint nextAutomatic_ = distantPast;
    TimePoint nextReload_ = distantPast;
    QPointer<RecommendationService> running_;
    QPointer<NexonApi> lookup_;
    ApiKey *key_ = nullptr;
    // The API's waits, apart from the service's: a level change does not reset them.
    TimePoint apiNextAutomatic_ = distantPast;
    TimePoint apiNextReload_ = distantPast;
    qint64 apiGeneration_ = 0;
    // The profile on show came from a service reply whose level trails the game's.
    bool serviceProfile_ = false;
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

// The nickname the settings connect: the stored one as the dialog would take it (trimmed
// and composed), when it keeps to the nickname rule. One that does not (a hand edit with
// a control character, a direction override, a page of text) connects nothing, and
// standard error says so once.
QString connectedNickname(const platform::AppSettings &settings);
