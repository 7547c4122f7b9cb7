#include "rules/nexon_errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace rules::nexon {
namespace {

// Every error name the API is known to send, with what it means.
constexpr std::array<std::pair<std::string_view, ErrorKind>, 11> errorNames{{
    {"OPENAPI00001", ErrorKind::ServerError},
    {"OPENAPI00002", ErrorKind::Forbidden},
    {"OPENAPI00003", ErrorKind::InvalidIdentifier},
    {"OPENAPI00004", ErrorKind::InvalidParameter},
    {"OPENAPI00005", ErrorKind::InvalidKey},
    {"OPENAPI00006", ErrorKind::InvalidPath},
    {"OPENAPI00007", ErrorKind::RateExceeded},
    {"OPENAPI00009", ErrorKind::Preparing},
    {"OPENAPI00010", ErrorKind::GameMaintenance},
    {"OPENAPI00011", ErrorKind::ApiMaintenance},
    // Added to the API in 2025-12 without a documented meaning.
    {"OPENAPI00012", ErrorKind::Unknown},
}};

// A name reaches logs and the status line: only a short code of capitals and digits is one.
bool isCode(std::string_view name)
{
    return !name.empty() && name.size() <= 24 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::string nameIn(std::string_view body)
{
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (!document.is_object())
        return {};
    const auto error = document.find("error");
    if (error == document.end() || !error->is_object())
        return {};
    const auto name = error->find("name");
    if (name == error->end() || !name->is_string())
        return {};
    const std::string &text = name->get_ref<const std::string &>();
    return isCode(text) ? text : std::string();
}

// With no name to go by, only some statuses say something; a 400 alone says nothing.
ErrorKind kindOfStatus(int status)
{
    if (status == 429)
        return ErrorKind::RateExceeded;
    if (status == 503)
        return ErrorKind::ApiMaintenance;
    if (status >= 500)
        return ErrorKind::ServerError;
    if (status == 403)
        return ErrorKind::Forbidden;
    return ErrorKind::Unknown;
}

} // namespace

ErrorKind errorKindNamed(std::string_view name)
{
    for (const auto &[known, kind] : errorNames) {
        if (known == name)
            return kind;
    }
    return ErrorKind::Unknown;
}

std::optional<ApiError> errorOf(int status, std::string_view body)
{
    if (status == 200)
        return std::nullopt;
    ApiError error;
    error.name = nameIn(body);
    error.kind = error.name.empty() ? kindOfStatus(status) : errorKindNamed(error.name);
    return error;
}

} // namespace rules::nexon
