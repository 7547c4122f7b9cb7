/*
 * Answers two yes-or-no questions about a reply body, parsing it afresh each time; a body that is
 * not a JSON object gets no for both.
 */
#include "nexon_reply.h"

#include <nlohmann/json.hpp>

namespace nexon {

bool isEmptyDay(std::string_view body)
{
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    // A body with "date" alone also gets no: another member must be there to be judged.
    if (!j.is_object() || !j.contains("date") || j.size() < 2)
        return false;
    for (const auto &[name, value] : j.items()) {
        if (name == "date")
            continue;
        // Zero and false count as data.
        const bool empty = value.is_null() || (value.is_string() && value.get_ref<const std::string &>().empty())
            || ((value.is_array() || value.is_object()) && value.empty());
        if (!empty)
            return false;
    }
    return true;
}

bool isNull(std::string_view body, const char *member)
{
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    return j.is_object() && j.contains(member) && j[member].is_null();
}

} // namespace nexon
