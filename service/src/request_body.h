#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a client asks for in the body of POST /v1/hunt.
struct HuntRequest {
    std::string name; // a valid nickname, exactly as sent
    bool refresh = false;
};

// The outcome of reading a request body: the request, or why it is refused.
struct HuntRequestParse {
    std::optional<HuntRequest> request;
    std::string error; // set when request is empty
};

// Reads {"name": <string>, "refresh": <bool>} (other members ignored). Refuses text that
// is not a JSON object, a missing or mistyped member, and a name that breaks the
// nickname rule (validNickname).
HuntRequestParse parseHuntRequest(std::string_view body);

// The game's nickname rule (rules::nexon::validNickname): 2 to 12 characters, each a
// precomposed Hangul syllable (U+AC00 to U+D7A3), an ASCII letter or an ASCII digit; the
// text must be valid UTF-8.
bool validNickname(std::string_view utf8);

// The key a nickname is known by (rules::nexon::nameKey): ASCII letters lower-cased (the
// game's nicknames are unique regardless of case); Hangul has no case.
std::string nicknameKey(std::string_view nickname);
