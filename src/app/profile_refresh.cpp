#include "profile_refresh.h"

#include "app_settings.h"
#include "nickname_rule.h"
#include "recommendation_service.h"
#include "settings_keys.h"
#include "state_model.h"
#include "texts.h"

#include <QTimer>

#include <chrono>

namespace {

// Personal recommendations exist for these confirmed levels only.
constexpr qint64 firstPersonalLevel = 260;
constexpr qint64 lastPersonalLevel = 299;

// How long the player waits between two asked-for fetches after a reply.
constexpr std::chrono::seconds reloadPause{30};
// How long every fetch waits after a failed one.
constexpr std::chrono::seconds failurePause{60};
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

ProfileRefresh::ProfileRefresh(StateModel &model, ControllerServices services, QObject *parent)
    : QObject(parent)
    , model_(model)
    , services_(std::move(services))
    , nickname_(AppSettings::string(SettingsKeys::nickname).value_or(QString()))
    , progress_(new QTimer(this))
{
    progress_->setInterval(progressStep);
    QObject::connect(progress_, &QTimer::timeout, this, [this] {
        if (!running_) {
            progress_->stop();
            return;
        }
        ++progressSeconds_;
        model_.setNote(Texts::fetchingProgressNote(progressSeconds_));
    });
}

ProfileRefresh::~ProfileRefresh() = default;

RecommendationService *ProfileRefresh::runningFetch() const
{
    return running_;
}

bool ProfileRefresh::served() const
{
    return services_.endpoint && services_.endpoint().has_value();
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
    AppSettings::setString(SettingsKeys::nickname, nickname_);
    invalidate();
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
    progress_->stop();
    model_.setPersonal(std::nullopt);
    model_.setNote(QString());
    last_ = FetchOutcome{};
    nextAutomatic_ = distantPast;
    nextReload_ = distantPast;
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
    const qint64 level = model_.level();
    return level >= firstPersonalLevel && level <= lastPersonalLevel;
}

bool ProfileRefresh::gatesOpen(bool manual) const
{
    return served() && levelServed() && !nickname_.isEmpty() && !running_
        && services_.now() >= (manual ? nextReload_ : nextAutomatic_);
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
    return secondsUntil(nextReload_);
}

qint64 ProfileRefresh::secondsUntilAutomaticFetch() const
{
    return secondsUntil(nextAutomatic_);
}

FetchOutcome ProfileRefresh::outcome() const
{
    if (running_)
        return FetchOutcome{FetchOutcome::Kind::Fetching};
    return last_;
}

void ProfileRefresh::refresh(bool manual)
{
    if (!gatesOpen(manual))
        return;
    const qint64 level = model_.level();

    const QString name = nickname_;
    const qint64 generation = generation_;

    // The recommendation on show stays until the outcome replaces it.
    model_.setNote(Texts::fetchingNote());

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
                    if (result.reply->matches(name, level)) {
                        last_ = FetchOutcome{FetchOutcome::Kind::Received};
                        model_.setPersonal(*result.reply);
                        model_.setNote(QString());
                    } else {
                        last_ = FetchOutcome{FetchOutcome::Kind::Mismatch};
                        model_.setPersonal(std::nullopt);
                        model_.setNote(Texts::levelMismatchNote());
                    }
                }
            } else if (current) {
                last_ = FetchOutcome{FetchOutcome::Kind::Failed, result.cause, result.status};
                model_.setPersonal(std::nullopt);
                model_.setNote(Texts::fetchFailedNote());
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
