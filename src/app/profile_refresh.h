#pragma once

#include "app/api_key.h"
#include "app/character_settings.h"
#include "app/character_source.h"
#include "app/fetch_scheduler.h"
#include "app/refresh_clock.h"
#include "data/nexon_api.h"
#include "data/recommendation_service.h"
#include "platform/key_store.h"
#include "ui/state_model.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace platform {
class AppSettings;
} // namespace platform
class ApiSource;
class QTimer;
class ServiceSource;

// What the connected character's refresh asks of the world, replaceable in tests.
struct ProfileServices {
    // The current time on the refresh clock.
    std::function<TimePoint()> now;
    // The current date and time on the calendar, for the day the API's calls are counted on.
    std::function<CalendarTime()> calendarNow = [] { return CalendarClock::now(); };
    // The recommendation service's endpoint, and a new client for one fetch.
    std::function<std::optional<QUrl>()> endpoint;
    std::function<std::unique_ptr<RecommendationService>()> makeService;
    // The "serviceUrl" the player set, when it was refused (nothing when none is set or it is used).
    std::function<std::optional<QString>()> refusedServiceUrl;
    // The NEXON Open API: a new client for one look-up, where the player's key is kept
    // between runs, and the key from the environment (MAPLE_NEXON_API_KEY), if any.
    std::function<std::unique_ptr<NexonApi>()> makeApi;
    std::function<std::unique_ptr<platform::KeyStore>()> keyStore;
    std::function<std::optional<QString>()> environmentKey;
};

// How the last fetch for the connected character went, for the settings menu.
struct NothingFetched { }; // nothing since the character or the level changed
struct ReplyShown { }; // an answer about this character (and level) is on the card
struct ReplyMismatched { }; // a reply about another character or level
using LastFetch = std::variant<NothingFetched, ReplyShown, ReplyMismatched, CharacterFailure>;

// What the settings menu tells of the refresh.
struct ProfileStatus {
    bool served = false; // anything can be fetched: an API key, or a service endpoint
    bool usesApi = false; // fetches go to the NEXON Open API (a key is set)
    bool levelServed = false; // the confirmed level is one personal advice exists for
    bool fetching = false;
    bool reloadAllowed = false; // the player's refresh would fetch now
    LastFetch last;
    // Whole seconds until the player's refresh and the next automatic fetch may fetch.
    qint64 secondsUntilReload = 0;
    qint64 secondsUntilAutomaticFetch = 0;
    // The API's calls today (KST) and the day's quota; automatic look-ups stopped by it.
    qint64 apiCallsToday = 0;
    qint64 dailyQuota = 0;
    bool heldByQuota = false;
    // The player's "serviceUrl", when it was refused.
    std::optional<QString> refusedServiceUrl;
};

// The connected character and its personal advice: the nickname (kept in the settings),
// the player's NEXON Open API key, and the fetches from one of two sources, published
// into the state model. With the key the program reads the character from the API itself
// (its level, class, 전투력 and Forces, which the model picks a ground from); without one
// it asks the recommendation service. The scheduler decides when; this part decides what
// the card shows. Main thread only.
class ProfileRefresh : public QObject {
    Q_OBJECT

public:
    // Reads the connected nickname and the typed Forces from `settings`, which keeps
    // them (and the API's identifiers and call count) from then on.
    ProfileRefresh(StateModel &model, platform::AppSettings &settings, ProfileServices services,
                   QObject *parent = nullptr);
    ~ProfileRefresh() override;

    // --- The connected character, as the menus' dialogs change it.
    const QString &nickname() const { return nickname_; }
    // Stores the nickname ("" disconnects) and starts over at once, whatever the waits,
    // even for the unchanged nickname.
    void setNickname(const QString &nickname);
    const ApiKey &apiKey() const { return *key_; }
    // A new key (or none): everything read with the old one goes, and the look-ups start over.
    void setApiKey(const QString &key);
    void removeApiKey();
    // Stores the typed Forces and shows them at once.
    void keepTypedForce(const TypedForce &force);

    // --- The refresh cycle.
    // The level changed: drops the shown recommendation and, for a service, any running
    // fetch and the waits. The API's profile stays (a level-up changes no Force) with its waits.
    void invalidate();
    // Fetches when the level, the nickname, the waits and the day's quota allow.
    void refreshWhenDue();
    // The player's refresh: the same, with its own shorter wait.
    void reload();

    ProfileStatus status() const;
    const FetchScheduler &scheduler() const { return scheduler_; }

signals:
    // Sent when a fetch has ended (published or dropped).
    void fetchEnded();

private:
    bool served() const;
    bool usesApi() const { return key_->has(); }
    CharacterSource &source() const;
    void refresh(bool manual);
    bool gatesOpen(bool manual) const;
    void startOver();
    // The key came or went: the other source is asked from now on.
    void switchSource();
    void showFetching();
    bool publish(const CharacterRequest &asked, const CharacterOutcome &outcome);
    bool showRecommendation(const CharacterRequest &asked, const CharacterFound &found);
    void showFailure(const CharacterFailure &failure);
    void dropServiceProfile();

    StateModel &model_;
    CharacterSettings settings_;
    ProfileServices services_;
    QString nickname_;
    ApiKey *key_ = nullptr;
    FetchScheduler scheduler_;
    // Declared after the scheduler: they go first, with the clients of fetches still running.
    std::unique_ptr<ServiceSource> service_;
    std::unique_ptr<ApiSource> api_;
    // The source the shown outcome and the waits are of.
    const CharacterSource *inUse_ = nullptr;
    LastFetch last_;
    // The profile on show came from a service reply whose level trails the game's.
    bool serviceProfile_ = false;
    // While a fetch runs past a second, the card's note counts its seconds.
    QTimer *progress_ = nullptr;
    int progressSeconds_ = 0;
};
