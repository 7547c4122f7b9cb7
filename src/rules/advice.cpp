#include "rules/advice.h"

namespace rules {

namespace {

// Whether the Forces know one some ground at the level asks for: the Arcane Force from
// 200, and from 260 the Authentic Force too (the Arcane grounds stay open).
bool knowsAForceOfTheLevel(const Forces &forces, std::int64_t level)
{
    if (level < arcaneLevel)
        return false;
    return forces.arcane.has_value() || (level >= authenticLevel && forces.authentic.has_value());
}

// The table's row as the card shows it, with the ground's facts where the data know it.
ShownGround shownRow(const Picker *picker, const TableRow &row, std::int64_t level, const Ground **ground)
{
    *ground = picker ? picker->grounds().find(row.region, row.name) : nullptr;
    ShownGround spot;
    if (*ground)
        spot = shownGround(**ground);
    else {
        spot.region = row.region;
        spot.name = row.name;
        spot.force = row.need > 0 ? forceKindAt(level) : ForceKind::None;
    }
    spot.need = row.need;
    spot.note = row.note;
    return spot;
}

void addAlternatives(Advice &advice, const Pick &pick)
{
    for (const Option &o : pick.alternatives)
        advice.alternatives.push_back(shownGround(*o.ground));
}

// The advice a pick for these Forces gives.
std::optional<Advice> picked(const Picker &picker, const AdviceInput &input, const Forces &forces, Source source)
{
    const Ground *anchor = input.row ? picker.grounds().find(input.row->region, input.row->name) : nullptr;
    const Pick pick = picker.pick(input.level, input.kind, forces, anchor);
    if (pick.outcome == Pick::Outcome::NoGrounds)
        return std::nullopt;
    Advice advice;
    advice.source = source;
    advice.shortOfForce = pick.outcome == Pick::Outcome::ShortOfForce;
    advice.ground = shownGround(*pick.chosen.ground);
    advice.have = forces.of(advice.ground.force);
    if (const std::optional<Next> next = picker.next(input.level, input.kind, forces, pick))
        advice.next = Step{shownGround(*next->ground), next->level, next->moreForce};
    addAlternatives(advice, pick);
    return advice;
}

} // namespace

ShownGround shownGround(const Ground &ground)
{
    ShownGround spot;
    spot.region = ground.region;
    spot.name = ground.name;
    spot.force = ground.force;
    spot.need = ground.need;
    if (!ground.estimated)
        spot.monsters = ground.monsters;
    return spot;
}

std::optional<Advice> advise(const Picker *picker, const AdviceInput &input)
{
    std::optional<Advice> out;
    if (input.personal) {
        const PersonalAnswer &personal = *input.personal;
        Advice advice;
        advice.source = Source::Personal;
        if (personal.ground) {
            advice.ground = *personal.ground;
            // The reply names the ground; the data may know its monsters.
            if (const Ground *known
                = picker ? picker->grounds().find(advice.ground.region, advice.ground.name) : nullptr;
                known && !known->estimated)
                advice.ground.monsters = known->monsters;
        } else {
            advice.shortOfForce = true;
            advice.ground.force = personal.shortKind;
            advice.ground.need = personal.minimum;
        }
        advice.have = personal.forces.of(advice.ground.force);
        // What comes next and the alternatives, from the reply's Forces.
        if (picker && knowsAForceOfTheLevel(personal.forces, input.level)) {
            const Pick pick = picker->pick(input.level, input.kind, personal.forces);
            if (pick.outcome == Pick::Outcome::Chosen) {
                if (const std::optional<Next> next = picker->next(input.level, input.kind, personal.forces, pick))
                    advice.next = Step{shownGround(*next->ground), next->level, next->moreForce};
                addAlternatives(advice, pick);
            }
        }
        out = advice;
    } else if (picker && input.api && knowsAForceOfTheLevel(*input.api, input.level)) {
        out = picked(*picker, input, *input.api, Source::Api);
    } else if (picker && input.typed && knowsAForceOfTheLevel(*input.typed, input.level)) {
        out = picked(*picker, input, *input.typed, Source::Typed);
    }
    if (!out && input.row) {
        Advice advice;
        advice.source = Source::Table;
        const Ground *ground = nullptr;
        advice.ground = shownRow(picker, *input.row, input.level, &ground);
        if (input.rowNext) {
            const Ground *nextGround = nullptr;
            advice.next = Step{shownRow(picker, input.rowNext->row, input.rowNext->level, &nextGround),
                               input.rowNext->level, 0};
        }
        // Alternatives for the character the table is for: one arriving at the level.
        if (picker) {
            const Pick pick = picker->pick(input.level, input.kind, Forces{}, ground);
            if (pick.outcome == Pick::Outcome::Chosen) {
                for (const Option &o : picker->options(input.level, input.kind, Forces{})) {
                    if (advice.alternatives.size() == 2)
                        break;
                    if (o.ground != ground && o.value > 0)
                        advice.alternatives.push_back(shownGround(*o.ground));
                }
            }
        }
        out = advice;
    }
    if (out)
        out->unknownGroundsAhead = input.level >= geardrakLevel && input.level < topLevel;
    return out;
}

} // namespace rules
