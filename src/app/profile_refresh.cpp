#include "app/profile_refresh.h"

#include "app/api_source.h"
#include "app/service_source.h"
#include "data/reply.h"
#include "ui/state_model.h"

#include <QTimer>

#include <chrono>

using platform::AppSettings;

namespace {

// A fetch that runs longer than this shows its progress on the card, step by step.
constexpr std::chrono::milliseconds progressStep{1000};

// The card's few words for a failed look-up: the NEXON Open API's kind of failure, or,
// from a recommendation service, whether it could be reached at all.
FetchNote::Cause noteCause(const CharacterFailure &failure)
{
    if (const auto *cause = std::get_if<LoadResult::Cause>(&failure.why)) {
        const bool unreached = *cause == LoadResult::Cause::Connection || *cause == LoadResult::Cause::Timeout;
        return unreached ? FetchNote::Cause::Connection : FetchNote::Cause::Unknown;
    }
    using Kind = ApiOutcome::Kind;
    switch (std::get<Kind>(failure.why)) {
    case Kind::BadKey:
    case Kind::Forbidden:
        return FetchNote::Cause::BadKey;
    case Kind::GameMaintenance:
        return FetchNote::Cause::GameMaintenance;
    case Kind::ApiMaintenance:
        return FetchNote::Cause::ApiMaintenance;
    case Kind::Preparing:
    case Kind::NoData:
        return FetchNote::Cause::Preparing;
    case Kind::QuotaSpent:
        return FetchNote::Cause::Quota;
    case Kind::NoCharacter:
        return FetchNote::Cause::NoCharacter;
    case Kind::Network:
        return FetchNote::Cause::Connection;
    case Kind::Ok:
    case Kind::OtherCharacter:
    case Kind::ServerError:
    case Kind::BadRequest:
    case Kind::UnknownError:
    case Kind::Malformed:
    case Kind::NoKey:
    case Kind::Cancelled:
        break;
    }
    return FetchNote::Cause::Unknown;
}

} // namespace

ProfileRefresh::ProfileRefresh(StateModel &model, AppSettings &settings, ProfileServices services, QObject *parent)
    : QObject(parent)
    , model_(model)
    , settings_(settings)
    , services_(std::move(services))
    , nickname_(settings_.connectedNickname())
    , scheduler_(
          settings_, FetchScheduler::Clocks{services_.now, services_.calendarNow},
          [this](const CharacterRequest &asked, const CharacterOutcome &outcome) { return publish(asked, outcome); },
          [this] { emit fetchEnded(); })
    , service_(std::make_unique<ServiceSource>(services_.makeService))
    , progress_(new QTimer(this))
{
    key_ = new ApiKey(services_.keyStore ? services_.keyStore() : nullptr,
                      services_.environmentKey ? services_.environmentKey() : std::nullopt, this);
    api_ = std::make_unique<ApiSource>(settings_, services_.makeApi, [this] { return key_->key(); });
    inUse_ = &source();
    // A key read from the Secret Service after start-up starts the look-ups.
    QObject::connect(key_, &ApiKey::changed, this, [this] {
        switchSource();
        refreshWhenDue();
    });
    key_->load();
    model_.setTypedForce(settings_.typedForce());
    progress_->setInterval(progressStep);
    QObject::connect(progress_, &QTimer::timeout, this, [this] {
        if (!scheduler_.fetching()) {
            progress_->stop();
            return;
        }
        ++progressSeconds_;
        model_.setNote(FetchNote{FetchNote::Kind::Fetching, progressSeconds_});
    });
}

ProfileRefresh::~ProfileRefresh() = default;

bool ProfileRefresh::served() const
{
    return usesApi() || (services_.endpoint && services_.endpoint().has_value());
}

CharacterSource &ProfileRefresh::source() const
{
    if (usesApi())
        return *api_;
    return *service_;
}

ProfileStatus ProfileRefresh::status() const
{
    ProfileStatus status;
    status.served = served();
    status.usesApi = usesApi();
    status.levelServed = isPersonalLevel(model_.level());
    status.fetching = scheduler_.fetching();
    status.reloadAllowed = gatesOpen(true);
    status.last = last_;
    status.secondsUntilReload = scheduler_.secondsUntil(source(), true);
    status.secondsUntilAutomaticFetch = scheduler_.secondsUntil(source(), false);
    status.apiCallsToday = scheduler_.callsToday();
    status.dailyQuota = scheduler_.dailyQuota();
    status.heldByQuota = scheduler_.heldByQuota(source(), false);
    if (!status.usesApi && services_.refusedServiceUrl)
        status.refusedServiceUrl = services_.refusedServiceUrl();
    return status;
}

void ProfileRefresh::keepTypedForce(const TypedForce &force)
{
    settings_.setTypedForce(force);
    model_.setTypedForce(force);
}

void ProfileRefresh::setApiKey(const QString &key)
{
    if (key.isEmpty())
        return;
    startOver();
    key_->set(key);
    refreshWhenDue();
}

void ProfileRefresh::removeApiKey()
{
    startOver();
    key_->clear();
    refreshWhenDue();
}

void ProfileRefresh::setNickname(const QString &nickname)
{
    nickname_ = nickname;
    settings_.setNickname(nickname_);
    startOver();
    refreshWhenDue();
}

void ProfileRefresh::startOver()
{
    scheduler_.startOver();
    api_->startOver();
    progress_->stop();
    model_.setProfile(std::nullopt);
    serviceProfile_ = false;
    model_.setPersonal(std::nullopt);
    model_.setNote(FetchNote{});
    last_ = NothingFetched{};
}

void ProfileRefresh::switchSource()
{
    if (&source() == inUse_)
        return;
    // What the other source said, and its waits, do not count for this one.
    inUse_ = &source();
    scheduler_.restart();
    progress_->stop();
    model_.setPersonal(std::nullopt);
    dropServiceProfile();
    model_.setNote(FetchNote{});
    last_ = NothingFetched{};
}

void ProfileRefresh::dropServiceProfile()
{
    // The Force the service gave holds for one kind of Force only: it goes with the level.
    if (serviceProfile_) {
        model_.setProfile(std::nullopt);
        serviceProfile_ = false;
    }
}

void ProfileRefresh::invalidate()
{
    const bool levelBound = source().pace().levelBound;
    if (levelBound)
        scheduler_.restart();
    model_.setPersonal(std::nullopt);
    dropServiceProfile();
    // A look-up in the API runs on: what it reads holds for any level.
    if (scheduler_.fetching())
        return;
    progress_->stop();
    model_.setNote(FetchNote{});
    if (levelBound)
        last_ = NothingFetched{};
}

void ProfileRefresh::refreshWhenDue()
{
    refresh(false);
}

void ProfileRefresh::reload()
{
    refresh(true);
}

bool ProfileRefresh::gatesOpen(bool manual) const
{
    return served() && isPersonalLevel(model_.level()) && !nickname_.isEmpty() && scheduler_.due(source(), manual);
}

void ProfileRefresh::refresh(bool manual)
{
    if (!gatesOpen(manual))
        return;
    // The recommendation on show stays until the outcome replaces it.
    if (scheduler_.start(source(), CharacterRequest{nickname_, model_.level(), manual}))
        showFetching();
}

void ProfileRefresh::showFetching()
{
    model_.setNote(FetchNote{FetchNote::Kind::Fetching});
    progressSeconds_ = 0;
    progress_->start();
}

bool ProfileRefresh::publish(const CharacterRequest &asked, const CharacterOutcome &outcome)
{
    progress_->stop();
    if (const auto *failure = std::get_if<CharacterFailure>(&outcome)) {
        showFailure(*failure);
        return true;
    }
    const auto &found = std::get<CharacterFound>(outcome);
    if (found.recommendation)
        return showRecommendation(asked, found);
    // The API's level may trail the game's; its Forces stand for the level on screen.
    last_ = ReplyShown{};
    model_.setProfile(found.profile);
    model_.setNote(FetchNote{});
    return true;
}

bool ProfileRefresh::showRecommendation(const CharacterRequest &asked, const CharacterFound &found)
{
    // A reply for a level left behind is dropped, waits and all.
    if (model_.level() != asked.level)
        return false;
    dropServiceProfile();
    const Reply &reply = *found.recommendation;
    if (reply.matches(asked.nickname, asked.level)) {
        last_ = ReplyShown{};
        model_.setPersonal(reply);
        model_.setNote(FetchNote{});
    } else if (reply.trails(asked.nickname, asked.level)) {
        // The service's level trails the game's: its Force still picks the ground for the
        // level on screen.
        last_ = ReplyMismatched{};
        model_.setPersonal(std::nullopt);
        model_.setProfile(found.profile);
        serviceProfile_ = true;
        model_.setNote(FetchNote{});
    } else {
        last_ = ReplyMismatched{};
        model_.setPersonal(std::nullopt);
        model_.setNote(FetchNote{FetchNote::Kind::LevelMismatch});
    }
    return true;
}

void ProfileRefresh::showFailure(const CharacterFailure &failure)
{
    last_ = failure;
    model_.setPersonal(std::nullopt);
    // What was read before stays, whatever else went wrong: the Force it gave is still the
    // character's (a new nickname or key starts over without it). Only a name the API
    // gives another character leaves nothing: none of it is the connected one's.
    if (failure.namesAnotherCharacter()) {
        model_.setProfile(std::nullopt);
        serviceProfile_ = false;
        model_.setNote(FetchNote{FetchNote::Kind::OtherCharacter});
        return;
    }
    model_.setNote(FetchNote{FetchNote::Kind::Failed, 0, noteCause(failure)});
}
