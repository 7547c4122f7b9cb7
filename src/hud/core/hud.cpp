#include "hud/core/hud.h"
#include "hud/core/hud_detail.h"
#include "rules/levels.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace HUD {

const std::array<std::pair<int, int>, 15> ink = {{
    {9, 9},
    {9, 11},
    {9, 13},
    {9, 15},
    {9, 17},
    {11, 17},
    {13, 17}, // L
    {15, 10},
    {16, 12},
    {17, 15},
    {18, 16},
    {20, 10},
    {19, 13}, // v
    {23, 17},
    {23, 18}, // .
}};

const std::array<std::pair<int, int>, 12> gaps = {{
    {6, 11},
    {7, 15},
    {12, 10},
    {12, 13},
    {12, 15},
    {17, 10},
    {18, 11},
    {22, 12},
    {23, 15},
    {26, 17},
    {11, 20},
    {19, 20},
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
constexpr int searchColumns = 48; // the frame's origin lies in crop columns 0-48
constexpr int notFound = 67; // a label must score more than this
constexpr int probeMin = 105; // ink points 1 and 13 must be at least this bright
constexpr int strongMin = 116; // an ink point this bright counts as strong
constexpr int strongNeeded = 12; // of the 15 ink points
constexpr int weakAllowed = 15 - strongNeeded;
constexpr int bandLeft = 28; // the three digit bands, 10 units each
constexpr int bandWidth = 10;
constexpr int bandTop = 4;
constexpr int bandRows = 15;
constexpr int brightMin = 125;
constexpr int blackMax = 9;
constexpr int bandBrightNeeded = 8; // in band 0, and in band 1 for a second digit
constexpr int thirdBrightNeeded = 3; // in band 2 for a third digit; fewer leave a band empty
constexpr int thirdBlackAllowed = 30; // near-black samples in the empty band after the last digit
constexpr int farDistance = 175; // a digit this far from every template is rejected
constexpr int margin = 22; // the runner-up must be more than this farther

[[gnu::always_inline]] inline int whole(double v)
{
    return static_cast<int>(v);
}

// The crop pixel offset of frame position (x, y) at scale s.
[[gnu::always_inline]] inline int pixelOf(int unit, double s)
{
    return whole((unit + 0.5) * s);
}

// Ink points summed before checking whether a position can still reach the score needed,
// and the gaps summed after them before checking again.
constexpr std::size_t earlyPoints = 4;
constexpr std::size_t earlyGaps = 9;

// The least sum of a position's first `points` ink points that could still give a
// score of `needed`, were its other ink points at 255 and its gaps at 0.
int partialNeeded(std::size_t points, int needed)
{
    return static_cast<int>(ink.size()) * needed - 255 * static_cast<int>(ink.size() - points);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx")]] void zeroUpperHalves()
{
    _mm256_zeroupper();
}
#endif

// Code built for AVX that ran before (a library's, the caller's) may leave the upper
// halves of the vector registers in use; on many processors every SSE instruction after
// that then pays for them, and the reader runs two to three times slower. Where the
// processor has AVX, the halves are cleared first; elsewhere there is nothing to clear.
void cleanVectorState()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = __builtin_cpu_supports("avx") != 0;
    if (avx)
        zeroUpperHalves();
#endif
}

// Whether at least four bits of `flags` are set: three cleared, something left
// (std::popcount is a library call on processors without a popcount instruction).
bool fourOrMoreSet(unsigned flags)
{
    flags &= flags - 1;
    flags &= flags - 1;
    flags &= flags - 1;
    return flags != 0;
}

#if defined(__SSE2__)
// Sixteen bytes at a time with SSE2 (every x86-64 processor has it), written out with
// intrinsics so that the generated code does not depend on what the compiler's
// vectoriser makes of plain loops at one optimisation level or another.
namespace simd {

// Small enough to be part of every loop that uses them, in every build type (-Os
// would otherwise call each one).
#define MAPLE_SIMD_INLINE [[gnu::always_inline]] inline

MAPLE_SIMD_INLINE __m128i load(const std::uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
MAPLE_SIMD_INLINE __m128i splat(int v)
{
    return _mm_set1_epi8(static_cast<char>(v));
}
// Lanes whose unsigned byte is at least / at most `limit` (a splat), as 0xff.
MAPLE_SIMD_INLINE __m128i atLeast(__m128i v, __m128i limit)
{
    return _mm_cmpeq_epi8(_mm_max_epu8(v, limit), v);
}
MAPLE_SIMD_INLINE __m128i atMost(__m128i v, __m128i limit)
{
    return _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
}
// Bit j set for each lane j that is 0xff.
MAPLE_SIMD_INLINE unsigned bits(__m128i mask)
{
    return static_cast<unsigned>(_mm_movemask_epi8(mask));
}

// Sixteen 16-bit sums, lanes 0-7 and 8-15.
struct Sums {
    __m128i low = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();

    MAPLE_SIMD_INLINE void add(__m128i bytes)
    {
        const __m128i zero = _mm_setzero_si128();
        low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
        high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
    }
    // Bit j set for each value above `limit` (values, signed, stay within ±32767).
    MAPLE_SIMD_INLINE unsigned above(int limit) const
    {
        const __m128i floor = _mm_set1_epi16(static_cast<short>(std::clamp(limit, -32768, 32767)));
        return bits(_mm_packs_epi16(_mm_cmpgt_epi16(low, floor), _mm_cmpgt_epi16(high, floor)));
    }
    MAPLE_SIMD_INLINE unsigned atLeast(int limit) const { return above(std::max(limit, -32767) - 1); }
    // Each value divided by 15 and by 12, rounded down: (x × ⌈2^19 / n⌉) >> 19 is
    // exact for every 16-bit x.
    MAPLE_SIMD_INLINE Sums dividedBy15() const { return dividedBy(0x8889); }
    // Each value plus `v` (the sums stay within 0-65535).
    MAPLE_SIMD_INLINE Sums plus(int v) const
    {
        const __m128i add = _mm_set1_epi16(static_cast<short>(v));
        return {_mm_add_epi16(low, add), _mm_add_epi16(high, add)};
    }
    MAPLE_SIMD_INLINE Sums dividedBy12() const { return dividedBy(0xaaab); }
    MAPLE_SIMD_INLINE void store(std::array<std::int16_t, 16> &to) const
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to.data()), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to.data() + 8), high);
    }

private:
    MAPLE_SIMD_INLINE Sums dividedBy(int reciprocal) const
    {
        const __m128i r = _mm_set1_epi16(static_cast<short>(reciprocal));
        return {_mm_srli_epi16(_mm_mulhi_epu16(low, r), 3), _mm_srli_epi16(_mm_mulhi_epu16(high, r), 3)};
    }
};

// The largest of the sixteen unsigned bytes.
MAPLE_SIMD_INLINE std::uint8_t largest(__m128i v)
{
    v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(v) & 0xff);
}
// The smallest of the sixteen unsigned bytes.
MAPLE_SIMD_INLINE std::uint8_t smallest(__m128i v)
{
    v = _mm_min_epu8(v, _mm_srli_si128(v, 8));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_min_epu8(v, _mm_srli_si128(v, 1));
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(v) & 0xff);
}

// The smallest of the first three bytes of each of eight 32-bit pixels, in the low byte
// of each 16-bit lane (the high bytes zero): the pixels' bytes 0 and 2 packed side by
// side, and bytes 1 and 3, so that one byte-wise minimum takes min(byte 0, byte 1) and
// one more brings in byte 2.
MAPLE_SIMD_INLINE __m128i lowestOfThree(const std::uint8_t *pixels)
{
    const __m128i a = load(pixels);
    const __m128i b = load(pixels + 16);
    const __m128i low = _mm_set1_epi16(0xff);
    const __m128i even = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)); // bytes 0, 2
    const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)); // bytes 1, 3
    return _mm_min_epu8(_mm_min_epu8(even, odd), _mm_srli_epi16(even, 8));
}

#undef MAPLE_SIMD_INLINE

} // namespace simd
#endif

// The whiteness of some rows and columns of an image, read in place: the crop's plane,
// or one tile of the plane of a whole screenshot.
struct View {
    const std::uint8_t *values = nullptr; // the top-left value
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0; // values from one row to the next
    // At least the brightest value of each row and at most its darkest (bounds are
    // enough: they only decide which rows are searched), or null when not known.
    const std::uint8_t *rowMax = nullptr;
    const std::uint8_t *rowMin = nullptr;
    // The columns left of this one are in `values`; those from it on, up to `width`, are
    // taken from `pixels` (32-bit pixels, rows `pixelStride` bytes apart) when asked for.
    int columns = 0;
    const std::uint8_t *pixels = nullptr;
    std::ptrdiff_t pixelStride = 0;

    explicit View(const detail::Plane &plane)
        : values(plane.values.data())
        , width(plane.width)
        , height(plane.height)
        , stride(plane.width)
        , rowMax(plane.rowMax.size() == static_cast<std::size_t>(plane.height) ? plane.rowMax.data() : nullptr)
        , rowMin(plane.rowMin.size() == static_cast<std::size_t>(plane.height) ? plane.rowMin.data() : nullptr)
        , columns(plane.width)
    {
    }
    View(const std::uint8_t *values, int width, int height, std::ptrdiff_t stride, const std::uint8_t *rowMax,
         const std::uint8_t *rowMin)
        : values(values)
        , width(width)
        , height(height)
        , stride(stride)
        , rowMax(rowMax)
        , rowMin(rowMin)
        , columns(width)
    {
    }

    std::uint8_t at(int column, int row) const
    {
        if (column < columns)
            return values[row * stride + column];
        const std::uint8_t *p = pixels + row * pixelStride + 4 * static_cast<std::ptrdiff_t>(column);
        return std::min(std::min(p[0], p[1]), p[2]);
    }
};

// The search for the best label position: the probe scan over every row and column
// of a scale, and the scoring of the positions that pass it. Scoring is kept out of
// the probe loop (not inlined into it) so that the loop itself stays a few registers
// wide whatever the optimisation level.
class LabelSearch {
public:
    LabelSearch(const View &plane, detail::Scoring scoring)
        : values_(plane.values)
        , rowMax_(plane.rowMax)
        , width_(plane.width)
        , height_(plane.height)
        , stride_(static_cast<int>(plane.stride))
        , columns_(plane.columns)
        , anyOrder_(scoring == detail::Scoring::blocks)
    {
        // The rows where a first probe point can pass, top to bottom: the rows holding
        // a pixel bright enough, or every row when that is not known.
        probeRows_.reserve(static_cast<std::size_t>(height_));
        for (int r = 0; r < height_; ++r) {
            if (!rowMax_ || rowMax_[r] >= probeMin)
                probeRows_.push_back(r);
        }
#if defined(__SSE2__)
        // Searching in any order, rows are also ruled out by the best score their
        // brightest and darkest values allow: copies of both, padded for reading eight
        // rows at a time (the padding allows everything: 255 bright, 0 dark).
        if (anyOrder_ && rowMax_ && plane.rowMin) {
            const std::size_t rows = static_cast<std::size_t>(height_);
            rowMaxima_.assign(rows + rowPadding, 255);
            rowMinima_.assign(rows + rowPadding, 0);
            std::copy(rowMax_, rowMax_ + rows, rowMaxima_.begin());
            std::copy(plane.rowMin, plane.rowMin + rows, rowMinima_.begin());
            rowBound_.resize(rows + rowPadding);
            inkRows_ = rowsOf(ink);
            gapRows_ = rowsOf(gaps);
        }
#endif
    }

    void atScale(std::size_t index)
    {
        const double s = scales[index];
        const int dx = width_ - whole(frameWidth * s);
        const int dy = height_ - whole(frameHeight * s);
        if (dx < 0 || dy < 0 || probeRows_.empty())
            return;
        scale_ = s;
        scaleIndex_ = index;
        const int nmax = std::min(dx, searchColumns);
        int rightmost = 0;
        for (std::size_t k = 0; k < ink.size(); ++k) {
            inkAt_[k] = pixelOf(ink[k].second, s) * stride_ + pixelOf(ink[k].first, s);
            rightmost = std::max(rightmost, pixelOf(ink[k].first, s));
        }
        for (std::size_t k = 0; k < gaps.size(); ++k) {
            gapAt_[k] = pixelOf(gaps[k].second, s) * stride_ + pixelOf(gaps[k].first, s);
            rightmost = std::max(rightmost, pixelOf(gaps[k].first, s));
        }
        // Every column the search reads is one the view holds.
        assert(nmax + rightmost < columns_);
        const int probeA = inkAt_[1];
        const int probeB = inkAt_[13];
        // The rows of the two probe points below a position's row.
        const int probeRowA = pixelOf(ink[1].second, s);
        const int probeRowB = pixelOf(ink[13].second, s);
        if (!rowBound_.empty()) {
            termsAt(s);
            boundKnown_.assign(static_cast<std::size_t>(dy) / 8 + 1, 0);
        }
#if defined(__SSE2__)
        const __m128i probeFloor = simd::splat(probeMin);
#endif

        // Positions row by row, leaving out the rows where either probe row is dark
        // throughout (no position there passes): top to bottom for the plain search,
        // bottom to top otherwise.
        const auto searchRow = [&](int r) __attribute__((always_inline))
        {
            const int t = r - probeRowA;
            if (t < 0 || t > dy)
                return;
            if (rowMax_ && rowMax_[t + probeRowB] < probeMin)
                return;
#if defined(__SSE2__)
            if (!rowBound_.empty() && (!fullestInkRowCanReach(t) || rowBound(t) < needed()))
                return;
#endif
            const std::uint8_t *row = values_ + static_cast<std::ptrdiff_t>(t) * stride_;
            int n0 = 0;
#if defined(__SSE2__)
            // The probes of 16 neighbouring positions at a time, left to right; then the
            // last few one by one. Both probe pixels of every searched position lie in the
            // crop, in one row.
            const auto probeBlock = [&](int from, unsigned lanes) __attribute__((always_inline))
            {
                const unsigned pass = lanes
                    & simd::bits(_mm_and_si128(simd::atLeast(simd::load(row + probeA + from), probeFloor),
                                               simd::atLeast(simd::load(row + probeB + from), probeFloor)));
                if (pass == 0)
                    return;
                if (fourOrMoreSet(pass)) // many passed: sum all sixteen side by side
                    considerBlock(row + from, pass, t, from);
                else
                    considerEach(row + from, pass, t, from);
            };
            for (; anyOrder_ && n0 + 16 <= nmax + 1; n0 += 16)
                probeBlock(n0, 0xffff);
            // The last few as the end of a block of sixteen that ends at the last position.
            if (anyOrder_ && n0 <= nmax && nmax >= 15) {
                const int from = nmax - 15;
                probeBlock(from, 0xffffu & ~((1u << (n0 - from)) - 1u));
                n0 = nmax + 1;
            }
#endif
            for (int n = n0; n <= nmax; ++n)
                if (row[probeA + n] >= probeMin && row[probeB + n] >= probeMin)
                    consider(row + n, t, n);
        };
        if (anyOrder_) {
            for (auto r = probeRows_.rbegin(); r != probeRows_.rend(); ++r)
                searchRow(*r);
        } else {
            for (const int r : probeRows_)
                searchRow(r);
        }
    }

    std::optional<detail::Label> found() const
    {
        if (best_.score == notFound)
            return std::nullopt;
        return best_;
    }

private:
    const std::uint8_t *values_;
    const std::uint8_t *rowMax_; // null when the rows' maxima are not known
    std::vector<int> probeRows_;
    int width_;
    int height_;
    int stride_;
    [[maybe_unused]] int columns_; // the columns held as whiteness values (checked in debug builds)
    bool anyOrder_; // positions in any order, an equal score taken by the earlier position
    double scale_ = 1.0;
    std::size_t scaleIndex_ = 0;
    std::size_t bestScaleIndex_ = 0;
    std::array<int, 15> inkAt_{};
    std::array<int, 12> gapAt_{};
    detail::Label best_{notFound, 1.0, 0, 0};

    // The rows (in frame units) of a set of frame positions, each with how many of the
    // positions lie in it.
    struct UnitRow {
        int unit = 0;
        int points = 0;
    };
    template <std::size_t n> static std::vector<UnitRow> rowsOf(const std::array<std::pair<int, int>, n> &positions)
    {
        std::vector<UnitRow> rows;
        for (const auto &[x, y] : positions) {
            auto found = std::find_if(rows.begin(), rows.end(), [y = y](const UnitRow &r) { return r.unit == y; });
            if (found == rows.end())
                rows.push_back({y, 1});
            else
                ++found->points;
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const UnitRow &a, const UnitRow &b) { return a.points > b.points; });
        return rows;
    }

    static constexpr std::size_t rowPadding = 16;
    std::vector<std::uint8_t> rowMaxima_; // padded copies of the rows' bounds
    std::vector<std::uint8_t> rowMinima_;
    std::vector<UnitRow> inkRows_;
    std::vector<UnitRow> gapRows_;
    // At the current scale, the highest score any position of row t can have: its ink
    // points no brighter than their rows' brightest values, its gaps no darker than their
    // rows' darkest; empty when not known.
    std::vector<std::int16_t> rowBound_;

    // At the current scale: the rows below a position's row of each ink row and gap row.
    struct Term {
        std::size_t offset = 0; // rows below t
        int points = 0;
    };
    std::array<Term, 15> inkTerms_{};
    std::array<Term, 15> gapTerms_{};
    std::vector<std::uint8_t> boundKnown_; // for each eight rows, whether rowBound_ holds them

    void termsAt(double s)
    {
        const auto terms = [s](const std::vector<UnitRow> &rows, std::array<Term, 15> &out) {
            for (std::size_t k = 0; k < rows.size() && k < out.size(); ++k)
                out[k] = {static_cast<std::size_t>(pixelOf(rows[k].unit, s)), rows[k].points};
        };
        terms(inkRows_, inkTerms_);
        terms(gapRows_, gapTerms_);
    }

    // Whether a position of row t can still reach the score needed with the ink points
    // of the fullest ink row no brighter than that row's brightest value, and everything
    // else as favourable as can be: one look that rules out the rows of the game's
    // scenery once a label has been found.
    [[gnu::always_inline]] bool fullestInkRowCanReach(int t) const
    {
        const Term &fullest = inkTerms_[0];
        return static_cast<int>(ink.size()) * 255
            - fullest.points * (255 - rowMaxima_[static_cast<std::size_t>(t) + fullest.offset])
            >= static_cast<int>(ink.size()) * needed();
    }

#if defined(__SSE2__)
    // The highest score a position of row t can have (rowBound_), worked out for its
    // eight rows when first asked for at this scale.
    [[gnu::always_inline]] int rowBound(int t)
    {
        const std::size_t group = static_cast<std::size_t>(t) / 8;
        if (!boundKnown_[group]) {
            boundKnown_[group] = 1;
            const std::size_t first = group * 8;
            const auto weighted = [first](const std::vector<std::uint8_t> &bounds, const std::array<Term, 15> &with,
                                          std::size_t count) __attribute__((always_inline))
            {
                __m128i sum = _mm_setzero_si128();
                for (std::size_t k = 0; k < count; ++k) {
                    const __m128i v
                        = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bounds.data() + first + with[k].offset));
                    sum = _mm_add_epi16(sum,
                                        _mm_mullo_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()),
                                                        _mm_set1_epi16(static_cast<short>(with[k].points))));
                }
                return sum;
            };
            // floor(ink / 15) − floor(gaps / 12), as a position's score is made.
            const __m128i inkMean = _mm_srli_epi16(_mm_mulhi_epu16(weighted(rowMaxima_, inkTerms_, inkRows_.size()),
                                                                   _mm_set1_epi16(static_cast<short>(0x8889))),
                                                   3);
            const __m128i gapMean = _mm_srli_epi16(_mm_mulhi_epu16(weighted(rowMinima_, gapTerms_, gapRows_.size()),
                                                                   _mm_set1_epi16(static_cast<short>(0xaaab))),
                                                   3);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(rowBound_.data() + first), _mm_sub_epi16(inkMean, gapMean));
        }
        return rowBound_[static_cast<std::size_t>(t)];
    }
#endif

    // The least score a position needs to be worth scoring in full: above the best so
    // far, or (searching in any order) equal to it, which replaces it when it comes first.
    [[gnu::always_inline]] int needed() const
    {
        return anyOrder_ && best_.score != notFound ? best_.score : best_.score + 1;
    }

    // A position's score (crop row t, column n of the current scale): it becomes the best
    // when it scores more, or as much but comes first in the plain search's order (scale
    // list, then the upper row, then the left column).
    void offer(int score, int t, int n)
    {
        const bool better = score > best_.score
            || (anyOrder_ && score == best_.score && best_.score != notFound
                && (scaleIndex_ < bestScaleIndex_
                    || (scaleIndex_ == bestScaleIndex_ && (t < best_.row || (t == best_.row && n < best_.column)))));
        if (better) {
            best_ = detail::Label{score, scale_, t, n};
            bestScaleIndex_ = scaleIndex_;
        }
    }

    // Scores the position whose frame origin is at `base` (crop row t, column n) when
    // both probes have passed.
    [[gnu::always_inline]] void consider(const std::uint8_t *base, int t, int n)
    {
        // In the order of considerBlock: a few ink points, most gaps, then the rest.
        const int need = needed();
        int inkSum = 0;
        int weak = 0;
        const auto addInk = [&](std::size_t from, std::size_t to) __attribute__((always_inline))
        {
            for (std::size_t k = from; k < to; ++k) {
                const int p = base[inkAt_[k]];
                inkSum += p;
                weak += p < strongMin;
            }
        };
        addInk(0, earlyPoints);
        if (inkSum < partialNeeded(earlyPoints, need))
            return;
        int gapSum = 0;
        for (std::size_t k = 0; k < earlyGaps; ++k)
            gapSum += base[gapAt_[k]];
        if ((inkSum + 255 * static_cast<int>(ink.size() - earlyPoints)) / static_cast<int>(ink.size())
                - gapSum / static_cast<int>(gaps.size())
            < need)
            return;
        for (std::size_t k = earlyGaps; k < gaps.size(); ++k)
            gapSum += base[gapAt_[k]];
        addInk(earlyPoints, ink.size());
        if (weak > weakAllowed)
            return;
        const int inkMean = inkSum / static_cast<int>(ink.size());
        if (inkMean < need)
            return;
        offer(inkMean - gapSum / static_cast<int>(gaps.size()), t, n);
    }

#if defined(__SSE2__)
    // The positions n0 + j whose bit j is set in `pass`, one by one, left to right.
    [[gnu::noinline]] void considerEach(const std::uint8_t *base, unsigned pass, int t, int n0)
    {
        for (; pass != 0; pass &= pass - 1) {
            const int j = std::countr_zero(pass);
            consider(base + j, t, n0 + j);
        }
    }

    // The same as considerEach, with the sums of all sixteen positions taken side by
    // side and the scores then offered left to right exactly as `consider` would.
    [[gnu::noinline]] void considerBlock(const std::uint8_t *base, unsigned pass, int t, int n0)
    {
        const int need = needed();
        simd::Sums inkSum;
        __m128i weak = _mm_setzero_si128();
        const __m128i strong = simd::splat(strongMin);
        // Written out point by point (a fold over the indices), so that no build type
        // leaves it a loop.
        auto addInk = [&]<std::size_t... k>(std::index_sequence<k...>, auto from) __attribute__((always_inline))
        {
            (
                [&]() __attribute__((always_inline)) {
                    const __m128i p = simd::load(base + inkAt_[from + k]);
                    inkSum.add(p);
                    // A weak lane compares as 0 and counts one (a strong one adds 0xff + 1).
                    weak = _mm_add_epi8(weak, _mm_add_epi8(simd::atLeast(p, strong), simd::splat(1)));
                }(),
                ...);
        };
        // A few points first: with the rest at full brightness, can any position still
        // reach the score needed?
        addInk(std::make_index_sequence<earlyPoints>{}, std::size_t{0});
        if ((pass & inkSum.atLeast(partialNeeded(earlyPoints, need))) == 0)
            return;
        // Most gaps next: with the other ink points at full brightness, can the score still
        // reach the score needed? On bright flat ground, where every position passes the
        // probes, the gaps rule the positions out here.
        simd::Sums gapSum;
        auto addGaps = [&]<std::size_t... k>(std::index_sequence<k...>, auto from) __attribute__((always_inline))
        {
            (gapSum.add(simd::load(base + gapAt_[from + k])), ...);
        };
        // Means side by side: each sum times the reciprocal of its count rounded up, which
        // gives the exact quotient for every sum up to 65535.
        static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(ink)>> == 15
                      && std::tuple_size_v<std::remove_cvref_t<decltype(gaps)>> == 12);
        addGaps(std::make_index_sequence<earlyGaps>{}, std::size_t{0});
        const simd::Sums inkAtMost = inkSum.plus(255 * static_cast<int>(ink.size() - earlyPoints)).dividedBy15();
        const unsigned open = pass
            & simd::Sums{_mm_sub_epi16(inkAtMost.low, gapSum.dividedBy12().low),
                         _mm_sub_epi16(inkAtMost.high, gapSum.dividedBy12().high)}
                  .atLeast(need);
        if (open == 0)
            return;
        addGaps(std::make_index_sequence<gaps.size() - earlyGaps>{}, earlyGaps);
        addInk(std::make_index_sequence<ink.size() - earlyPoints>{}, earlyPoints);
        // The positions with enough strong ink points whose score reaches the score needed.
        const unsigned scored = open & simd::bits(simd::atMost(weak, simd::splat(weakAllowed)))
            & inkSum.atLeast(static_cast<int>(ink.size()) * need);
        if (scored == 0)
            return;
        const simd::Sums inkMean = inkSum.dividedBy15();
        const simd::Sums score{_mm_sub_epi16(inkMean.low, gapSum.dividedBy12().low),
                               _mm_sub_epi16(inkMean.high, gapSum.dividedBy12().high)};
        const unsigned reaching = scored & score.atLeast(need);
        if (reaching == 0)
            return;
        std::array<std::int16_t, 16> scores;
        score.store(scores);
        for (unsigned rest = reaching; rest != 0; rest &= rest - 1) {
            const int j = std::countr_zero(rest);
            offer(scores[static_cast<std::size_t>(j)], t, n0 + j);
        }
    }
#endif
};

// The whiteness of the frame positions of the label found, limited to the crop: the pixel
// column of each frame column and the pixel row of each frame row, worked out once.
class Frame {
public:
    Frame(const View &plane, const detail::Label &label)
        : plane_(plane)
    {
        for (int x = 0; x < frameWidth; ++x)
            columns_[static_cast<std::size_t>(x)] = std::min(label.column + pixelOf(x, label.scale), plane.width - 1);
        for (int y = 0; y < frameHeight; ++y)
            rows_[static_cast<std::size_t>(y)] = std::min(label.row + pixelOf(y, label.scale), plane.height - 1);
    }

    int at(int x, int y) const
    {
        return plane_.at(columns_[static_cast<std::size_t>(x)], rows_[static_cast<std::size_t>(y)]);
    }

private:
    const View &plane_;
    std::array<int, frameWidth> columns_{};
    std::array<int, frameHeight> rows_{};
};

// The darkest and the brightest value of a row.
struct Extremes {
    std::uint8_t darkest = 255;
    std::uint8_t brightest = 0;
};

// The whiteness of one row of `width` pixels into `out`, and its extremes.
Extremes whitenRow(const std::uint8_t *px, int width, std::uint8_t *out)
{
    int c = 0;
    Extremes extremes;
#if defined(__SSE2__)
    // Sixteen pixels at a time, their smallest channels packed in order.
    using simd::lowestOfThree;
    __m128i rowMax = _mm_setzero_si128();
    __m128i rowMin = _mm_set1_epi8(static_cast<char>(0xff));
    for (; c + 16 <= width; c += 16) {
        const std::uint8_t *p = px + 4 * c;
        const __m128i packed = _mm_packus_epi16(lowestOfThree(p), lowestOfThree(p + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + c), packed);
        rowMax = _mm_max_epu8(rowMax, packed);
        rowMin = _mm_min_epu8(rowMin, packed);
    }
    extremes = {simd::smallest(rowMin), simd::largest(rowMax)};
#endif
    for (; c < width; ++c) {
        out[c] = std::min(std::min(px[4 * c], px[4 * c + 1]), px[4 * c + 2]);
        extremes = {std::min(extremes.darkest, out[c]), std::max(extremes.brightest, out[c])};
    }
    return extremes;
}

// Whether `image` can be read: pixels, at least 60 × 23 of them, rows apart by at least a row.
bool usable(const RgbaView &image)
{
    if (image.data == nullptr || image.width < detail::minWidth || image.height < detail::minHeight)
        return false;
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(image.width) * 4;
    return image.stride >= rowBytes || image.stride <= -rowBytes;
}

std::optional<detail::Label> searchLabel(const View &plane, detail::Scoring scoring)
{
    if (plane.width <= 0 || plane.height <= 0)
        return std::nullopt;
    LabelSearch search(plane, scoring);
    for (std::size_t i = 0; i < scales.size(); ++i)
        search.atScale(i);
    return search.found();
}

int countDigits(const Frame &frame)
{
    std::array<int, 3> bright{};
    std::array<int, 3> black{};
    for (int x = bandLeft; x < bandLeft + 3 * bandWidth; ++x) {
        const std::size_t band = static_cast<std::size_t>((x - bandLeft) / bandWidth);
        for (int y = bandTop; y < bandTop + bandRows; ++y) {
            int p = frame.at(x, y);
            if (p >= brightMin)
                ++bright[band];
            else if (p <= blackMax)
                ++black[band];
        }
    }
    // The band after the last digit must be the display's empty plate: next to no bright
    // samples (a few more are a stray mark, not an end) and not near-black (where the
    // display is cut off or lies on something else, more digits may be missing).
    const auto empty
        = [&](std::size_t band) { return bright[band] < thirdBrightNeeded && black[band] <= thirdBlackAllowed; };
    if (bright[0] < bandBrightNeeded)
        return 0;
    if (bright[1] < bandBrightNeeded) // one digit, then nothing: nor a digit after a gap
        return empty(1) && bright[2] < thirdBrightNeeded ? 1 : 0;
    if (bright[2] >= thirdBrightNeeded)
        return 3;
    return empty(2) ? 2 : 0;
}

detail::Cells cellsOf(const Frame &frame, int position)
{
    detail::Cells result{};
    const int left = bandLeft + bandWidth * position;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 5; ++c) {
            int d = 0;
            for (int y = bandTop + 2 * r; y < bandTop + 2 * r + 2; ++y)
                for (int x = left + 2 * c; x < left + 2 * c + 2; ++x)
                    d += std::clamp(frame.at(x, y) - 90, 0, 125);
            result[static_cast<std::size_t>(r * 5 + c)] = (9 * d + 250) / 500;
        }
    }
    return result;
}

} // namespace

const std::array<Template, 10> &digits()
{
    static const std::array<Template, 10> table = buildDigits();
    return table;
}

namespace detail {

Plane whiteness(const RgbaView &image, int columns)
{
    Plane plane;
    if (!usable(image))
        return plane;
    plane.width = std::min({image.width, cropWidth, columns});
    plane.height = std::min(image.height, cropHeight);
    plane.values.resize(static_cast<std::size_t>(plane.width) * plane.height);
    plane.rowMax.resize(static_cast<std::size_t>(plane.height));
    plane.rowMin.resize(static_cast<std::size_t>(plane.height));
    const int top = image.height - plane.height;
    for (int r = 0; r < plane.height; ++r) {
        const Extremes extremes
            = whitenRow(image.data + static_cast<std::ptrdiff_t>(top + r) * image.stride, plane.width,
                        plane.values.data() + static_cast<std::size_t>(r) * plane.width);
        plane.rowMax[static_cast<std::size_t>(r)] = extremes.brightest;
        plane.rowMin[static_cast<std::size_t>(r)] = extremes.darkest;
    }
    return plane;
}

std::optional<Label> findLabel(const Plane &plane, Scoring scoring)
{
    return searchLabel(View(plane), scoring);
}

int digitCount(const Plane &plane, const Label &label)
{
    const View view(plane);
    return countDigits(Frame(view, label));
}

Cells cells(const Plane &plane, const Label &label, int position)
{
    const View view(plane);
    return cellsOf(Frame(view, label), position);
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

namespace {

// The level the digits right of `label` show, or 0.
std::int64_t readDigits(const View &plane, const detail::Label &label)
{
    const Frame frame(plane, label);
    const int count = countDigits(frame);
    if (count == 0)
        return 0;
    std::int64_t result = 0;
    for (int i = 0; i < count; ++i) {
        std::optional<int> digit = detail::classify(cellsOf(frame, i));
        if (!digit || (i == 0 && *digit == 0))
            return 0;
        result = result * 10 + *digit;
    }
    return rules::isLevel(result) ? result : 0;
}

// How many of a crop's columns the label search reads: a frame's origin lies in the first
// 49, and no ink point or gap lies further right than the widest one at the largest scale.
int searchedColumns()
{
    static const int columns = [] {
        int widest = 0;
        for (const auto &[x, y] : ink)
            widest = std::max(widest, x);
        for (const auto &[x, y] : gaps)
            widest = std::max(widest, x);
        return searchColumns + pixelOf(widest, *std::max_element(scales.begin(), scales.end())) + 1;
    }();
    return columns;
}

// The corner as the reader sees it: only the columns the label search reads converted
// (whole blocks of sixteen, as the conversion takes them); the digits right of the label
// are read from the pixels themselves (a few hundred of them).
struct Corner {
    detail::Plane plane;
    View view;

    explicit Corner(const RgbaView &image)
        : plane(detail::whiteness(image, (searchedColumns() + 15) / 16 * 16))
        , view(plane)
    {
        if (plane.width == 0)
            return;
        view.width = std::min(image.width, detail::cropWidth);
        view.pixels = image.data + static_cast<std::ptrdiff_t>(image.height - plane.height) * image.stride;
        view.pixelStride = image.stride;
    }
};

std::int64_t readCorner(const RgbaView &image)
{
    const Corner corner(image);
    const std::optional<detail::Label> label = searchLabel(corner.view, detail::Scoring::blocks);
    return label ? readDigits(corner.view, *label) : 0;
}

// The darkest and the brightest of `count` (at least one) values.
Extremes extremesOf(const std::uint8_t *values, int count)
{
    Extremes extremes;
    int i = 0;
#if defined(__SSE2__)
    __m128i high = _mm_setzero_si128();
    __m128i low = _mm_set1_epi8(static_cast<char>(0xff));
    for (; i + 16 <= count; i += 16) {
        const __m128i v = simd::load(values + i);
        high = _mm_max_epu8(high, v);
        low = _mm_min_epu8(low, v);
    }
    extremes = {simd::smallest(low), simd::largest(high)};
#endif
    for (; i < count; ++i)
        extremes = {std::min(extremes.darkest, values[i]), std::max(extremes.brightest, values[i])};
    return extremes;
}

} // namespace

std::optional<detail::Label> detail::cornerLabel(const RgbaView &image)
{
    const Corner corner(image);
    return searchLabel(corner.view, Scoring::blocks);
}

std::int64_t level(const RgbaView &image)
{
    cleanVectorState();
    return readCorner(image);
}

std::int64_t levelAnywhere(const RgbaView &image)
{
    cleanVectorState();
    if (const std::int64_t corner = readCorner(image))
        return corner;
    if (!usable(image))
        return 0;

    // The reader finds a label whose left edge lies in the first 49 columns of its
    // 288 × 216 corner, at any height where the label's frame (at most 240 × 92, at scale
    // 4.0) fits. Corner-sized tiles 49 columns apart and 124 rows (216 − 92) apart thus
    // hold every place a label can be, each whole in at least one tile. The best label of
    // all tiles that reads as a level wins; the first found among equals.
    constexpr int columnStep = 49;
    constexpr int rowStep = detail::cropHeight - 92;
    const int width = image.width;
    const int height = image.height;

    // The whiteness of the whole image, once: the tiles overlap, and each reads its part
    // of this plane in place.
    const std::size_t rowValues = static_cast<std::size_t>(width);
    detail::Bytes plane(rowValues * static_cast<std::size_t>(height));
    // The extremes of each row in each stretch of 49 columns, and from those, for each
    // column of tiles, bounds of each row's extremes within a tile (the last stretch a
    // tile reaches into may go on past it: its extremes still bound the tile's).
    const auto at = [height](int k, int r) {
        return static_cast<std::size_t>(k) * static_cast<std::size_t>(height) + static_cast<std::size_t>(r);
    };
    const int stretches = (width + columnStep - 1) / columnStep;
    std::vector<Extremes> stretchExtremes(static_cast<std::size_t>(stretches) * static_cast<std::size_t>(height));
    for (int r = 0; r < height; ++r) {
        std::uint8_t *out = plane.data() + static_cast<std::size_t>(r) * rowValues;
        whitenRow(image.data + static_cast<std::ptrdiff_t>(r) * image.stride, width, out);
        for (int k = 0; k < stretches; ++k)
            stretchExtremes[at(k, r)] = extremesOf(out + static_cast<std::ptrdiff_t>(k) * columnStep,
                                                   std::min(columnStep, width - k * columnStep));
    }
    const int tileColumns = (width - detail::minWidth) / columnStep + 1;
    detail::Bytes tileRowMax(static_cast<std::size_t>(tileColumns) * static_cast<std::size_t>(height));
    detail::Bytes tileRowMin(tileRowMax.size());
    for (int k = 0; k < tileColumns; ++k) {
        const int left = k * columnStep;
        const int lastStretch = (left + std::min(width - left, detail::cropWidth) - 1) / columnStep;
        for (int r = 0; r < height; ++r) {
            Extremes tile;
            for (int j = k; j <= lastStretch; ++j) {
                const Extremes &stretch = stretchExtremes[at(j, r)];
                tile = {std::min(tile.darkest, stretch.darkest), std::max(tile.brightest, stretch.brightest)};
            }
            tileRowMax[at(k, r)] = tile.brightest;
            tileRowMin[at(k, r)] = tile.darkest;
        }
    }

    int bestScore = 0;
    std::int64_t best = 0;
    for (int bottom = height;; bottom -= rowStep) {
        const int tileHeight = std::min(bottom, detail::cropHeight);
        const int top = bottom - tileHeight;
        for (int k = 0; k < tileColumns; ++k) {
            const int left = k * columnStep;
            const View tile(plane.data() + static_cast<std::size_t>(top) * rowValues + static_cast<std::size_t>(left),
                            std::min(width - left, detail::cropWidth), tileHeight,
                            static_cast<std::ptrdiff_t>(rowValues), tileRowMax.data() + at(k, top),
                            tileRowMin.data() + at(k, top));
            const std::optional<detail::Label> label = searchLabel(tile, detail::Scoring::blocks);
            if (!label || label->score <= bestScore)
                continue;
            if (const std::int64_t found = readDigits(tile, *label)) {
                bestScore = label->score;
                best = found;
            }
        }
        if (bottom <= detail::cropHeight)
            break;
    }
    return best;
}

} // namespace HUD
