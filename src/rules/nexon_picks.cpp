/*
 * Picks entries out of lists taken from the API: it orders an account's characters, finds the one
 * at a given level and finds the notice about a maintenance. Each function works only on its
 * arguments and returns copies, so the caller's lists stay as they were.
 */
#include "rules/nexon_picks.h"

#include <algorithm>
#include <string>

namespace rules::nexon {

namespace {

// Whether `text` holds `words` not right after a digit (so "2월 1일" is not read in "12월 1일").
bool names(const std::string &text, const std::string &words)
{
    // A rejected hit does not end the search, since a later one may stand free: in "12월 1일, 2월 1일"
    // the second hit counts.
    for (std::size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) {
        if (at == 0 || text[at - 1] < '0' || text[at - 1] > '9')
            return true;
    }
    return false;
}

} // namespace

std::vector<AccountCharacter> byLevel(std::vector<AccountCharacter> characters)
{
    std::stable_sort(characters.begin(), characters.end(), [](const AccountCharacter &a, const AccountCharacter &b) {
        if (a.level != b.level)
            return a.level > b.level;
        if (a.world != b.world)
            return a.world < b.world;
        return a.name < b.name;
    });
    return characters;
}

std::optional<AccountCharacter> characterAtLevel(const std::vector<AccountCharacter> &characters, std::int64_t level)
{
    std::optional<AccountCharacter> found;
    for (const AccountCharacter &character : characters) {
        if (character.level != level)
            continue;
        if (found)
            return std::nullopt;
        found = character;
    }
    return found;
}

std::optional<Notice> maintenanceNotice(const std::vector<Notice> &notices, std::string_view day)
{
    const std::optional<std::string> today = dayOfDate(day);
    if (!today)
        return std::nullopt;
    // "12월 17일" for 2026-12-17: the way a notice's title names the day.
    const int month = std::stoi(today->substr(5, 2));
    // Going through a number drops the leading zero, so "2026-02-01" is looked for as "2월 1일".
    const int dayOfMonth = std::stoi(today->substr(8, 2));
    const std::string named = std::to_string(month) + "월 " + std::to_string(dayOfMonth) + "일";
    for (const Notice &notice : notices) {
        if (notice.title.find("점검") == std::string::npos)
            continue;
        if (notice.date == *today || names(notice.title, named))
            return notice;
    }
    return std::nullopt;
}

} // namespace rules::nexon
