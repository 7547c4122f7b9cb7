// Every state the card can be in, at every level and both kinds, laid out over the shipped
// data: no text is cut off or leaves the card, and each fits its box at one and at two
// device pixels a point.

#include "card_support.h"
#include "ui/card.h"
#include "ui/palette.h"
#include "ui/state_model.h"

#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

using namespace cardtest;

namespace {

// The API's profile of a character with the longest class name and a combat power in the
// tens of billions, whose level trails the game's.
CharacterProfile profile(qint64 arcane, qint64 authentic)
{
    CharacterProfile p;
    p.name = QStringLiteral("메이플사냥꾼열두자");
    p.job = QStringLiteral("아크메이지(썬,콜)");
    p.level = 200;
    p.power = 98'765'432'101;
    p.arcane = arcane;
    p.authentic = authentic;
    return p;
}

// A service's reply for the level, as the service words it from the rules' picks.
std::optional<Reply> personalReply(const rules::Rules &r, qint64 level, rules::Forces forces)
{
    // Outside the personal levels there is no reply, so setPersonal gets nullopt, as it did in the
    // loop's reset, and the state shows what the table alone gives.
    if (!isPersonalLevel(level))
        return std::nullopt;
    Reply reply;
    reply.name = QStringLiteral("메이플사냥꾼열두자");
    reply.job = QStringLiteral("아크메이지(썬,콜)");
    reply.level = level;
    reply.power = 98'765'432'101;
    reply.arcane = forces.arcane;
    reply.authentic = forces.authentic;
    // The dereference needs a value for the Force kind in use at this level, so callers hand over
    // both numbers, with 0 rather than nothing for a weak character.
    reply.force = *forces.of(rules::forceKindAt(level));
    // Runs the picker for one kind, with the table's own ground for the level as the last
    // argument. Any outcome but Chosen leaves that half of the reply empty, and only after that
    // check is the ground pointer followed.
    const auto place = [&](rules::Kind kind) -> std::optional<ReplyGround> {
        const rules::Pick pick = r.picker().pick(level, kind, forces, r.tableGround(level, kind));
        if (pick.outcome != rules::Pick::Outcome::Chosen)
            return std::nullopt;
        const rules::Ground &g = *pick.chosen.ground;
        return ReplyGround{QString::fromStdString(g.region), QString::fromStdString(g.name), g.need, g.force};
    };
    reply.terrain = place(rules::Kind::Terrain);
    reply.efficiency = place(rules::Kind::Efficiency);
    // Here the pick is made without the table's ground, and the pointer is tested instead of the
    // outcome. With no ground the minimum falls back to 1 and to the Force kind of the level, so
    // both fields are always filled.
    const rules::Pick efficiency = r.picker().pick(level, rules::Kind::Efficiency, forces);
    reply.minimum = efficiency.chosen.ground ? efficiency.chosen.ground->need : 1;
    reply.minimumKind = efficiency.chosen.ground ? efficiency.chosen.ground->force : rules::forceKindAt(level);
    return reply;
}

// The texts of a layout that do not fit: cut off, outside the card's side margins, or
// wider than their box when measured on a device of `ratio` pixels a point.
QStringList misfits(const Drawing &items, qreal ratio)
{
    // One pixel is enough: nothing is painted, the image only lends its pixel ratio to the font
    // and the metrics, so the ratio is set before either is made.
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    device.setDevicePixelRatio(ratio);
    QStringList out;
    // The content box: 15 + 330 puts its right edge at 345. The half point of slack below applies
    // to the sides only (14.5 to 345.5); top and bottom stay at 0 and 120.
    const QRectF inside(15, 0, 330, 120);
    for (const Drawn &d : items) {
        // The test is on the wanted text, not the shown one, so a text cut down to nothing is
        // still reported.
        if (d.kind != Drawn::Kind::Text || d.text.isEmpty())
            continue;
        if (d.shown != d.text)
            out << QStringLiteral("%1 cut off: %2").arg(d.role, d.text);
        if (!inside.adjusted(-0.5, 0, 0.5, 0).contains(d.rect))
            out << QStringLiteral("%1 outside the card: %2").arg(d.role, d.text);
        const QFontMetricsF fm(Faces::font(d.family, d.weight, d.pixelSize, &device), &device);
        // A wrapped text may be longer than its box on one line, so it is exempt. For the others a
        // box 100 wide accepts an advance of up to 100.5.
        if (!d.wrap && fm.horizontalAdvance(d.shown) > d.rect.width() + 0.5)
            out << QStringLiteral("%1 wider than its box at %2x: %3").arg(d.role).arg(ratio).arg(d.text);
    }
    return out;
}

// One state of the card: a label for the failure message, and the changes to make on a model
// already reset and set to the level. The level is passed along because some states take their
// Force from it.
struct State {
    const char *what;
    std::function<void(StateModel &, qint64 level)> set;
};

} // namespace

TEST(CardFit, EveryStateFitsAtEveryLevelAndBothScales)
{
    // Must come before any layout: without the registered faces Qt would substitute another font,
    // and the measured widths would say nothing about the real card.
    registerFaces();
    const std::optional<rules::Rules> data = shippedRules();
    // Fatal on purpose, as the lambdas below dereference `data`.
    ASSERT_TRUE(data);
    const auto arrival = [&](qint64 level) { return data->arrival().at(level); };
    const State states[] = {
        {"the table's row", [](StateModel &, qint64) {}},
        {"a typed Force on arrival",
         [&](StateModel &m, qint64 level) {
             const rules::Forces f = arrival(level);
             m.setTypedForce(TypedForce{f.arcane, f.authentic});
         }},
        {"a typed Force of one less than arrival",
         [&](StateModel &m, qint64 level) {
             const rules::Forces f = arrival(level);
             // Clamped at 0: where arrival asks for 0 the typed value is max(0, -1) = 0, not a
             // negative Force.
             m.setTypedForce(TypedForce{std::max<qint64>(0, *f.arcane - 1), std::max<qint64>(0, *f.authentic - 1)});
         }},
        {"a full typed Force",
         [](StateModel &m, qint64) {
             m.setTypedForce(TypedForce{1320, 1320});
         }},
        {"the API's full Force", [](StateModel &m, qint64) { m.setProfile(profile(1320, 1320)); }},
        {"the API's Force on arrival",
         [&](StateModel &m, qint64 level) {
             const rules::Forces f = arrival(level);
             m.setProfile(profile(*f.arcane, *f.authentic));
         }},
        {"the API short of every ground", [](StateModel &m, qint64) { m.setProfile(profile(0, 0)); }},
        {"a failed look-up keeping the API's Force",
         [](StateModel &m, qint64) {
             m.setProfile(profile(1320, 700));
             m.setNote(FetchNote{FetchNote::Kind::Failed, 0, FetchNote::Cause::Quota});
         }},
        {"a look-up running for a while",
         [](StateModel &m, qint64) {
             m.setProfile(profile(1320, 700));
             m.setNote(FetchNote{FetchNote::Kind::Fetching, 59});
         }},
        {"a personal reply",
         [&](StateModel &m, qint64 level) {
             m.setPersonal(personalReply(*data, level, {1320, 700}));
         }},
        {"a personal reply short of every ground",
         [&](StateModel &m, qint64 level) {
             m.setPersonal(personalReply(*data, level, {0, 0}));
         }},
        {"the API's data about another character",
         [](StateModel &m, qint64) { m.setNote(FetchNote{FetchNote::Kind::OtherCharacter}); }},
        {"a reading gone stale", [](StateModel &m, qint64) { m.setStale(ScanReason::SeveralWindows); }},
        {"no level read", [](StateModel &m, qint64) { m.setLevel(0); }},
        {"looking for the game window, with the key that hides the display",
         [](StateModel &m, qint64) {
             // Replaces the level the loop has just set, which works because the state is applied
             // last.
             m.setLevel(0);
             m.setReason(ScanReason::WaitingForWindow);
             // Five keys make the hint line much longer than a short combination such as Ctrl + F8
             // does.
             m.setHotkey(QStringLiteral("Ctrl + Alt + Shift + Meta + ScrollLock"));
         }},
        {"the game window cannot be read", [](StateModel &m, qint64) { m.setReason(ScanReason::CaptureUnavailable); }},
    };
    QStringList faults;
    // One model serves all combinations and holds its own copy of the rules; `data` stays with the
    // lambdas.
    StateModel model{shippedTable(), shippedRules()};
    for (const State &state : states) {
        for (const rules::Kind kind : {rules::Kind::Efficiency, rules::Kind::Terrain}) {
            for (qint64 level = 1; level <= rules::topLevel; ++level) {
                // The model outlives each round, so whatever a state can set is put back here
                // first. A state that uses a further setter needs its reset added, or it leaks
                // into the rounds after it.
                model.setTypedForce(TypedForce{});
                model.setProfile(std::nullopt);
                model.setPersonal(std::nullopt);
                model.setNote(FetchNote{});
                model.setStale(ScanReason::None);
                model.setReason(ScanReason::None);
                model.setHotkey(QString());
                model.setKind(kind);
                model.setLevel(level);
                state.set(model, level);
                // Laid out once and then measured at both ratios, so the check is that one layout
                // serves both.
                const Drawing items = Card(model).body();
                for (const qreal ratio : {1.0, 2.0}) {
                    for (const QString &misfit : misfits(items, ratio))
                        faults << QStringLiteral("%1, level %2 kind %3: %4")
                                      .arg(QString::fromUtf8(state.what))
                                      .arg(level)
                                      .arg(int(kind))
                                      .arg(misfit);
                }
            }
        }
    }
    // The messages for cut off and outside texts do not name the ratio, so such a fault is
    // collected twice, once at 1x and once at 2x; this leaves one of them.
    faults.removeDuplicates();
    // Reported once at the end, with at most 40 lines, so a single bad text does not hide the
    // others or flood the log.
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " misfits, the first:\n"
                                  << faults.mid(0, 40).join(u'\n').toStdString();
}
