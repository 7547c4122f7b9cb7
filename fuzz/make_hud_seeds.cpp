// Writes seed inputs for fuzz_hud_level: small rendered level displays in the layout
// of hud_input.h. Each seed is read back through HUD::level first; a seed that does
// not read as its level is not written.
//
// Usage: make_hud_seeds <directory>

#include "hud.h"
#include "hud_input.h"
#include "hud_render.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Seed {
    const char *file;
    std::int64_t level;
    HudOptions options;
    int padding;
    bool upward;
};

std::vector<std::uint8_t> encode(const HudImage &image, int padding, bool upward)
{
    using namespace hudinput;
    std::vector<std::uint8_t> out;
    const int w = image.width - 1;
    const int h = image.height - 1;
    out.push_back(std::uint8_t(w & 0xff));
    out.push_back(std::uint8_t(w >> 8));
    out.push_back(std::uint8_t(h & 0xff));
    out.push_back(std::uint8_t(h >> 8));
    out.push_back(std::uint8_t(padding | (upward ? upwardFlag : 0)));
    for (int i = 0; i < image.height; ++i) {
        // With rows running upward in memory, the bottom row comes first.
        const int row = upward ? image.height - 1 - i : i;
        const auto *from = image.rgba.data() + static_cast<std::size_t>(row) * image.width * 4;
        out.insert(out.end(), from, from + image.width * 4);
        if (i + 1 < image.height)
            out.insert(out.end(), static_cast<std::size_t>(padding), std::uint8_t(0x5a));
    }
    return out;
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
        seeds.push_back({"level-275-flat", 275, o, 0, false});
    }
    {
        HudOptions o;
        o.width = 64, o.height = 24, o.scale = 0.8, o.x = 6, o.seed = 3;
        seeds.push_back({"level-105-scene-small", 105, o, 0, false});
    }
    {
        HudOptions o;
        o.width = 90, o.height = 32, o.scale = 1.25, o.x = 5, o.seed = 7;
        seeds.push_back({"level-42-scene-padded-upward", 42, o, 7, true});
    }

    int failures = 0;
    for (const Seed &seed : seeds) {
        const HudImage image = renderHud(seed.level, seed.options);
        const std::int64_t read = HUD::level(image.view());
        if (read != seed.level) {
            std::fprintf(stderr, "%s: reads as %lld, not %lld\n", seed.file, static_cast<long long>(read),
                         static_cast<long long>(seed.level));
            ++failures;
            continue;
        }
        const std::vector<std::uint8_t> bytes = encode(image, seed.padding, seed.upward);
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
