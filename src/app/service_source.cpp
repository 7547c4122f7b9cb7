#include "app/service_source.h"

namespace {

using namespace std::chrono_literals;

// The character as the reply describes it, with its Forces as the reply gives them: both
// where it names them, else the one of the reply's level's kind.
CharacterProfile profileOf(const Reply &reply)
{
    CharacterProfile profile;
    profile.name = reply.name;
    profile.job = reply.job;
    profile.level = reply.level;
    profile.power = reply.power;
    const rules::Forces forces = reply.forces();
    profile.arcane = forces.arcane.value_or(0);
    profile.authentic = forces.authentic.value_or(0);
    return profile;
}

} // namespace

ServiceSource::ServiceSource(MakeClient makeClient, QObject *parent)
    : QObject(parent)
    , makeClient_(std::move(makeClient))
{
}

ServiceSource::~ServiceSource() = default;

CharacterSource::Pace ServiceSource::pace() const
{
    Pace pace;
    pace.fresh = std::chrono::seconds(RecommendationService::defaultTtl);
    pace.reloadAfterAnswer = 30s;
    pace.reloadAfterFailure = 60s;
    pace.firstRetry = 60s;
    // The service's reply is about one level; its own budget guards its key.
    pace.levelBound = true;
    return pace;
}

CharacterOutcome ServiceSource::outcomeOf(const LoadResult &result)
{
    if (result.ok() && result.reply)
        return CharacterFound{profileOf(*result.reply), *result.reply, std::chrono::seconds(result.ttl)};
    return CharacterFailure{result.cause, result.status, QString()};
}

void ServiceSource::fetch(const CharacterRequest &request, Reports reports)
{
    std::unique_ptr<RecommendationService> made = makeClient_ ? makeClient_() : nullptr;
    if (!made)
        made = std::make_unique<RecommendationService>();
    // Owned here: it goes with this object, or after reporting.
    RecommendationService *client = made.release();
    client->setParent(this);
    // The client is the context: once it is gone, nothing is reported.
    QObject::connect(
        client, &RecommendationService::finished, client,
        [client, done = std::move(reports.done)](const LoadResult &result) {
            client->deleteLater();
            done(outcomeOf(result));
        },
        Qt::SingleShotConnection);
    running_ = client;
    client->load(request.nickname, request.manual);
}

void ServiceSource::cancel()
{
    if (running_)
        running_->cancel();
    running_ = nullptr;
}
