#pragma once

#include "rules/arrival.h"
#include "rules/ground.h"
#include "rules/grounds.h"
#include "rules/levels.h"
#include "rules/multipliers.h"
#include "rules/scoring.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace rules {

// A ground as the scoring rates it for one character.
struct Option {
    const Ground *ground = nullptr;
    Score score;
    double value = 0; // the worth for the kind of advice asked (Scoring::value)
};

// The answer for one level, kind and Forces.
struct Pick {
    enum class Outcome {
        Chosen, // `chosen` is the ground to go to
        ShortOfForce, // the character can enter no candidate: `chosen` is the one nearest to reach
        NoGrounds, // no ground suits the level at all
    };
    Outcome outcome = Outcome::NoGrounds;
    Option chosen; // for ShortOfForce, scored as if the character had its need
    std::int64_t shortBy = 0; // ShortOfForce: the Force of chosen's kind still needed
    // The next grounds the character can enter, best first (at most two): where to go
    // when the chosen map is crowded.
    std::vector<Option> alternatives;
};

// What comes after the pick: a better ground at this level once the character has more
// Force, or, where more Force would not help, the ground the picks move to at a later level.
struct Next {
    const Ground *ground = nullptr;
    std::int64_t level = 0; // the level from which it is the pick; the current level for more Force
    std::int64_t moreForce = 0; // the Force of ground->force still needed; 0 for a later level's pick
};

// The picks: for a level, a kind and what is known of the character's Forces, the
// best-scoring ground the character can enter.
//
// - Candidates: the grounds Scoring::candidate admits at the level. The Arcane grounds stay
//   candidates from 260 on and are entered with the Arcane Force, the Authentic ones with
//   the Authentic Force; a ground that asks for no Force is open to everyone.
// - A Force that is not known is taken to be the one a character has on arrival at the level.
// - Where a ground whose monsters come within closeMonsters levels of the character is
//   open, the grounds whose monsters are all further above are left out.
// - The best value wins (ties: the higher experience an hour, then the lower map id). With
//   an anchor (the table's row for the level, or the previous level's pick), the anchor's
//   region is kept while its best ground is within regionMargin of the best, and the anchor
//   itself while it is within mapMargin of its region's best.
// - Below every candidate's need: ShortOfForce with the candidate nearest to reach (the
//   least Force still needed, then the better value).
class Picker {
public:
    Picker(const Grounds &grounds, const Multipliers &multipliers, const Arrival &arrival)
        : scoring_(grounds, multipliers)
        , arrival_(arrival)
    {
    }

    // The known Forces, with what a character arriving at the level has where one is not known.
    Forces assumed(std::int64_t level, const Forces &known) const;

    Pick pick(std::int64_t level, Kind kind, const Forces &known, const Ground *anchor = nullptr) const;

    // Every ground the pick chooses among, best first: the candidates the character can
    // enter, valued for the kind.
    std::vector<Option> options(std::int64_t level, Kind kind, const Forces &known) const;

    // What comes after `current` (the pick for the same level, kind and Forces): the better
    // ground needing the least more Force, else the first later level (up to the table's
    // last) whose pick is another ground. Nothing when neither exists or for a shortfall.
    std::optional<Next> next(std::int64_t level, Kind kind, const Forces &known, const Pick &current) const;

    const Grounds &grounds() const { return scoring_.grounds(); }
    const Scoring &scoring() const { return scoring_; }
    const Arrival &arrival() const { return arrival_; }

private:
    // options() for Forces already assumed.
    std::vector<Option> enterable(std::int64_t level, Kind kind, const Forces &forces) const;

    Scoring scoring_;
    const Arrival &arrival_;
};

} // namespace rules
