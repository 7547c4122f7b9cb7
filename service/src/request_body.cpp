#include "request_body.h"

#include "rules/nexon_names.h"

#include <nlohmann/json.hpp>

bool validNickname(std::string_view utf8)
{
    return rules::nexon::validNickname(utf8);
}

std::string nicknameKey(std::string_view nickname)
{
    return rules::nexon::nameKey(nickname).value_or(std::string(nickname));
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
