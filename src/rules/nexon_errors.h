#pragma once

#include <optional>
#include <string>
#include <string_view>

// The NEXON Open API's error vocabulary. The API answers HTTP 400 for many different
// failures, so what went wrong is read from the body's error name
// ({"error": {"name": "OPENAPI000NN", "message": …}}), and from the status only when the
// body names nothing.
namespace rules::nexon {

enum class ErrorKind {
    ServerError, // OPENAPI00001, or a 5xx naming nothing
    Forbidden, // OPENAPI00002: the key may not use this, or a 403 naming nothing
    InvalidIdentifier, // OPENAPI00003: an ocid the API no longer knows
    InvalidParameter, // OPENAPI00004: also what the name look-up answers for an unknown name
    InvalidKey, // OPENAPI00005
    InvalidPath, // OPENAPI00006
    RateExceeded, // OPENAPI00007, or a 429 naming nothing
    Preparing, // OPENAPI00009: the data is being prepared
    GameMaintenance, // OPENAPI00010
    ApiMaintenance, // OPENAPI00011, or a 503 naming nothing
    Unknown, // another name (OPENAPI00012 has no documented meaning), or another status
};

struct ApiError {
    ErrorKind kind = ErrorKind::Unknown;
    // The error's name when the body gives one that is a code (capitals and digits, at most
    // 24): safe to log and to show. Empty otherwise.
    std::string name;
};

// What a reply of this status and body failed with; nothing for a 200.
std::optional<ApiError> errorOf(int status, std::string_view body);

// The kind an error name stands for (Unknown for a name the API does not document).
ErrorKind errorKindNamed(std::string_view name);

} // namespace rules::nexon
