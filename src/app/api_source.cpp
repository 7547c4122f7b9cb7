#include "app/api_source.h"

#include "app/character_settings.h"

namespace {

using namespace std::chrono_literals;
using Kind = ApiOutcome::Kind;

// The most calls of one look-up: the name, basic data, the name once more for a refused
// ocid, basic data again, the stats and the symbols.
constexpr int mostCallsPerLookup = 6;

} // namespace

ApiSource::ApiSource(CharacterSettings &settings, MakeClient makeClient, std::function<QString()> key, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , makeClient_(std::move(makeClient))
    , key_(std::move(key))
{
}

ApiSource::~ApiSource() = default;

CharacterSource::Pace ApiSource::pace() const
{
    Pace pace;
    // The API's data trails the game by about 15 minutes: asking more often would spend
    // the player's quota for nothing.
    pace.fresh = 15min;
    pace.reloadAfterAnswer = 60s;
    pace.reloadAfterFailure = 60s;
    pace.firstRetry = 60s;
    pace.mostCallsPerFetch = mostCallsPerLookup;
    // The Forces it reads hold for any level: a level-up asks nothing.
    pace.levelBound = false;
    return pace;
}

void ApiSource::fetch(const CharacterRequest &request, Reports reports)
{
    if (request.manual)
        lookedUpAgain_.clear();
    std::unique_ptr<NexonApi> made = makeClient_ ? makeClient_() : nullptr;
    if (!made)
        made = std::make_unique<NexonApi>(NexonApi::processBase());
    NexonApi *client = made.release();
    client->setParent(this);
    QObject::connect(client, &NexonApi::callSent, client, [sent = reports.sent] {
        if (sent)
            sent();
    });
    QObject::connect(
        client, &NexonApi::finished, client,
        [this, client, request, done = std::move(reports.done)](const ApiOutcome &outcome) {
            client->deleteLater();
            answered(client, request, outcome);
            if (outcome.ok() && outcome.profile)
                done(CharacterFound{*outcome.profile, std::nullopt, std::nullopt});
            else
                done(CharacterFailure{outcome.kind, outcome.status, outcome.errorName});
        },
        Qt::SingleShotConnection);
    running_ = client;
    // The ocid is kept for the nickname it was looked up for.
    client->load(key_ ? key_() : QString(), request.nickname, settings_.ocidFor(request.nickname), lookedUpAgain_);
}

void ApiSource::answered(NexonApi *client, const CharacterRequest &request, const ApiOutcome &outcome)
{
    // A cancelled look-up (another character, another key) keeps nothing.
    if (client != running_)
        return;
    running_ = nullptr;
    if (!outcome.lookedUpAgain.isEmpty())
        lookedUpAgain_.insert(outcome.lookedUpAgain);
    if (outcome.ok())
        lookedUpAgain_.clear();
    if (!outcome.ocid.isEmpty())
        settings_.keepOcid(outcome.ocid, request.nickname);
    else if (outcome.kind == Kind::NoCharacter || outcome.kind == Kind::OtherCharacter)
        settings_.forgetOcid();
}

void ApiSource::cancel()
{
    if (NexonApi *client = running_) {
        running_ = nullptr;
        client->cancel();
    }
}

void ApiSource::startOver()
{
    cancel();
    lookedUpAgain_.clear();
    settings_.forgetOcid();
}
