// The personal recommendation of the connected character: invalidation, the gates of a
// refresh and the fetch that publishes its outcome into the state model.

#include "controller.h"

#include "recommendation_service.h"
#include "state_model.h"

#include <chrono>

namespace {

// Personal recommendations exist for these confirmed levels only.
constexpr qint64 firstPersonalLevel = 260;
constexpr qint64 lastPersonalLevel = 289;

// How long the player waits between two asked-for fetches after a reply.
constexpr std::chrono::seconds clickPause{30};
// How long every fetch waits after a failed one.
constexpr std::chrono::seconds failurePause{60};

const QString fetchingNote = QStringLiteral("조회 중");
const QString mismatchNote = QStringLiteral("레벨 불일치");
const QString failureNote = QStringLiteral("조회 확인 필요");

} // namespace

void Controller::reload()
{
    refresh(true);
}

void Controller::invalidateProfile()
{
    ++version;
    if (pending) {
        // The cancelled fetch still reports once; its outcome meets the new version and is dropped.
        pending->cancel();
        pending = nullptr;
    }
    if (model) {
        model->setPersonal(std::nullopt);
        model->setNote(QString());
    }
    due = distantPast;
    nextClick = distantPast;
}

void Controller::refresh(bool manual)
{
    if (!services.endpoint || !services.endpoint())
        return;
    if (!model)
        return;
    const qint64 level = model->level();
    if (level < firstPersonalLevel || level > lastPersonalLevel)
        return;
    if (nickname.isEmpty())
        return;
    if (pending)
        return;
    if (services.now() < (manual ? nextClick : due))
        return;

    const QString name = nickname;
    const qint64 generation = version;

    // The recommendation on show stays until the outcome replaces it.
    model->setNote(fetchingNote);

    std::unique_ptr<RecommendationService> made = services.makeService ? services.makeService() : nullptr;
    if (!made)
        made = std::make_unique<RecommendationService>();
    // Owned by the controller: it goes with the controller, or after reporting.
    RecommendationService *service = made.release();
    service->setParent(this);

    // The controller is the context of the connection: once it is gone, nothing runs.
    QObject::connect(
        service, &RecommendationService::finished, this,
        [this, service, name, level, generation](const LoadResult &result) {
            service->deleteLater();
            const bool current = version == generation;
            const TimePoint now = services.now();
            if (result.ok() && result.reply) {
                if (current && model && model->level() == level) {
                    due = now + std::chrono::seconds(result.ttl);
                    nextClick = now + clickPause;
                    if (result.reply->matches(name, level)) {
                        model->setPersonal(*result.reply);
                        model->setNote(QString());
                    } else {
                        model->setPersonal(std::nullopt);
                        model->setNote(mismatchNote);
                    }
                }
            } else if (current && model) {
                model->setPersonal(std::nullopt);
                model->setNote(failureNote);
                due = now + failurePause;
                nextClick = due;
            }
            // After an invalidation pending may already hold a newer fetch; it stays.
            if (current)
                pending = nullptr;
            emit fetchEnded();
        },
        Qt::SingleShotConnection);

    pending = service;
    service->load(name, manual);
}
