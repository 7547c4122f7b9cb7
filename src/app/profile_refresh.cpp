#include "app/profile_refresh.h"

#include "app/api_call_count.h"
#include "data/nickname_rule.h"
#include "data/recommendation_service.h"
#include "data/reply.h"
#include "platform/app_settings.h"
#include "platform/system_log.h"
#include "ui/state_model.h"
#include "ui/texts.h"

#include <QTimer>

#include <chrono>

using platform::AppSettings;
namespace Setting = platform::Setting;

namespace {

// How long the player waits between two asked-for fetches after a reply.
constexpr std::chrono::seconds reloadPause{30};
// How long every fetch waits after a failed one.
constexpr std::chrono::seconds failurePause{60};
// The NEXON Open API's data trails the game by about 15 minutes: fetching more often
// would spend the player's quota for nothing.
constexpr std::chrono::seconds apiRefreshPause{15 * 60};
// The player's refresh of the API data, at most once a minute.
constexpr std::chrono::seconds apiReloadPause{60};
// After a failure: again in a minute, after a spent quota or a refused key much later.
constexpr std::chrono::seconds apiFailurePause{60};
constexpr std::chrono::seconds apiQuotaPause{60 * 60};
constexpr std::chrono::seconds apiRefusedPause{15 * 60};

TypedForce storedTypedForce(const AppSettings &settings)
{
    return TypedForce{settings.stored<Setting::ArcaneForce>(), settings.stored<Setting::AuthenticForce>()};
}

// Keeps a typed Force, or removes it for none.
template <typename Force> void keepForce(AppSettings &settings, const std::optional<qint64> &value)
{
    if (value)
        settings.set<Force>(*value);
    else
        settings.remove<Force>();
}

// A fetch that runs longer than this shows its progress on the card, step by step.
constexpr std::chrono::milliseconds progressStep{1000};

} // namespace

std::optional<QString> chosenNickname(const NicknameReply &reply)
{
    switch (reply.answer) {
    case NicknameAnswer::Connect: {
        const QString entry = NicknameRule::entry(reply.text);
        if (!NicknameRule::valid(entry))
            return std::nullopt;
        return entry;
    }
    case NicknameAnswer::Disconnect:
        return QString();
    case NicknameAnswer::Cancel:
        break;
    }
    return std::nullopt;
}

QString connectedNickname(const AppSettings &settings)
{
    const QString stored = settings.get<Setting::Nickname>();
    QString entry = NicknameRule::entry(stored);
    if (entry.isEmpty() || NicknameRule::valid(entry))
        return entry;
    platform::systemLog(QStringLiteral("the setting %1 in %2 holds %3, which is no character nickname (2 to 12 "
                                       "Hangul syllables, letters or digits); no character is connected")
                            .arg(Setting::Nickname::key, settings.fileName(), AppSettings::quoted(stored)));
    return {};
}

ProfileRefresh::ProfileRefresh(StateModel &model, AppSettings &settings, ProfileServices services, QObject *parent)
    : QObject(parent)
    , model_(model)
    , settings_(settings)
    , services_(std::move(services))
    , nickname_(connectedNickname(settings_))
    , progress_(new QTimer(this))
{
    key_ = new ApiKey(services_.keyStore ? services_.keyStore() : nullptr,
                      services_.environmentKey ? services_.environmentKey() : std::nullopt, this);
    // A key read from the Secret Service after start-up starts the look-ups.
    QObject::connect(key_, &ApiKey::changed, this, [this] { refreshWhenDue(); });
    key_->load();
    model_.setTypedForce(storedTypedForce(settings_));
    progress_->setInterval(progressStep);
    QObject::connect(progress_, &QTimer::timeout, this, [this] {
        if (!fetching()) {
            progress_->stop();
            return;
        }
        ++progressSeconds_;
        model_.setNote(FetchNote{FetchNote::Kind::Fetching, progressSeconds_});
    });
}

ProfileRefresh::~ProfileRefresh() = default;

RecommendationService *ProfileRefresh::runningFetch() const
{
    return running_;
}

bool ProfileRefresh::served() const
{
    return usesApi() || (services_.endpoint && services_.endpoint().has_value());
}

qint64 ProfileRefresh::apiCallsToday() const
{
    return ApiCallCount::today(settings_, services_.calendarNow());
}

void ProfileRefresh::enterForce()
{
    if (!services_.askForce)
        return;
    const std::optional<TypedForce> entered = services_.askForce(model_.typedForce());
    if (!entered)
        return;
    keepForce<Setting::ArcaneForce>(settings_, entered->arcane);
    keepForce<Setting::AuthenticForce>(settings_, entered->authentic);
    settings_.sync();
    model_.setTypedForce(*entered);
}

void ProfileRefresh::enterApiKey()
{
    if (!services_.askApiKey)
        return;
    const ApiKeyReply reply = services_.askApiKey(key_->has(), key_->place());
    switch (reply.answer) {
    case ApiKeyAnswer::Cancel:
        return;
    case ApiKeyAnswer::Save:
        if (reply.key.isEmpty())
            return;
        forget();
        key_->set(reply.key);
        break;
    case ApiKeyAnswer::Remove:
        forget();
        key_->clear();
        break;
    }
    refreshWhenDue();
}

void ProfileRefresh::forget()
{
    ++apiGeneration_;
    if (lookup_) {
        lookup_->cancel();
        lookup_ = nullptr;
    }
    model_.setProfile(std::nullopt);
    serviceProfile_ = false;
    settings_.remove<Setting::NexonOcid>();
    settings_.remove<Setting::NexonOcidName>();
    apiNextAutomatic_ = distantPast;
    apiNextReload_ = distantPast;
    invalidate();
}

void ProfileRefresh::connectNickname()
{
    if (!services_.askNickname)
        return;
    if (const std::optional<QString> chosen = chosenNickname(services_.askNickname(nickname_)))
        changeNickname(*chosen);
}

void ProfileRefresh::changeNickname(const QString &nickname)
{
    // Even the unchanged nickname starts over: the shown recommendation goes and a fetch
    // starts at once, whatever the waits.
    nickname_ = nickname;
    settings_.set<Setting::Nickname>(nickname_);
    forget();
    refreshWhenDue();
}

void ProfileRefresh::invalidate()
{
    ++generation_;
    if (running_) {
        // The cancelled fetch still reports once; its outcome meets the new generation and is dropped.
        running_->cancel();
        running_ = nullptr;
    }
    model_.setPersonal(std::nullopt);
    // The Force the service gave holds for one kind of Force only: it goes with the level.
    if (serviceProfile_) {
        model_.setProfile(std::nullopt);
        serviceProfile_ = false;
    }
    nextAutomatic_ = distantPast;
    nextReload_ = distantPast;
    // A look-up in the API runs on: what it reads holds for any level.
    if (lookup_)
        return;
    progress_->stop();
    model_.setNote(FetchNote{});
    if (!last_.api)
        last_ = FetchOutcome{};
}

void ProfileRefresh::refreshWhenDue()
{
    refresh(false);
}

void ProfileRefresh::reload()
{
    refresh(true);
}

bool ProfileRefresh::levelServed() const
{
    return isPersonalLevel(model_.level());
}

bool ProfileRefresh::gatesOpen(bool manual) const
{
    if (!served() || !levelServed() || nickname_.isEmpty() || fetching())
        return false;
    if (usesApi())
        return services_.now() >= (manual ? apiNextReload_ : apiNextAutomatic_);
    return services_.now() >= (manual ? nextReload_ : nextAutomatic_);
}

bool ProfileRefresh::reloadAllowed() const
{
    return gatesOpen(true);
}

qint64 ProfileRefresh::secondsUntil(TimePoint when) const
{
    const TimePoint now = services_.now();
    if (when <= now)
        return 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    return (left + 999) / 1000;
}

qint64 ProfileRefresh::secondsUntilReload() const
{
    return secondsUntil(usesApi() ? apiNextReload_ : nextReload_);
}

qint64 ProfileRefresh::secondsUntilAutomaticFetch() const
{
    return secondsUntil(usesApi() ? apiNextAutomatic_ : nextAutomatic_);
}

FetchOutcome ProfileRefresh::outcome() const
{
    if (fetching()) {
        FetchOutcome running{FetchOutcome::Kind::Fetching};
        running.api = bool(lookup_);
        return running;
    }
    return last_;
}

void ProfileRefresh::refresh(bool manual)
{
    if (!gatesOpen(manual))
        return;
    if (usesApi())
        fetchFromApi();
    else
        fetchFromService(manual);
}

void ProfileRefresh::fetchFromApi()
{
    const qint64 generation = apiGeneration_;
    model_.setNote(FetchNote{FetchNote::Kind::Fetching});
    std::unique_ptr<NexonApi> made = services_.makeApi ? services_.makeApi() : nullptr;
    if (!made)
        made = std::make_unique<NexonApi>(NexonApi::processBase());
    NexonApi *api = made.release();
    api->setParent(this);
    QObject::connect(api, &NexonApi::callSent, this, [this] { ApiCallCount::add(settings_, services_.calendarNow()); });
    QObject::connect(
        api, &NexonApi::finished, this,
        [this, api, generation](const ApiOutcome &outcome) {
            api->deleteLater();
            apiAnswered(outcome, generation);
        },
        Qt::SingleShotConnection);
    lookup_ = api;
    progressSeconds_ = 0;
    progress_->start();
    // The ocid is kept for the nickname it was looked up for.
    QString ocid;
    if (settings_.get<Setting::NexonOcidName>() == nickname_)
        ocid = settings_.get<Setting::NexonOcid>();
    api->load(key_->key(), nickname_, ocid);
}

void ProfileRefresh::apiAnswered(const ApiOutcome &outcome, qint64 generation)
{
    if (generation != apiGeneration_) {
        emit fetchEnded();
        return;
    }
    lookup_ = nullptr;
    progress_->stop();
    const TimePoint now = services_.now();
    using Kind = ApiOutcome::Kind;
    if (!outcome.ocid.isEmpty()) {
        settings_.set<Setting::NexonOcid>(outcome.ocid);
        settings_.set<Setting::NexonOcidName>(nickname_);
    } else if (outcome.kind == Kind::NoCharacter || outcome.kind == Kind::OtherCharacter) {
        settings_.remove<Setting::NexonOcid>();
        settings_.remove<Setting::NexonOcidName>();
    }
    FetchOutcome result{outcome.ok() ? FetchOutcome::Kind::Received : FetchOutcome::Kind::Failed};
    result.api = true;
    result.apiKind = outcome.kind;
    result.errorName = outcome.errorName;
    result.status = outcome.status;
    last_ = result;
    if (outcome.ok() && outcome.profile) {
        apiNextAutomatic_ = now + apiRefreshPause;
        apiNextReload_ = now + apiReloadPause;
        // The API's level may trail the game's; its Forces stand for the level on screen.
        model_.setProfile(outcome.profile);
        model_.setNote(FetchNote{});
    } else {
        std::chrono::seconds pause = apiFailurePause;
        if (outcome.kind == Kind::QuotaSpent)
            pause = apiQuotaPause;
        else if (outcome.kind == Kind::BadKey || outcome.kind == Kind::NoCharacter
                 || outcome.kind == Kind::OtherCharacter || outcome.kind == Kind::Forbidden)
            pause = apiRefusedPause;
        apiNextAutomatic_ = now + pause;
        apiNextReload_ = now + std::min(pause, apiReloadPause);
        // What was read before stays: the Force it gave is still the character's. A
        // character that does not exist, a name the API gives another character, or a key
        // that is refused leaves nothing.
        const bool otherCharacter = outcome.kind == Kind::OtherCharacter;
        if (outcome.kind == Kind::NoCharacter || outcome.kind == Kind::BadKey || otherCharacter)
            model_.setProfile(std::nullopt);
        model_.setNote(FetchNote{otherCharacter ? FetchNote::Kind::OtherCharacter : FetchNote::Kind::Failed});
    }
    emit fetchEnded();
}

void ProfileRefresh::fetchFromService(bool manual)
{
    const qint64 level = model_.level();

    const QString name = nickname_;
    const qint64 generation = generation_;

    // The recommendation on show stays until the outcome replaces it.
    model_.setNote(FetchNote{FetchNote::Kind::Fetching});

    std::unique_ptr<RecommendationService> made = services_.makeService ? services_.makeService() : nullptr;
    if (!made)
        made = std::make_unique<RecommendationService>();
    // Owned here: it goes with this object, or after reporting.
    RecommendationService *service = made.release();
    service->setParent(this);

    // This object is the context of the connection: once it is gone, nothing runs.
    QObject::connect(
        service, &RecommendationService::finished, this,
        [this, service, name, level, generation](const LoadResult &result) {
            service->deleteLater();
            const bool current = generation_ == generation;
            const TimePoint now = services_.now();
            if (result.ok() && result.reply) {
                if (current && model_.level() == level) {
                    nextAutomatic_ = now + std::chrono::seconds(result.ttl);
                    nextReload_ = now + reloadPause;
                    if (serviceProfile_) {
                        model_.setProfile(std::nullopt);
                        serviceProfile_ = false;
                    }
                    if (result.reply->matches(name, level)) {
                        last_ = FetchOutcome{FetchOutcome::Kind::Received};
                        model_.setPersonal(*result.reply);
                        model_.setNote(FetchNote{});
                    } else if (result.reply->trails(name, level)) {
                        // The service's level trails the game's: its Force still picks the
                        // ground for the level on screen.
                        last_ = FetchOutcome{FetchOutcome::Kind::Mismatch};
                        model_.setPersonal(std::nullopt);
                        CharacterProfile profile;
                        profile.name = result.reply->name;
                        profile.job = result.reply->job;
                        profile.level = result.reply->level;
                        profile.power = result.reply->power;
                        (level < 260 ? profile.arcane : profile.authentic) = result.reply->force;
                        model_.setProfile(profile);
                        serviceProfile_ = true;
                        model_.setNote(FetchNote{});
                    } else {
                        last_ = FetchOutcome{FetchOutcome::Kind::Mismatch};
                        model_.setPersonal(std::nullopt);
                        model_.setNote(FetchNote{FetchNote::Kind::LevelMismatch});
                    }
                }
            } else if (current) {
                last_ = FetchOutcome{FetchOutcome::Kind::Failed, result.cause, result.status};
                model_.setPersonal(std::nullopt);
                model_.setNote(FetchNote{FetchNote::Kind::Failed});
                nextAutomatic_ = now + failurePause;
                nextReload_ = nextAutomatic_;
            }
            // After an invalidation running_ may already hold a newer fetch; it stays.
            if (current) {
                running_ = nullptr;
                progress_->stop();
            }
            emit fetchEnded();
        },
        Qt::SingleShotConnection);

    running_ = service;
    progressSeconds_ = 0;
    progress_->start();
    service->load(name, manual);
}
