// Checks the hunting-ground table the application ships, read with the program's own loader.

#include "data/route_notes.h"
#include "data/routes.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString tablePath = QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/Offline.tsv");

const Routes &shipped()
{
    static const std::optional<Routes> routes = Routes::load(tablePath);
    if (!routes)
        throw std::runtime_error("the shipped Offline.tsv does not load");
    return *routes;
}

Entry at(qint64 level, bool easy)
{
    const std::optional<Entry> entry = shipped().get(level, easy);
    if (!entry)
        throw std::runtime_error("missing pair in Offline.tsv");
    return *entry;
}

QString describe(qint64 level, bool easy)
{
    return QStringLiteral("level %1 kind %2").arg(level).arg(easy ? 1 : 0);
}

// The card's SemiBold face, registered once from the resource directory.
QString semiboldFamily()
{
    static const QString family = [] {
        const int id
            = QFontDatabase::addApplicationFont(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/semibold.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QFont semibold(int pixels)
{
    QFont font(semiboldFamily());
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TEST(OfflineTable, LoadsWithEveryLevelAndKind)
{
    Routes::LoadError error{};
    const std::optional<Routes> routes = Routes::load(tablePath, &error);
    ASSERT_TRUE(routes.has_value()) << "load error " << static_cast<int>(error);
    // Up to the last level that has grounds: 탈라하트 opens at 290, and 300 is the
    // game's highest level, where nothing is left to hunt for.
    EXPECT_EQ(routes->lastLevel(), 299);
    EXPECT_EQ(routes->items().size(), 580u);
    for (qint64 level = 10; level <= 299; ++level)
        for (const bool easy : {false, true})
            EXPECT_TRUE(routes->get(level, easy).has_value()) << describe(level, easy).toStdString();
}

TEST(OfflineTable, FileIsPlainSixFieldLinesWithLineFeeds)
{
    QFile file(tablePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains('\r'));
    ASSERT_TRUE(bytes.endsWith('\n'));
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    EXPECT_EQ(lines.size(), 580);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        ASSERT_EQ(fields.size(), 6) << line.toStdString();
        for (const QByteArray &field : fields)
            EXPECT_FALSE(field.isEmpty()) << line.toStdString();
    }
}

TEST(OfflineTable, ForceFollowsTheLevelRanges)
{
    for (qint64 level = 10; level <= shipped().lastLevel(); ++level) {
        for (const bool easy : {false, true}) {
            const Entry entry = at(level, easy);
            if (level < 200)
                EXPECT_EQ(entry.force, 0) << describe(level, easy).toStdString();
            else
                EXPECT_GT(entry.force, 0) << describe(level, easy).toStdString();
        }
    }
}

TEST(OfflineTable, TextsAreFilledTrimmedAndFinal)
{
    const QStringList placeholders = {
        QStringLiteral("TBD"),         QStringLiteral("TODO"), QStringLiteral("?"),   QStringLiteral("미정"),
        QStringLiteral("placeholder"), QStringLiteral("[U]"),  QStringLiteral("XXX"), QStringLiteral("…"),
    };
    for (const auto &[key, entry] : shipped().items()) {
        for (const QString &text : {entry.region, entry.name, entry.note}) {
            EXPECT_FALSE(text.trimmed().isEmpty()) << key;
            EXPECT_EQ(text, text.trimmed()) << key << ": " << text.toStdString();
            for (const QString &mark : placeholders)
                EXPECT_FALSE(text.contains(mark, Qt::CaseInsensitive)) << key << ": " << text.toStdString();
        }
    }
}

// Every arrow in a note must be the full guide prefix at its start, so the card labels
// the note "이동"; a route without the space or with the arrow elsewhere would be shown
// as "사냥 정보".
TEST(OfflineTable, RoutesUseTheGuidePrefix)
{
    int routes = 0;
    for (const auto &[key, entry] : shipped().items()) {
        if (!entry.note.contains(QChar(0x2192)))
            continue;
        EXPECT_TRUE(RouteNotes::isRoute(entry.note)) << key << ": " << entry.note.toStdString();
        EXPECT_EQ(entry.note.count(QChar(0x2192)), 1) << key;
        EXPECT_FALSE(entry.note.mid(RouteNotes::guidePrefix.size()).trimmed().isEmpty()) << key;
        ++routes;
    }
    EXPECT_GT(routes, 0);
}

TEST(OfflineTable, KindsAreDistinctRecommendations)
{
    QSet<QString> names[2];
    int differing = 0;
    const qint64 levels = shipped().lastLevel() - 9;
    for (qint64 level = 10; level <= shipped().lastLevel(); ++level) {
        const Entry efficient = at(level, false);
        const Entry easy = at(level, true);
        names[0].insert(efficient.name);
        names[1].insert(easy.name);
        if (efficient.name != easy.name)
            ++differing;
    }
    EXPECT_GE(names[0].size(), 25);
    EXPECT_GE(names[1].size(), 25);
    EXPECT_GE(differing * 3, levels) << "kinds differ on " << differing << " of " << levels << " levels";
}

// The name row gives the map name roughly 200 points once the pin, the gaps and the
// badge are placed, and the name may shrink to 70 % of 17 points; 12 pixels is the
// conservative whole-pixel bound above 11.9.
TEST(OfflineTable, MapNamesFitTheCardAtTheirSmallestScale)
{
    ASSERT_FALSE(semiboldFamily().isEmpty()) << "resources/semibold.ttf did not register";
    const QFont font = semibold(12);
    ASSERT_TRUE(QFontInfo(font).family().contains(QStringLiteral("Pretendard")));
    const QFontMetricsF metrics(font);
    for (const auto &[key, entry] : shipped().items())
        EXPECT_LE(metrics.horizontalAdvance(entry.name), 200.0) << key << ": " << entry.name.toStdString();
}

// Without a Force the facts row holds the region and the note side by side, each in
// SemiBold 14 that may shrink to 75 %, with at least 6 points of space and two standard
// gaps between them in the 330-point content width.
TEST(OfflineTable, RegionAndNoteShareTheFactsRow)
{
    ASSERT_FALSE(semiboldFamily().isEmpty());
    const QFontMetricsF metrics(semibold(14));
    for (const auto &[key, entry] : shipped().items()) {
        if (entry.force > 0)
            continue;
        const qreal width = 0.75 * (metrics.horizontalAdvance(entry.region) + metrics.horizontalAdvance(entry.note));
        EXPECT_LE(width, 330.0 - 6.0 - 2 * 8.0)
            << key << ": " << entry.region.toStdString() << " / " << entry.note.toStdString();
    }
}
