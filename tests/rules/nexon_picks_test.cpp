// What the program takes from the API's lists: the account's characters in the order the
// player picks from, the one character it may follow from the level the game shows (never
// a guess between two), and the notice that explains today's maintenance.

#include "rules/nexon_picks.h"

#include <gtest/gtest.h>

namespace {

using namespace rules::nexon;

const std::vector<AccountCharacter> account{
    {"o1", "부캐", "루나", "비숍", 201},
    {"o2", "단풍사냥꾼", "스카니아", "아크메이지(불,독)", 283},
    {"o3", "둘째", "스카니아", "히어로", 250},
    {"o4", "셋째", "엘리시움", "보우마스터", 250},
};

TEST(AccountPick, SortedByLevelAndFollowedOnlyWhenOneCharacterHasTheLevel)
{
    std::vector<std::string> order;
    for (const AccountCharacter &character : byLevel(account))
        order.push_back(character.name);
    EXPECT_EQ(order, (std::vector<std::string>{"단풍사냥꾼", "둘째", "셋째", "부캐"}));

    struct {
        std::int64_t level;
        const char *followed; // nothing: no character is followed
    } const cases[] = {
        {283, "o2"},    {201, "o1"}, {250, nullptr}, // two characters at 250: no guess
        {284, nullptr}, // none at the level shown (the API trails the game after a level-up)
        {0, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        const std::optional<AccountCharacter> followed = characterAtLevel(account, c.level);
        EXPECT_EQ(followed.has_value(), c.followed != nullptr);
        if (followed && c.followed) {
            EXPECT_EQ(followed->ocid, c.followed);
        }
    }
}

TEST(MaintenanceNotice, TodaysMaintenancePostedTodayOrNamingToday)
{
    const std::vector<Notice> notices{
        {"12월 24일(목) 크리스마스 이벤트 안내", "", 1, "2026-12-17"},
        {"12월 1일(화) 정기점검 안내", "", 2, "2026-11-30"},
        {"12월 17일(목) 정기점검 안내", "", 3, "2026-12-15"},
        {"[추가] 긴급 점검 안내", "", 4, "2026-12-17"},
    };
    struct {
        const char *day;
        std::int64_t notice; // 0: none
    } const cases[] = {
        {"2026-12-17", 3}, // named in its title, posted two days before
        {"2026-12-01", 2}, {"2026-02-01", 0}, // "2월 1일" is not read in "12월 1일"
        {"2026-12-24", 0}, // an event, not a maintenance
        {"not a day", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.day);
        const std::optional<Notice> found = maintenanceNotice(notices, c.day);
        EXPECT_EQ(found ? found->id : 0, c.notice);
    }
    EXPECT_EQ(maintenanceNotice({notices[3]}, "2026-12-17")->id, 4) << "posted today";
}

} // namespace
