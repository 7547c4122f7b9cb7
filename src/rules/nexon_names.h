#pragma once

#include <optional>
#include <string>
#include <string_view>

// Character nicknames as the game has them: 2 to 12 characters, each a precomposed Hangul
// syllable (U+AC00 to U+D7A3), an ASCII letter or an ASCII digit, and unique regardless of
// the letters' case (Hero and hERO are one character; Hangul has no case). Text is UTF-8.
namespace rules::nexon {

// Whether the text is such a nickname, exactly as written (already composed, valid UTF-8).
bool validNickname(std::string_view utf8);

// The form the game tells names apart by: canonically composed (NFC) and with ASCII letters
// lower-cased. Nothing when the text is not valid UTF-8.
//
// Composition is done for what can compose into a nickname's characters: conjoining jamo
// into Hangul syllables, and the Kelvin sign into K (the one canonical singleton that maps
// onto an ASCII letter or digit). Anything else is kept as it is, so a text whose key
// contains it can never equal a nickname's key.
std::optional<std::string> nameKey(std::string_view utf8);

// Whether the API's character_name names the connected nickname: both keys are a valid
// nickname's and are equal.
bool sameCharacter(std::string_view replyName, std::string_view nickname);

} // namespace rules::nexon
