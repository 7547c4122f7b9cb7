// Checks the hunting-ground table the application ships, read with the program's own loader.

#include "data/ground_table.h"
#include "data/route_notes.h"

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

const GroundTable &shipped()
{
    static const std::optional<GroundTable> routes = GroundTable::load(tablePath);
    if (!routes)
        throw std::runtime_error("the shipped Offline.tsv does not load");
    return *routes;
}

rules::TableRow at(qint64 level, rules::Kind kind)
{
    const std::optional<rules::TableRow> row = shipped().row(level, kind);
    if (!row)
        throw std::runtime_error("missing pair in Offline.tsv");
    return *row;
}

QString describe(qint64 level, rules::Kind kind)
{
    return QStringLiteral("level %1 kind %2").arg(level).arg(int(kind));
}

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

constexpr rules::Kind kinds[] = {rules::Kind::Efficiency, rules::Kind::Terrain};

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
    GroundTable::LoadError error{};
    const std::optional<GroundTable> routes = GroundTable::load(tablePath, &error);
    ASSERT_TRUE(routes.has_value()) << "load error " << static_cast<int>(error);
    // Up to the last level that has grounds: 탈라하트 opens at 290, and 300 is the
    // game's highest level, where nothing is left to hunt for.
    EXPECT_EQ(routes->lastLevel(), 299);
    EXPECT_EQ(routes->items().size(), 580u);
    for (qint64 level = 10; level <= 299; ++level)
        for (const rules::Kind kind : kinds)
            EXPECT_TRUE(routes->row(level, kind).has_value()) << describe(level, kind).toStdString();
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
        for (const rules::Kind kind : kinds) {
            const rules::TableRow row = at(level, kind);
            if (level < rules::arcaneLevel)
                EXPECT_EQ(row.need, 0) << describe(level, kind).toStdString();
            else
                EXPECT_GT(row.need, 0) << describe(level, kind).toStdString();
        }
    }
}

TEST(OfflineTable, TextsAreFilledTrimmedAndFinal)
{
    const QStringList placeholders = {
        QStringLiteral("TBD"),         QStringLiteral("TODO"), QStringLiteral("?"),   QStringLiteral("미정"),
        QStringLiteral("placeholder"), QStringLiteral("[U]"),  QStringLiteral("XXX"), QStringLiteral("…"),
    };
    for (const auto &[key, row] : shipped().items()) {
        for (const QString &value : {text(row.region), text(row.name), text(row.note)}) {
            EXPECT_FALSE(value.trimmed().isEmpty()) << key;
            EXPECT_EQ(value, value.trimmed()) << key << ": " << value.toStdString();
            for (const QString &mark : placeholders)
                EXPECT_FALSE(value.contains(mark, Qt::CaseInsensitive)) << key << ": " << value.toStdString();
        }
    }
}

// Every arrow in a note must be the full guide prefix at its start, so the card labels
// the note "이동"; a route without the space or with the arrow elsewhere would be shown
// as "사냥 정보".
TEST(OfflineTable, RoutesUseTheGuidePrefix)
{
    int routes = 0;
    for (const auto &[key, row] : shipped().items()) {
        const QString note = text(row.note);
        if (!note.contains(QChar(0x2192)))
            continue;
        EXPECT_TRUE(RouteNotes::isRoute(note)) << key << ": " << row.note;
        EXPECT_EQ(note.count(QChar(0x2192)), 1) << key;
        EXPECT_FALSE(note.mid(RouteNotes::guidePrefix.size()).trimmed().isEmpty()) << key;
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
        const rules::TableRow efficient = at(level, rules::Kind::Efficiency);
        const rules::TableRow easy = at(level, rules::Kind::Terrain);
        names[0].insert(text(efficient.name));
        names[1].insert(text(easy.name));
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
    for (const auto &[key, row] : shipped().items())
        EXPECT_LE(metrics.horizontalAdvance(text(row.name)), 200.0) << key << ": " << row.name;
}

// Without a Force the facts row holds the region and the note side by side, each in
// SemiBold 14 that may shrink to 75 %, with at least 6 points of space and two standard
// gaps between them in the 330-point content width.
TEST(OfflineTable, RegionAndNoteShareTheFactsRow)
{
    ASSERT_FALSE(semiboldFamily().isEmpty());
    const QFontMetricsF metrics(semibold(14));
    for (const auto &[key, row] : shipped().items()) {
        if (row.need > 0)
            continue;
        const qreal width
            = 0.75 * (metrics.horizontalAdvance(text(row.region)) + metrics.horizontalAdvance(text(row.note)));
        EXPECT_LE(width, 330.0 - 6.0 - 2 * 8.0) << key << ": " << row.region << " / " << row.note;
    }
}
