#pragma once

#include "data/nexon_api.h"
#include "data/recommendation_service.h"
#include "data/reply.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

// One fetch of what is known about the connected character.
struct CharacterRequest {
    QString nickname;
    qint64 level = 0; // the confirmed level on screen
    bool manual = false; // the player's 새로고침
};

// What a source found out about the character.
struct CharacterFound {
    // The character as the source describes it; its level may trail the game's.
    CharacterProfile profile;
    // A recommendation service's own pick of grounds for the character, with the level
    // and the name it is about (none from the NEXON Open API, whose profile the program
    // picks from itself).
    std::optional<Reply> recommendation;
    // How long the answer holds, when the source says; else the source's own pace.
    std::optional<std::chrono::seconds> ttl;
};

// Why a fetch found nothing, in the words of the source that failed: a recommendation
// service's cause, or the NEXON Open API's kind of failure.
struct CharacterFailure {
    std::variant<LoadResult::Cause, ApiOutcome::Kind> why;
    int status = 0; // the HTTP status of the failed answer, 0 when none was read
    QString errorName; // the API's error name ("OPENAPI00007"), when it gave one

    // The API's data named another character than the connected one: nothing known about
    // it is to be shown any longer.
    bool namesAnotherCharacter() const;
    // The least wait before the next automatic fetch that this failure asks for (a spent
    // quota an hour, a refusal a quarter of an hour), 0 for none beyond the back-off.
    std::chrono::seconds leastWait() const;
};

using CharacterOutcome = std::variant<CharacterFound, CharacterFailure>;

// A way to learn about the connected character: the player's own NEXON Open API key, or
// a recommendation service. Each fetch makes its own client, so a fetch that was cancelled
// and the one that followed it never share one. Main thread only.
class CharacterSource {
public:
    // How often a source may be asked.
    struct Pace {
        // After an answer that names no time to live, until the next automatic fetch.
        std::chrono::seconds fresh{0};
        // After an answer, and after a failure, until the player's 새로고침 may fetch.
        std::chrono::seconds reloadAfterAnswer{0};
        std::chrono::seconds reloadAfterFailure{0};
        // After the first failure in a row, until the next automatic fetch; every further
        // failure doubles it.
        std::chrono::seconds firstRetry{0};
        // The calls on the day's quota one fetch may take at most; 0: the source counts none.
        int mostCallsPerFetch = 0;
        // Whether an answer holds only for the level it was asked for, so that another
        // level on screen asks again at once.
        bool levelBound = false;
    };

    // Called as each request of a fetch goes out (what a daily quota counts), and once with
    // the fetch's outcome.
    struct Reports {
        std::function<void()> sent;
        std::function<void(const CharacterOutcome &)> done;
    };

    virtual ~CharacterSource() = default;

    virtual Pace pace() const = 0;
    // Starts a fetch. `done` follows exactly once, always from the event loop (never inside
    // fetch() or cancel()), unless the source is destroyed first.
    virtual void fetch(const CharacterRequest &request, Reports reports) = 0;
    // Ends the fetch started last; its `done` still follows, with a failure.
    virtual void cancel() = 0;
    // Another character, or another key: what the source kept about the last one goes.
    virtual void startOver() { }
};
