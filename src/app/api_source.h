#pragma once

#include "app/character_source.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class CharacterSettings;

// The character from the NEXON Open API with the player's own key: its level, class,
// 전투력 and Forces, which the program picks a ground from. The character's ocid is kept in
// the settings for the nickname it was looked up for, and an ocid the API refuses (or whose
// data names someone else) is looked up again by name once in a chain of failures: never
// again until an answer or the player's 새로고침. A new client for every look-up.
class ApiSource : public QObject, public CharacterSource {
    Q_OBJECT

public:
    using MakeClient = std::function<std::unique_ptr<NexonApi>()>;
    // key: the player's key at the time of a look-up.
    ApiSource(CharacterSettings &settings, MakeClient makeClient, std::function<QString()> key,
              QObject *parent = nullptr);
    ~ApiSource() override;

    Pace pace() const override;
    void fetch(const CharacterRequest &request, Reports reports) override;
    void cancel() override;
    // Forgets the kept ocid and the chain's look-ups again.
    void startOver() override;

private:
    void answered(NexonApi *client, const CharacterRequest &request, const ApiOutcome &outcome);

    CharacterSettings &settings_;
    MakeClient makeClient_;
    std::function<QString()> key_;
    QPointer<NexonApi> running_;
    // The ocids looked up again since the last answer or the player's 새로고침.
    QSet<QString> lookedUpAgain_;
};
