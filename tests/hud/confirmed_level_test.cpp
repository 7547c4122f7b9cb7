#include "hud/core/confirmed_level.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Sequence {
    const char *name;
    std::int64_t initial;
    std::vector<std::int64_t> readings;
    std::vector<std::int64_t> levels; // `level` after each reading
    // Readings of `next` that then confirm it over a level set apart (what the readings
    // so far count towards it): 3 from scratch, fewer where they already count.
    std::int64_t next;
    int toConfirm;
};

void PrintTo(const Sequence &s, std::ostream *os)
{
    *os << s.name;
}

class Confirmation : public ::testing::TestWithParam<Sequence> { };

TEST_P(Confirmation, LevelAfterEachReading)
{
    const Sequence s = GetParam();
    ASSERT_EQ(s.readings.size(), s.levels.size());
    ConfirmedLevel confirm(s.initial);
    for (std::size_t i = 0; i < s.readings.size(); ++i) {
        confirm.read(s.readings[i]);
        EXPECT_EQ(confirm.level, s.levels[i]) << "after reading " << i + 1 << " (" << s.readings[i] << ")";
    }
    // The count so far shows in how many more readings confirm `next`; a level set
    // directly stands until then.
    confirm.level = -1;
    int readings = 0;
    while (confirm.level != s.next && readings < 5) {
        confirm.read(s.next);
        ++readings;
    }
    EXPECT_EQ(readings, s.toConfirm);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, Confirmation,
    ::testing::Values(
        Sequence{"ThirdEqualReadingConfirms", 0, {275, 275, 275}, {0, 0, 275}, 275, 1},
        Sequence{"ZeroRestartsTheCount", 0, {275, 275, 0, 275}, {0, 0, 0, 0}, 275, 2},
        Sequence{"ZeroThenThreeMoreConfirm", 0, {275, 275, 0, 275, 275, 275}, {0, 0, 0, 0, 0, 275}, 275, 1},
        Sequence{"AlternatingNeverConfirms", 0, {275, 276, 275, 276, 275, 276, 275}, {0, 0, 0, 0, 0, 0, 0}, 275, 2},
        Sequence{"AlternationCountsOnlyTheLastReading", 0, {275, 276, 275, 276}, {0, 0, 0, 0}, 275, 3},
        Sequence{"NewLevelNeedsThreeReadings", 275, {276, 276, 276}, {275, 275, 276}, 276, 1},
        Sequence{"SecondLevelReplacesFirst", 0, {275, 275, 275, 276, 276, 276}, {0, 0, 275, 275, 275, 276}, 276, 1},
        Sequence{"ZerosKeepTheLevel", 275, {0, 0, 0, 0}, {275, 275, 275, 275}, 275, 3},
        Sequence{"ZerosThenRecount", 275, {0, 275, 275}, {275, 275, 275}, 275, 1},
        Sequence{"OneReadingCountsOne", 0, {0, 275}, {0, 0}, 275, 2},
        Sequence{"CountSaturatesAtThree", 0, {275, 275, 275, 275, 275, 275}, {0, 0, 275, 275, 275, 275}, 275, 1},
        Sequence{"AnyNonZeroValueCounts", 0, {5, 5, 5}, {0, 0, 5}, 5, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Confirmation, StartsEmpty)
{
    // Nothing counted yet: the seed, like no level, takes three readings to replace.
    ConfirmedLevel fresh;
    EXPECT_EQ(fresh.level, 0);
    ConfirmedLevel seeded(200);
    EXPECT_EQ(seeded.level, 200);
    for (ConfirmedLevel *confirm : {&fresh, &seeded}) {
        const std::int64_t before = confirm->level;
        confirm->read(201);
        confirm->read(201);
        EXPECT_EQ(confirm->level, before);
        confirm->read(201);
        EXPECT_EQ(confirm->level, 201);
    }
}

// `level` is a plain field: a direct write stands until three equal readings replace it.
TEST(Confirmation, DirectWriteOfLevelIsKept)
{
    ConfirmedLevel confirm;
    confirm.level = 120;
    confirm.read(0);
    confirm.read(130);
    EXPECT_EQ(confirm.level, 120);
    confirm.read(130);
    confirm.read(130);
    EXPECT_EQ(confirm.level, 130);
}

} // namespace
