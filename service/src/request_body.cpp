#include "request_body.h"

#include <nlohmann/json.hpp>

namespace {

// Decodes one UTF-8 sequence at text[i]; nothing on a malformed, overlong or surrogate form.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t &i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - i < static_cast<std::size_t>(length))
        return std::nullopt;
    for (int k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    i += length;
    return value;
}

bool nicknameCharacter(char32_t c)
{
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

bool validNickname(std::string_view utf8)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::optional<char32_t> c = nextCodePoint(utf8, i);
        if (!c || !nicknameCharacter(*c) || ++count > 12)
            return false;
    }
    return count >= 2;
}

std::string nicknameKey(std::string_view nickname)
{
    std::string key(nickname);
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

HuntRequestParse parseHuntRequest(std::string_view body)
{
    HuntRequestParse out;
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded()) {
        out.error = "the body is not JSON";
        return out;
    }
    if (!document.is_object()) {
        out.error = "the body is not a JSON object";
        return out;
    }
    const auto name = document.find("name");
    const auto refresh = document.find("refresh");
    if (name == document.end() || !name->is_string()) {
        out.error = "\"name\" must be a string";
        return out;
    }
    if (refresh == document.end() || !refresh->is_boolean()) {
        out.error = "\"refresh\" must be true or false";
        return out;
    }
    const std::string &text = name->get_ref<const std::string &>();
    if (!validNickname(text)) {
        out.error = "\"name\" is not a valid nickname";
        return out;
    }
    out.request = HuntRequest{text, refresh->get<bool>()};
    return out;
}
