#include "hud/hud_image.h"
#include "hud_render.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

QImage toQImage(const HudImage &image)
{
    return QImage(image.rgba.data(), image.width, image.height, image.width * 4, QImage::Format_RGBA8888).copy();
}

struct FormatCase {
    const char *name;
    QImage::Format format;
};

void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class ImageFormats : public ::testing::TestWithParam<FormatCase> { };

TEST_P(ImageFormats, ReadSameLevelAsRgbaPixels)
{
    HudOptions options;
    options.seed = 5;
    for (std::int64_t level : {48, 187, 275}) {
        const HudImage rendered = renderHud(level, options);
        ASSERT_EQ(HUD::level(rendered.view()), level);
        const QImage image = toQImage(rendered).convertToFormat(GetParam().format);
        EXPECT_EQ(HUD::level(image), level);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageFormats,
    ::testing::Values(FormatCase{"ARGB32", QImage::Format_ARGB32}, FormatCase{"RGB32", QImage::Format_RGB32},
                      FormatCase{"ARGB32Premultiplied", QImage::Format_ARGB32_Premultiplied},
                      FormatCase{"RGB888", QImage::Format_RGB888}, FormatCase{"BGR888", QImage::Format_BGR888},
                      FormatCase{"Grayscale8", QImage::Format_Grayscale8},
                      FormatCase{"RGBA8888", QImage::Format_RGBA8888},
                      FormatCase{"RGBA8888Premultiplied", QImage::Format_RGBA8888_Premultiplied},
                      FormatCase{"RGBX8888", QImage::Format_RGBX8888}, FormatCase{"RGBA64", QImage::Format_RGBA64}),
    [](const auto &info) { return std::string(info.param.name); });

// A window-sized image reads like its bottom-left corner, whatever lies elsewhere.
TEST(QImageAdapter, LargeImageReadsLikeItsCorner)
{
    HudOptions options;
    options.width = 2560;
    options.height = 1440;
    options.x = 20;
    options.seed = 9;
    for (QImage::Format format :
         {QImage::Format_RGBA8888, QImage::Format_RGB32, QImage::Format_RGBA8888_Premultiplied}) {
        QImage image = toQImage(renderHud(233, options)).convertToFormat(format);
        const QImage corner = image.copy(0, 1440 - 216, 288, 216);
        EXPECT_EQ(HUD::level(image), 233);
        EXPECT_EQ(HUD::level(corner), 233);

        QPainter painter(&image);
        painter.fillRect(288, 0, 2560 - 288, 1440, Qt::white);
        painter.fillRect(0, 0, 2560, 1440 - 216, Qt::white);
        painter.end();
        EXPECT_EQ(HUD::level(image), 233);
    }
}

// Premultiplied like the capture path: a transparent pixel reads as black whatever its colour.
TEST(QImageAdapter, TransparentImageHasNoLevel)
{
    QImage image = toQImage(renderHud(275)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(HUD::level(image), 275);
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = line[x] & 0x00FFFFFFu;
    }
    EXPECT_EQ(HUD::level(image), 0);
}

TEST(QImageAdapter, EmptyOrTinyImagesHaveNoLevel)
{
    EXPECT_EQ(HUD::level(QImage()), 0);
    QImage tiny(59, 400, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    EXPECT_EQ(HUD::level(tiny), 0);
    QImage flat(60, 22, QImage::Format_RGB32);
    flat.fill(Qt::white);
    EXPECT_EQ(HUD::level(flat), 0);
}

} // namespace
