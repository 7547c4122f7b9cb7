#include "card.h"
#include "card_support.h"
#include "routes.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace cardtest;

// Every map name of the shipped table shows whole beside either kind's badge, at
// 70 % of its size at the least.
TEST(CardNames, EveryShippedGroundNameFitsTheNameRow)
{
    registerFaces();
    const std::optional<Routes> routes = Routes::load(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/Offline.tsv"));
    ASSERT_TRUE(routes.has_value()) << "the shipped table does not load";
    QStringList misfits;
    for (const auto &[key, entry] : routes->items()) {
        for (const bool easy : {false, true}) {
            if (!Card::groundNameFits(entry.name, easy))
                misfits << QStringLiteral("level %1 kind %2 badge %3: %4")
                               .arg(key / 2)
                               .arg(key % 2)
                               .arg(easy ? QStringLiteral("지형") : QStringLiteral("효율"))
                               .arg(entry.name);
        }
    }
    misfits.removeDuplicates();
    EXPECT_TRUE(misfits.isEmpty()) << misfits.join(u'\n').toStdString();
}
