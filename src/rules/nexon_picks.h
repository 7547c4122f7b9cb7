#pragma once

#include "rules/nexon_replies.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// What the program takes from the API's lists: the character of the key's account to
// follow, and the notice that explains a maintenance.
namespace rules::nexon {

// The account's characters as the player picks from them: highest level first, then by
// world and name.
std::vector<AccountCharacter> byLevel(std::vector<AccountCharacter> characters);

// The character the program may follow when the game shows `level`: the one character of
// the account at exactly that level. Nothing when none is, or when two or more are: it
// never guesses between them.
std::optional<AccountCharacter> characterAtLevel(const std::vector<AccountCharacter> &characters, std::int64_t level);

// The maintenance notice of `day` ("2026-12-17", a day in Korea): the first notice whose
// title speaks of a maintenance (점검) and that was posted that day or names it in its
// title ("12월 17일"). Nothing when none does.
std::optional<Notice> maintenanceNotice(const std::vector<Notice> &notices, std::string_view day);

} // namespace rules::nexon
