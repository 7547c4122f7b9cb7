#include "platform/desktop_backend.h"
#include "ui/floating.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QWindow>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using platform::DesktopBackend;
using platform::Hotkey;
using platform::refusedHotkey;

namespace {

// A backend that records what the panel asks of it and answers the shape question as told.
class RecordingBackend final : public DesktopBackend {
public:
    bool canCaptureWindows() const override { return false; }
    std::unique_ptr<platform::WindowSource> windowSource() const override
    {
        return DesktopBackend::null()->windowSource();
    }
    void setPanelHints(QWindow *window, bool transparentForInput) override
    {
        hints.emplace_back(window, transparentForInput);
    }
    bool needsShapeMask(QWindow *) const override { return shape; }
    std::unique_ptr<Hotkey> grabHotkey(QKeyCombination, std::function<void()>) override
    {
        return refusedHotkey(QStringLiteral("test"));
    }

    std::vector<std::pair<QWindow *, bool>> hints;
    bool shape = false;
};

// Content that draws only its left half, over a transparent background as the views do.
class HalfDrawn : public QWidget {
public:
    HalfDrawn() { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), Qt::white);
    }
};

TEST(Floating, HintsFollowTheWindowAndEveryChangeOfInputTransparency)
{
    auto backend = std::make_shared<RecordingBackend>();
    Floating panel(backend, 60, 34);
    ASSERT_NE(panel.windowHandle(), nullptr);
    ASSERT_EQ(backend->hints.size(), 1u) << "the window's hints are set when it is made";
    EXPECT_EQ(backend->hints[0], std::make_pair(panel.windowHandle(), false));

    panel.setTransparentForInput(true);
    EXPECT_TRUE(panel.isTransparentForInput());
    EXPECT_TRUE(panel.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    panel.setTransparentForInput(true); // unchanged: nothing to redo
    panel.setTransparentForInput(false);
    ASSERT_EQ(backend->hints.size(), 3u);
    EXPECT_EQ(backend->hints[1], std::make_pair(panel.windowHandle(), true));
    EXPECT_EQ(backend->hints[2], std::make_pair(panel.windowHandle(), false));
}

TEST(Floating, ShowingCutsOutTheUndrawnPartOnlyWhereTheBackendAsks)
{
    auto backend = std::make_shared<RecordingBackend>();
    Floating panel(backend, 60, 34);
    panel.setWidget(new HalfDrawn);

    backend->shape = true;
    panel.showAndRaise();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.mask(), QRegion(0, 0, 30, 34));

    panel.hide();
    backend->shape = false; // say, a compositor started
    panel.showAndRaise();
    EXPECT_TRUE(panel.mask().isEmpty());
}

TEST(Floating, OffscreenRunsGetTheNullBackend)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    const std::shared_ptr<DesktopBackend> backend = DesktopBackend::create();
    int presses = 0;
    const std::unique_ptr<Hotkey> hotkey
        = backend->grabHotkey(QKeyCombination(Qt::ControlModifier, Qt::Key_F8), [&] { ++presses; });
    ASSERT_NE(hotkey, nullptr);
    EXPECT_FALSE(hotkey->registered());
    EXPECT_TRUE(hotkey->failure().contains(QStringLiteral("X11"))) << hotkey->failure().toStdString();
    Floating panel(backend, 60, 34);
    panel.setWidget(new HalfDrawn);
    panel.showAndRaise();
    EXPECT_TRUE(panel.mask().isEmpty()) << "nothing to cut out without X11";
}

} // namespace
