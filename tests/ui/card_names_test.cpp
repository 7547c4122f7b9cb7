#include "card_support.h"
#include "data/ground_table.h"
#include "ui/card.h"
#include "ui/state_model.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace cardtest;

// Every map name of the shipped table shows whole beside either kind's badge, at
// 70 % of its size at the least.
TEST(CardNames, EveryShippedGroundNameFitsTheNameRow)
{
    registerFaces();
    const std::optional<GroundTable> routes
        = GroundTable::load(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/Offline.tsv"));
    ASSERT_TRUE(routes.has_value()) << "the shipped table does not load";
    QStringList misfits;
    for (const auto &[key, entry] : routes->items()) {
        for (const bool easy : {false, true}) {
            if (!Card::groundNameFits(QString::fromStdString(entry.name),
                                      easy ? rules::Kind::Terrain : rules::Kind::Efficiency))
                misfits << QStringLiteral("level %1 kind %2 badge %3: %4")
                               .arg(key / 2)
                               .arg(key % 2)
                               .arg(easy ? QStringLiteral("지형") : QStringLiteral("효율"))
                               .arg(QString::fromStdString(entry.name));
        }
    }
    misfits.removeDuplicates();
    EXPECT_TRUE(misfits.isEmpty()) << misfits.join(u'\n').toStdString();
}

namespace {

// Every text of the card shown whole (not cut off with an ellipsis), within the side
// margins and inside the card; the texts that were not are listed.
QStringList misfitsOf(const Drawing &items)
{
    QStringList out;
    const QRectF inside(15, 0, 330, 120);
    for (const Drawn &drawn : items) {
        if (drawn.kind != Drawn::Kind::Text || drawn.text.isEmpty())
            continue;
        if (drawn.shown != drawn.text)
            out << QStringLiteral("%1 cut off: %2").arg(drawn.role, drawn.text);
        // Half a point of slack for the line box's rounding.
        if (!inside.adjusted(-0.5, 0, 0.5, 0).contains(drawn.rect))
            out << QStringLiteral("%1 outside the card: %2").arg(drawn.role, drawn.text);
    }
    return out;
}

} // namespace

// Every row of the shipped table, for either kind, shows on the card with every text
// whole: the name, the next ground in the header, the region, the note beside the Force.
// So do the sentences for levels the table has no ground for.
TEST(CardNames, EveryShippedRowAndEveryStatusSentenceFitsTheCard)
{
    registerFaces();
    const std::optional<GroundTable> routes
        = GroundTable::load(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/Offline.tsv"));
    ASSERT_TRUE(routes.has_value()) << "the shipped table does not load";
    StateModel model{*routes};
    QStringList misfits;
    auto look = [&](qint64 level, bool easy) {
        model.setKind(easy ? rules::Kind::Terrain : rules::Kind::Efficiency);
        model.setLevel(level);
        for (const QString &misfit : misfitsOf(Card(model).body()))
            misfits << QStringLiteral("level %1 kind %2: %3").arg(level).arg(easy ? 1 : 0).arg(misfit);
    };
    for (qint64 level = 1; level <= GroundTable::highestLevel; ++level) {
        for (const bool easy : {false, true})
            look(level, easy);
    }
    EXPECT_TRUE(misfits.isEmpty()) << misfits.join(u'\n').toStdString();
}
