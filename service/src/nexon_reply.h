#pragma once

#include <string>
#include <string_view>

// How the NEXON Open API's replies are judged beyond their fields: the date-only reply of
// a day without data, and a list sent as null.
namespace nexon {

// Whether the body is the reply for a character with no data (yet): an object whose every
// member other than "date" is null, empty text, an empty list or an empty object.
bool isEmptyDay(std::string_view body);

// Whether the member is present and null (the API's way of sending an empty list).
bool isNull(std::string_view body, const char *member);

} // namespace nexon
