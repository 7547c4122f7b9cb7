#include "card_support.h"
#include "ui/card.h"
#include "ui/card_view.h"
#include "ui/palette.h"
#include "ui/state_model.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace cardtest;

namespace {

const QString shippedTablePath = QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/Offline.tsv");

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

bool isBackground(QRgb pixel, QRgb background)
{
    return std::abs(qRed(pixel) - qRed(background)) < 24 && std::abs(qGreen(pixel) - qGreen(background)) < 24
        && std::abs(qBlue(pixel) - qBlue(background)) < 24;
}

// Pixels in rect (card coordinates at ratio 1) that are clearly not the card's ground.
int inkIn(const QImage &image, const QRectF &rect, QRgb background)
{
    int ink = 0;
    const QRect pixels = rect.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (!isBackground(image.pixel(x, y), background))
                ++ink;
        }
    }
    return ink;
}

} // namespace

TEST(CardView, FixedTransparentTileThatRepaintsWhenWhatItShowsChanges)
{
    registerFaces();
    StateModel model{table()};
    CardView view(model);
    EXPECT_EQ(view.size(), QSize(360, 120));
    EXPECT_EQ(view.minimumSize(), view.maximumSize());
    EXPECT_TRUE(view.testAttribute(Qt::WA_TranslucentBackground));

    PaintCounter counter;
    view.installEventFilter(&counter);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    // Assignments that change nothing on the card, as every poll pass makes them:
    // no repaint.
    const int before = counter.paints;
    for (int pass = 0; pass < 3; ++pass) {
        model.setLevel(model.level());
        model.setReason(model.reason());
        model.setStale(model.stale());
        model.setHovering(false);
    }
    // A repaint is asked for with posted events: deliver all of them.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(counter.paints, before);
    // A new level shows another ground: repainted, with the new layout.
    model.setLevel(120);
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > before, 10000);
    EXPECT_EQ(view.snapshot(), [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }());
}

TEST(CardView, SnapshotOfTheShippedTableAtLevel278)
{
    registerFaces();
    const std::optional<GroundTable> routes = GroundTable::load(shippedTablePath);
    ASSERT_TRUE(routes.has_value()) << "the shipped table does not load";
    StateModel model{*routes};
    model.setLevel(278);
    ASSERT_TRUE(model.advice().has_value());
    CardView view(model);
    const QImage snapshot = view.snapshot();
    ASSERT_FALSE(snapshot.isNull());
    EXPECT_EQ(snapshot.devicePixelRatio(), 1.0);
    ASSERT_EQ(snapshot.size(), QSize(360, 120));
    EXPECT_EQ(snapshot.format(), QImage::Format_ARGB32_Premultiplied);

    // Outside the rounded corners nothing; inside, the near-opaque card.
    for (const QPoint corner : {QPoint(0, 0), QPoint(359, 0), QPoint(0, 119), QPoint(359, 119), QPoint(1, 1)})
        EXPECT_EQ(qAlpha(snapshot.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_NEAR(qAlpha(snapshot.pixel(180, 70)), qRound(0.98 * 255), 1);
    EXPECT_EQ(qAlpha(snapshot.pixel(14, 0)), 255); // the border past the corner's curve

    const QImage image = snapshot.convertToFormat(QImage::Format_ARGB32);
    const QRgb background = image.pixel(180, 118 - 3);
    const Drawing items = Card(model).body();
    const Drawn name = item(items, QStringLiteral("name"));
    EXPECT_EQ(name.shown, QString::fromStdString(model.advice()->ground.name));
    // The name is drawn where the layout puts it: its box holds glyph pixels in the
    // pale text colour, and the space between name and badge holds none.
    EXPECT_GT(inkIn(image, name.rect, background), name.rect.width());
    int pale = 0;
    const QRect box = name.rect.toAlignedRect();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            pale += qGray(image.pixel(x, y)) > 200;
    }
    EXPECT_GT(pale, 10);
    const Drawn badge = item(items, QStringLiteral("badge"));
    const QRectF gap(name.rect.right() + 2, name.rect.top(), badge.rect.left() - name.rect.right() - 4,
                     name.rect.height());
    if (gap.width() > 1) {
        EXPECT_EQ(inkIn(image, gap, background), 0);
    }

    image.save(QStringLiteral("/tmp/maple-card-278.png"));
}

// The card at the edges of the shipped table, as a player sees it: below its first
// level, where 탈라하트 begins, within it, and at the game's highest level. The
// snapshots are kept in the temporary directory for a look.
TEST(CardView, SnapshotsAtTheEdgesOfTheShippedTable)
{
    registerFaces();
    const std::optional<GroundTable> routes = GroundTable::load(shippedTablePath);
    ASSERT_TRUE(routes.has_value()) << "the shipped table does not load";
    StateModel model{*routes};
    model.setKind((false) ? rules::Kind::Terrain : rules::Kind::Efficiency);
    CardView view(model);
    const struct {
        qint64 level;
        const char *status; // the status sentence, or nullptr for the table's ground
    } cases[] = {
        {9, "Lv.10부터 사냥터를 추천합니다"},
        {290, nullptr},
        {295, nullptr},
        {300, "Lv.300은 최고 레벨입니다"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        model.setLevel(c.level);
        const QImage snapshot = view.snapshot();
        ASSERT_EQ(snapshot.size(), QSize(360, 120));
        const Drawing items = Card(model).body();
        const Drawn *shown = findRole(items, c.status ? QStringLiteral("status") : QStringLiteral("name"));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->shown,
                  c.status ? QString::fromUtf8(c.status)
                           : QString::fromStdString(routes->row(c.level, rules::Kind::Efficiency)->name));
        // The text is drawn where the layout puts it.
        const QImage image = snapshot.convertToFormat(QImage::Format_ARGB32);
        EXPECT_GT(inkIn(image, shown->rect, image.pixel(180, 115)), shown->rect.width());
        image.save(QDir::temp().filePath(QStringLiteral("maple-card-%1.png").arg(c.level)));
    }
}
