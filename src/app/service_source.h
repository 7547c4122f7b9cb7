#pragma once

#include "app/character_source.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// The character from a recommendation service: its personal recommendation for the level
// on screen, with the time to live the service gives. A new client for every fetch.
class ServiceSource : public QObject, public CharacterSource {
    Q_OBJECT

public:
    using MakeClient = std::function<std::unique_ptr<RecommendationService>()>;
    // makeClient: a client of the endpoint in use (the process-wide one when not given).
    explicit ServiceSource(MakeClient makeClient, QObject *parent = nullptr);
    ~ServiceSource() override;

    Pace pace() const override;
    void fetch(const CharacterRequest &request, Reports reports) override;
    void cancel() override;

    // What a client's result says about the character.
    static CharacterOutcome outcomeOf(const LoadResult &result);

private:
    MakeClient makeClient_;
    QPointer<RecommendationService> running_;
};
