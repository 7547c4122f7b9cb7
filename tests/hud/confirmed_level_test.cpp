#include "confirmed_level.h"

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
    std::int64_t candidate; // after the last reading
    std::int64_t count;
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
    EXPECT_EQ(confirm.candidateForTest(), s.candidate);
    EXPECT_EQ(confirm.countForTest(), s.count);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, Confirmation,
    ::testing::Values(
        Sequence{"ThirdEqualReadingConfirms", 0, {275, 275, 275}, {0, 0, 275}, 275, 3},
        Sequence{"ZeroRestartsTheCount", 0, {275, 275, 0, 275}, {0, 0, 0, 0}, 275, 1},
        Sequence{"ZeroThenThreeMoreConfirm", 0, {275, 275, 0, 275, 275, 275}, {0, 0, 0, 0, 0, 275}, 275, 3},
        Sequence{"AlternatingNeverConfirms", 0, {275, 276, 275, 276, 275, 276, 275}, {0, 0, 0, 0, 0, 0, 0}, 275, 1},
        Sequence{"NewLevelNeedsThreeReadings", 275, {276, 276, 276}, {275, 275, 276}, 276, 3},
        Sequence{"SecondLevelReplacesFirst", 0, {275, 275, 275, 276, 276, 276}, {0, 0, 275, 275, 275, 276}, 276, 3},
        Sequence{"ZerosKeepTheLevel", 275, {0, 0, 0, 0}, {275, 275, 275, 275}, 0, 0},
        Sequence{"ZerosThenRecount", 275, {0, 275, 275}, {275, 275, 275}, 275, 2},
        Sequence{"CountSaturatesAtThree", 0, {275, 275, 275, 275, 275, 275}, {0, 0, 275, 275, 275, 275}, 275, 3},
        Sequence{"AnyNonZeroValueCounts", 0, {5, 5, 5}, {0, 0, 5}, 5, 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Confirmation, StartsEmpty)
{
    ConfirmedLevel fresh;
    EXPECT_EQ(fresh.level, 0);
    EXPECT_EQ(fresh.candidateForTest(), 0);
    EXPECT_EQ(fresh.countForTest(), 0);
    ConfirmedLevel seeded(200);
    EXPECT_EQ(seeded.level, 200);
    EXPECT_EQ(seeded.candidateForTest(), 0);
    EXPECT_EQ(seeded.countForTest(), 0);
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
