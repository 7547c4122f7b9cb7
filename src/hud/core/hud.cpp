#include "hud.h"
#include "hud_detail.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

namespace HUD {

const std::array<std::pair<int, int>, 15> ink = {{
    {9, 9}, {9, 11}, {9, 13}, {9, 15}, {9, 17}, {11, 17}, {13, 17}, // L
    {15, 10}, {16, 12}, {17, 15}, {18, 16}, {20, 10}, {19, 13},     // v
    {23, 17}, {23, 18},                                             // .
}};

const std::array<std::pair<int, int>, 12> gaps = {{
    {6, 11}, {7, 15}, {12, 10}, {12, 13}, {12, 15}, {17, 10},
    {18, 11}, {22, 12}, {23, 15}, {26, 17}, {11, 20}, {19, 20},
}};

const std::array<double, 16> scales = {
    1.0, 2.0, 1.5, 1.25, 1.75, 0.8, 0.9, 1.1, 1.2, 1.3, 1.4, 1.6, 1.8, 2.5, 3.0, 4.0,
};

namespace {

constexpr std::array<std::string_view, 10> templateTexts = {
    "2986081090800808008080080800806318015620", // 0
    "0460005700017000070000700007000170000300", // 1
    "2986072090100900075007400540006222034440", // 2
    "3886081090100900496000080800718319026620", // 3
    "0067002870064701817064170945824448200130", // 4
    "6888071000744207539000071500717418015630", // 5
    "2886071090600006877061080600806318015620", // 6
    "5778000180004500071001700044000700003000", // 7
    "4885071090710803885061070700506216014420", // 8
    "3986081090800817219127691300807329016620", // 9
};

std::array<Template, 10> buildDigits()
{
    std::array<Template, 10> result{};
    for (std::size_t d = 0; d < templateTexts.size(); ++d) {
        std::size_t cell = 0;
        for (char c : templateTexts[d]) {
            if (c < '0' || c > '9' || cell >= result[d].size())
                continue;
            result[d][cell++] = c - '0';
        }
    }
    return result;
}

// Label frame and digit layout, in frame units.
constexpr int frameWidth = 60;
constexpr int frameHeight = 23;
constexpr int searchColumns = 48;      // the frame's origin lies in crop columns 0-48
constexpr int notFound = 67;           // a label must score more than this
constexpr int probeMin = 105;          // ink points 1 and 13 must be at least this bright
constexpr int strongMin = 116;         // an ink point this bright counts as strong
constexpr int strongNeeded = 12;       // of the 15 ink points
constexpr int weakAllowed = 15 - strongNeeded;
constexpr int denseBlock = 4;          // passing positions of 16 worth summing side by side
constexpr int bandLeft = 28;           // the three digit bands, 10 units each
constexpr int bandWidth = 10;
constexpr int bandTop = 4;
constexpr int bandRows = 15;
constexpr int brightMin = 125;
constexpr int blackMax = 9;
constexpr int bandBrightNeeded = 8;    // in bands 0 and 1
constexpr int thirdBrightNeeded = 3;   // in band 2 for a third digit
constexpr int thirdBlackAllowed = 30;  // near-black samples in a dim band 2
constexpr int farDistance = 175;       // a digit this far from every template is rejected
constexpr int margin = 22;             // the runner-up must be more than this farther
constexpr std::int64_t lowest = 10;
constexpr std::int64_t highest = 300;

int whole(double v) { return static_cast<int>(v); }

// The crop pixel offset of frame position (x, y) at scale s.
int pixelOf(int unit, double s) { return whole((unit + 0.5) * s); }

// The byte stored first of a 32-bit word read from memory.
std::uint8_t firstByte(std::uint32_t word)
{
    return static_cast<std::uint8_t>(std::endian::native == std::endian::little ? word : word >> 24);
}

// Ink points summed before checking whether a position can still beat the best.
constexpr std::size_t earlyPoints = 4;

// The least sum of a position's first `points` ink points that could still give a
// score above `best`, were its other ink points at 255 and its gaps at 0.
int partialNeeded(std::size_t points, int best)
{
    return static_cast<int>(ink.size()) * (best + 1) - 255 * static_cast<int>(ink.size() - points);
}

// Whether none of sixteen flags (each 0 or 1) is set; and how many are.
bool noneSet(const std::array<std::uint8_t, 16> &flags)
{
    std::uint64_t halves[2];
    std::memcpy(halves, flags.data(), sizeof halves);
    return (halves[0] | halves[1]) == 0;
}
int countSet(const std::array<std::uint8_t, 16> &flags)
{
    std::uint64_t halves[2];
    std::memcpy(halves, flags.data(), sizeof halves);
    // Each byte of the sum is at most 2, so the bytes add up without carries.
    return static_cast<int>(((halves[0] + halves[1]) * 0x0101010101010101ull) >> 56);
}

// The whiteness of frame position (x, y) for the label found, limited to the crop.
int sample(const detail::Plane &plane, const detail::Label &label, int x, int y)
{
    int column = std::min(label.column + pixelOf(x, label.scale), plane.width - 1);
    int row = std::min(label.row + pixelOf(y, label.scale), plane.height - 1);
    return plane.at(column, row);
}

} // namespace

const std::array<Template, 10> &digits()
{
    static const std::array<Template, 10> table = buildDigits();
    return table;
}

namespace detail {

Plane whiteness(const RgbaView &image)
{
    Plane plane;
    if (image.data == nullptr || image.width < minWidth || image.height < minHeight)
        return plane;
    std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(image.width) * 4;
    if (image.stride < rowBytes && image.stride > -rowBytes)
        return plane;

    plane.width = std::min(image.width, cropWidth);
    plane.height = std::min(image.height, cropHeight);
    plane.values.resize(static_cast<std::size_t>(plane.width) * plane.height);
    int top = image.height - plane.height;
    std::uint8_t *out = plane.values.data();
    for (int r = 0; r < plane.height; ++r) {
        const std::uint8_t *px = image.data + static_cast<std::ptrdiff_t>(top + r) * image.stride;
        int c = 0;
        // Sixteen pixels at a time, in steps the compiler turns into vector code: the
        // smallest of each byte and the two after it, then the first byte of every pixel.
        // A block reads two bytes past its last pixel: the block that ends the row stored
        // last in memory is left to the loop below.
        const bool storedLast = image.stride > 0 ? r == plane.height - 1 : top + r == 0;
        const int blocksEnd = storedLast ? plane.width - 1 : plane.width;
        for (; c + 16 <= blocksEnd; c += 16) {
            const std::uint8_t *bytes = px + 4 * c;
            std::array<std::uint8_t, 64> mins;
            for (int i = 0; i < 64; ++i) {
                const std::uint8_t a = bytes[i], b = bytes[i + 1], d = bytes[i + 2];
                const std::uint8_t ab = a < b ? a : b;
                mins[i] = ab < d ? ab : d;
            }
            std::array<std::uint32_t, 16> words;
            std::memcpy(words.data(), mins.data(), sizeof words);
            std::array<std::uint8_t, 16> whites;
            for (int j = 0; j < 16; ++j)
                whites[j] = firstByte(words[j]);
            std::memcpy(out + c, whites.data(), sizeof whites);
        }
        for (; c < plane.width; ++c)
            out[c] = std::min({px[4 * c], px[4 * c + 1], px[4 * c + 2]});
        out += plane.width;
    }
    return plane;
}

std::optional<Label> findLabel(const Plane &plane)
{
    const int w = plane.width;
    const int h = plane.height;
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const std::uint8_t *values = plane.values.data();

    Label best{notFound, 1.0, 0, 0};
    std::array<int, 15> inkAt{};
    std::array<int, 12> gapAt{};

    // Scores the position whose frame origin is at `base` (crop row t, column n) when
    // both probes have passed; only a strictly better score replaces the best.
    auto consider = [&](const std::uint8_t *base, double s, int t, int n) {
        int inkSum = 0;
        int weak = 0;
        for (std::size_t k = 0; k < ink.size(); ++k) {
            if (k == earlyPoints && inkSum < partialNeeded(earlyPoints, best.score))
                return;
            int p = base[inkAt[k]];
            inkSum += p;
            weak += p < strongMin;
        }
        if (weak > weakAllowed)
            return;
        const int inkMean = inkSum / static_cast<int>(ink.size());
        if (inkMean <= best.score) // the gaps can only lower the score
            return;
        int gapSum = 0;
        for (int off : gapAt)
            gapSum += base[off];
        const int score = inkMean - gapSum / static_cast<int>(gaps.size());
        if (score > best.score)
            best = Label{score, s, t, n};
    };

    // The same for sixteen neighbouring positions starting at `base`, of which those
    // marked in `pass` have passed the probes; scored left to right.
    auto considerBlock = [&](const std::uint8_t *base, const std::array<std::uint8_t, 16> &pass, double s, int t,
                             int n0) {
        std::array<std::uint16_t, 16> inkSum{};
        std::array<std::uint8_t, 16> weak{};
        auto addInk = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) {
                const std::uint8_t *p = base + inkAt[k];
                for (int j = 0; j < 16; ++j) {
                    inkSum[j] = static_cast<std::uint16_t>(inkSum[j] + p[j]);
                    weak[j] = static_cast<std::uint8_t>(weak[j] + (p[j] < strongMin));
                }
            }
        };
        // A few points first: with the rest at full brightness, can any position still beat the best?
        addInk(0, earlyPoints);
        const auto needed = static_cast<std::uint16_t>(std::max(partialNeeded(earlyPoints, best.score), 0));
        std::array<std::uint8_t, 16> hopeful;
        for (int j = 0; j < 16; ++j)
            hopeful[j] = static_cast<std::uint8_t>(pass[j] & (inkSum[j] >= needed));
        if (noneSet(hopeful))
            return;
        addInk(earlyPoints, ink.size());
        // Nothing to do unless some passing position could beat the best: its gaps can only lower its score.
        std::array<std::uint16_t, 16> inkMean;
        for (int j = 0; j < 16; ++j) {
            const auto scored = static_cast<std::uint16_t>(pass[j] & (weak[j] <= weakAllowed));
            inkMean[j] = static_cast<std::uint16_t>((inkSum[j] / static_cast<std::uint16_t>(ink.size())) * scored);
        }
        std::uint16_t highest = 0;
        for (int j = 0; j < 16; ++j)
            highest = std::max(highest, inkMean[j]);
        if (highest <= best.score)
            return;
        std::array<std::uint16_t, 16> gapSum{};
        for (int off : gapAt) {
            const std::uint8_t *p = base + off;
            for (int j = 0; j < 16; ++j)
                gapSum[j] = static_cast<std::uint16_t>(gapSum[j] + p[j]);
        }
        for (int j = 0; j < 16; ++j) {
            if (inkMean[j] <= best.score)
                continue;
            const int score = inkMean[j] - gapSum[j] / static_cast<int>(gaps.size());
            if (score > best.score)
                best = Label{score, s, t, n0 + j};
        }
    };

    for (double s : scales) {
        const int dx = w - whole(frameWidth * s);
        const int dy = h - whole(frameHeight * s);
        if (dx < 0 || dy < 0)
            continue;
        const int nmax = std::min(dx, searchColumns);
        for (std::size_t k = 0; k < ink.size(); ++k)
            inkAt[k] = pixelOf(ink[k].second, s) * w + pixelOf(ink[k].first, s);
        for (std::size_t k = 0; k < gaps.size(); ++k)
            gapAt[k] = pixelOf(gaps[k].second, s) * w + pixelOf(gaps[k].first, s);

        for (int t = 0; t <= dy; ++t) {
            const std::uint8_t *row = values + static_cast<std::ptrdiff_t>(t) * w;
            const std::uint8_t *probeA = row + inkAt[1];
            const std::uint8_t *probeB = row + inkAt[13];
            // The probes of 16 neighbouring positions at a time, left to right; then the
            // last few one by one. Both probe pixels of every searched position lie in the
            // crop, in one row.
            int n0 = 0;
            for (; n0 + 16 <= nmax + 1; n0 += 16) {
                std::array<std::uint8_t, 16> pass;
                for (int j = 0; j < 16; ++j)
                    pass[j] = static_cast<std::uint8_t>((probeA[n0 + j] >= probeMin) & (probeB[n0 + j] >= probeMin));
                if (noneSet(pass))
                    continue;
                // Many passed: sum all sixteen side by side.
                if (countSet(pass) >= denseBlock) {
                    considerBlock(row + n0, pass, s, t, n0);
                    continue;
                }
                for (int j = 0; j < 16; ++j)
                    if (pass[j])
                        consider(row + n0 + j, s, t, n0 + j);
            }
            for (int n = n0; n <= nmax; ++n)
                if (probeA[n] >= probeMin && probeB[n] >= probeMin)
                    consider(row + n, s, t, n);
        }
    }
    if (best.score == notFound)
        return std::nullopt;
    return best;
}

int digitCount(const Plane &plane, const Label &label)
{
    std::array<int, 3> bright{};
    int black = 0;
    for (int x = bandLeft; x < bandLeft + 3 * bandWidth; ++x) {
        for (int y = bandTop; y < bandTop + bandRows; ++y) {
            int p = sample(plane, label, x, y);
            if (p >= brightMin)
                ++bright[(x - bandLeft) / bandWidth];
            else if (x >= bandLeft + 2 * bandWidth && p <= blackMax)
                ++black;
        }
    }
    if (bright[0] < bandBrightNeeded || bright[1] < bandBrightNeeded)
        return 0;
    if (bright[2] >= thirdBrightNeeded)
        return 3;
    if (black <= thirdBlackAllowed)
        return 2;
    return 0;
}

Cells cells(const Plane &plane, const Label &label, int position)
{
    Cells result{};
    const int left = bandLeft + bandWidth * position;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 5; ++c) {
            int d = 0;
            for (int y = bandTop + 2 * r; y < bandTop + 2 * r + 2; ++y)
                for (int x = left + 2 * c; x < left + 2 * c + 2; ++x)
                    d += std::clamp(sample(plane, label, x, y) - 90, 0, 125);
            result[static_cast<std::size_t>(r * 5 + c)] = (9 * d + 250) / 500;
        }
    }
    return result;
}

std::optional<int> classify(const Cells &values)
{
    // The nearest and the second nearest template; an equal distance keeps the lower digit first.
    int first = -1;
    int e1 = std::numeric_limits<int>::max();
    int e2 = std::numeric_limits<int>::max();
    const auto &table = digits();
    for (int d = 0; d < 10; ++d) {
        int e = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            int diff = values[i] - table[static_cast<std::size_t>(d)][i];
            e += diff * diff;
        }
        if (e < e1) {
            e2 = e1;
            e1 = e;
            first = d;
        } else if (e < e2) {
            e2 = e;
        }
    }
    if (e1 >= farDistance || e1 + margin >= e2)
        return std::nullopt;
    return first;
}

} // namespace detail

std::int64_t level(const RgbaView &image)
{
    const detail::Plane plane = detail::whiteness(image);
    const std::optional<detail::Label> label = detail::findLabel(plane);
    if (!label)
        return 0;
    const int count = detail::digitCount(plane, *label);
    if (count == 0)
        return 0;
    std::int64_t result = 0;
    for (int i = 0; i < count; ++i) {
        std::optional<int> digit = detail::classify(detail::cells(plane, *label, i));
        if (!digit || (i == 0 && *digit == 0))
            return 0;
        result = result * 10 + *digit;
    }
    return result >= lowest && result <= highest ? result : 0;
}

} // namespace HUD
