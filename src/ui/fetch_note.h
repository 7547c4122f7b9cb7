#pragma once

// The card's note on the personal recommendation's fetch, which Texts::fetchNote words.
struct FetchNote {
    enum class Kind {
        None, // nothing to say
        Fetching, // a fetch runs
        LevelMismatch, // the reply was about another level
        OtherCharacter, // the API's data named another character than the connected one
        Failed, // the last fetch failed (see cause)
    };
    // Why the last look-up failed, in as many words as the card has room for.
    enum class Cause {
        Unknown, // no cause the player can act on
        BadKey, // the NEXON Open API refused the key
        GameMaintenance, // the game is under maintenance
        ApiMaintenance, // the API is under maintenance
        Preparing, // the API is preparing the character's data
        Quota, // the key's calls for today are spent
        NoCharacter, // no character of that nickname
        Connection, // no connection to the API or the service
    };
    Kind kind = Kind::None;
    // While Fetching: the whole seconds it has run, 0 during the first.
    int seconds = 0;
    Cause cause = Cause::Unknown;

    bool empty() const { return kind == Kind::None; }
    friend bool operator==(const FetchNote &, const FetchNote &) = default;
};
