#include "card_support.h"
#include "ui/handle.h"
#include "ui/handle_view.h"
#include "ui/palette.h"
#include "ui/state_model.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace cardtest;

namespace {

struct HandleTest : ::testing::Test {
    StateModel model{GroundTable()};
    int settingsCalls = 0;
    int foldCalls = 0;
    std::function<void()> settings = [this] { ++settingsCalls; };
    std::function<void()> fold = [this] { ++foldCalls; };
};

// The brightest alpha a widget puts on screen.
int maxAlpha(QWidget &widget)
{
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qAlpha(image.pixel(x, y)));
    }
    return most;
}

} // namespace

TEST_F(HandleTest, ChildrenFillTheHeightWithoutGaps)
{
    EXPECT_EQ(Handle::settingsArea(), QRectF(0, 0, 28, 31));
    EXPECT_EQ(Handle::separatorLine(), QRectF(4, 31, 20, 1));
    EXPECT_EQ(Handle::gripArea(), QRectF(0, 32, 28, 40));
    EXPECT_EQ(Handle::foldArea(), QRectF(0, 72, 28, 34));
    EXPECT_EQ(Handle::foldArea().bottom(), Handle::height);

    HandleView view(model, settings, fold);
    EXPECT_EQ(view.size(), QSize(28, 106));
    EXPECT_EQ(view.settingsButton()->geometry(), QRect(0, 0, 28, 31));
    EXPECT_EQ(view.foldButton()->geometry(), QRect(0, 72, 28, 34));
}

TEST_F(HandleTest, BodyDrawsTheFrameSeparatorAndIcons)
{
    const Drawing items = Handle(model).body();
    const Drawn background = item(items, QStringLiteral("background"));
    EXPECT_EQ(background.rect, QRectF(0, 0, 28, 106));
    EXPECT_EQ(background.radius, 9);
    EXPECT_EQ(background.colour, QColor::fromRgbF(0.08f, 0.09f, 0.12f));
    const Drawn border = item(items, QStringLiteral("border"));
    EXPECT_EQ(border.kind, Drawn::Kind::Stroke);
    EXPECT_EQ(border.rect, QRectF(0.5, 0.5, 27, 105));
    EXPECT_EQ(border.lineWidth, 1);
    EXPECT_EQ(border.colour, QColor::fromRgbF(0.32f, 0.32f, 0.32f));
    const Drawn separator = item(items, QStringLiteral("separator"));
    EXPECT_EQ(separator.rect, QRectF(4, 31, 20, 1));
    EXPECT_EQ(separator.colour, QColor(Qt::gray));

    struct {
        const char *role;
        const char *icon;
        QColor colour;
        QRectF area;
    } const icons[] = {
        {"gear", "gear", Palette::pale(), Handle::settingsArea()},
        {"grip", "four-dots", Palette::muted(), Handle::gripArea()},
        {"fold", "chevron-right", Palette::gold(), Handle::foldArea()},
    };
    for (const auto &c : icons) {
        SCOPED_TRACE(c.role);
        const Drawn icon = item(items, QString::fromUtf8(c.role));
        EXPECT_EQ(icon.kind, Drawn::Kind::Icon);
        EXPECT_EQ(icon.text, QString::fromUtf8(c.icon));
        EXPECT_EQ(icon.colour, c.colour);
        EXPECT_TRUE(c.area.contains(icon.rect));
        EXPECT_EQ(icon.rect.center(), c.area.center());
    }
    EXPECT_EQ(item(items, QStringLiteral("grip")).pixelSize, 11);
}

TEST_F(HandleTest, FoldingFlipsOnlyTheChevronAndItsLabel)
{
    HandleView view(model, settings, fold);
    model.setFolded(false);
    const Drawing open = Handle(model).body();
    EXPECT_EQ(view.foldButton()->accessibleName(), QStringLiteral("접기"));
    EXPECT_EQ(view.settingsButton()->accessibleName(), QStringLiteral("설정"));
    const QString openGlyph = static_cast<PlainButton *>(view.foldButton())->glyph().text;

    model.setFolded(true);
    const Drawing folded = Handle(model).body();
    EXPECT_EQ(view.foldButton()->accessibleName(), QStringLiteral("펼치기"));
    EXPECT_EQ(view.settingsButton()->accessibleName(), QStringLiteral("설정"));
    EXPECT_EQ(openGlyph, QStringLiteral("chevron-right"));
    EXPECT_EQ(static_cast<PlainButton *>(view.foldButton())->glyph().text, QStringLiteral("chevron-left"));

    ASSERT_EQ(open.size(), folded.size());
    for (std::size_t i = 0; i < open.size(); ++i) {
        SCOPED_TRACE(open[i].role.toStdString());
        EXPECT_EQ(open[i].role, folded[i].role);
        EXPECT_EQ(open[i].rect, folded[i].rect);
        EXPECT_EQ(open[i].colour, folded[i].colour);
        if (open[i].role == QStringLiteral("fold")) {
            EXPECT_NE(open[i].text, folded[i].text);
        } else {
            EXPECT_EQ(open[i].text, folded[i].text);
        }
    }
}

TEST_F(HandleTest, ButtonsCallTheirActionOncePerClick)
{
    HandleView view(model, settings, fold);
    view.show();
    QTest::mouseClick(view.settingsButton(), Qt::LeftButton);
    EXPECT_EQ(settingsCalls, 1);
    EXPECT_EQ(foldCalls, 0);
    QTest::mouseClick(view.foldButton(), Qt::LeftButton);
    EXPECT_EQ(settingsCalls, 1);
    EXPECT_EQ(foldCalls, 1);
    // A click on the grip area belongs to no button.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(14, 50));
    EXPECT_EQ(settingsCalls, 1);
    EXPECT_EQ(foldCalls, 1);
}

TEST_F(HandleTest, ButtonsNeverTakeFocusAndDimWhilePressed)
{
    HandleView view(model, settings, fold);
    for (QAbstractButton *button : {view.settingsButton(), view.foldButton()}) {
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        const int idle = maxAlpha(*button);
        EXPECT_GT(idle, 200);
        button->setDown(true);
        const int pressed = maxAlpha(*button);
        button->setDown(false);
        EXPECT_LT(pressed, idle * 0.6);
    }
}
