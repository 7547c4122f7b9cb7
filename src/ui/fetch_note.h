#pragma once

// The card's note on the personal recommendation's fetch, which Texts::fetchNote words.
struct FetchNote {
    enum class Kind {
        None, // nothing to say
        Fetching, // a fetch runs
        LevelMismatch, // the reply was about another level
        OtherCharacter, // the API's data named another character than the connected one
        Failed, // the last fetch failed
    };
    Kind kind = Kind::None;
    // While Fetching: the whole seconds it has run, 0 during the first.
    int seconds = 0;

    bool empty() const { return kind == Kind::None; }
    friend bool operator==(const FetchNote &, const FetchNote &) = default;
};
