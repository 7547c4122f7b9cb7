// Writes seed inputs for fuzz_hud_level: small rendered level displays in the layout
// of hud_input.h. Each seed is read back through HUD::level first; a seed that does
// not read as its level is not written.
//
// Usage: make_hud_seeds <directory>

#include "hud/core/hud.h"
#include "hud_input.h"
#include "hud_render.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A rendered picture placed in the bottom-left corner of a larger image.
struct Seed {
    const char *file;
    std::int64_t level;
    HudOptions options; // the corner's picture
    int width; // the whole image; at least the picture's size
    int height;
    std::uint8_t grey; // the rest of the image
    int padding;
    bool upward;
    bool tiled = false; // copies of the picture over the whole image
};

void putSelector(std::vector<std::uint8_t> &out, int value)
{
    out.push_back(std::uint8_t(value & 0xff));
    out.push_back(std::uint8_t(value >> 8));
}

std::vector<std::uint8_t> encode(const Seed &seed, const HudImage &corner)
{
    using namespace hudinput;
    std::vector<std::uint8_t> out;
    putSelector(out, seed.width - 1);
    putSelector(out, seed.height - 1);
    out.push_back(std::uint8_t(seed.padding | (seed.upward ? upwardFlag : 0)));
    putSelector(out, corner.width - 1);
    putSelector(out, corner.height - 1);
    out.push_back(std::uint8_t((seed.grey & ~repeatFlag) | (seed.tiled ? repeatFlag : 0)));
    out.insert(out.end(), corner.rgba.begin(), corner.rgba.end());
    return out;
}

// The image the fuzz target builds from the seed, to check it reads as intended.
HudImage whole(const Seed &seed, const HudImage &corner)
{
    HudImage image;
    image.width = seed.width;
    image.height = seed.height;
    image.rgba.assign(static_cast<std::size_t>(seed.width) * seed.height * 4, seed.grey & ~hudinput::repeatFlag);
    for (std::size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    // Copies line up with the one in the bottom-left corner.
    const int bottom = seed.height - corner.height;
    for (int y = 0; y < seed.height; ++y) {
        if (!seed.tiled && y < bottom)
            continue;
        const int cy = ((y - bottom) % corner.height + corner.height) % corner.height;
        for (int x = 0; x < (seed.tiled ? seed.width : corner.width); x += corner.width)
            std::copy_n(corner.rgba.data() + static_cast<std::size_t>(cy) * corner.width * 4,
                        std::min(corner.width, seed.width - x) * 4, image.pixel(x, y));
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    std::vector<Seed> seeds;
    {
        HudOptions o;
        o.width = 72, o.height = 28, o.scale = 1.0, o.x = 4, o.background = false;
        seeds.push_back({"level-275-flat", 275, o, 72, 28, 0, 0, false});
        seeds.push_back({"level-7-flat", 7, o, 72, 28, 0, 0, false});
    }
    {
        HudOptions o;
        o.width = 64, o.height = 24, o.scale = 0.8, o.x = 6, o.seed = 3;
        seeds.push_back({"level-105-scene-small", 105, o, 64, 24, 0, 0, false});
    }
    {
        HudOptions o;
        o.width = 90, o.height = 32, o.scale = 1.25, o.x = 5, o.seed = 7;
        seeds.push_back({"level-42-padded-upward", 42, o, 90, 32, 0, 7, true});
    }
    {
        // A picture in the corner of an image taller than 216 rows and wider than 288 columns.
        HudOptions o;
        o.width = 70, o.height = 30, o.scale = 1.0, o.x = 2, o.background = false;
        seeds.push_back({"level-300-in-large-image", 300, o, 310, 236, 24, 3, false});
        seeds.push_back({"level-300-tiled-large-image", 300, o, 310, 236, 24, 0, true, true});
    }

    int failures = 0;
    for (const Seed &seed : seeds) {
        const HudImage corner = renderHud(seed.level, seed.options);
        const std::int64_t read = HUD::level(whole(seed, corner).view());
        if (read != seed.level) {
            std::fprintf(stderr, "%s: reads as %lld, not %lld\n", seed.file, static_cast<long long>(read),
                         static_cast<long long>(seed.level));
            ++failures;
            continue;
        }
        const std::vector<std::uint8_t> bytes = encode(seed, corner);
        const std::string path = std::string(argv[1]) + "/" + seed.file;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            ++failures;
            continue;
        }
        std::printf("%s: %zu bytes, level %lld\n", path.c_str(), bytes.size(), static_cast<long long>(read));
    }
    return failures == 0 ? 0 : 1;
}
