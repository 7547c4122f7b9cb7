#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the rules' data files: UTF-8 text, one record a line, fields separated by tabs,
// '#' starting a comment line. Used by the files' own readers only.
namespace rules::tsv {

// The largest data file read: the real ones are well under 1 MB.
inline constexpr std::size_t largestFile = 16 * 1024 * 1024;

// The whole file; nothing, with error set, when it cannot be read or is larger than largestFile.
std::optional<std::string> readFile(const std::string &path, std::string *error);

// A line of the text that is neither empty nor a comment, with its number (from 1). A CR
// before the line feed is not part of it.
struct Line {
    int number = 0;
    std::string_view text;
};
std::vector<Line> lines(std::string_view text);

// The fields of a line, cut at every tab (empty fields kept).
std::vector<std::string_view> fields(std::string_view line);

// An optional '+' or '-' and ASCII digits, nothing else, within 64 bits.
std::optional<std::int64_t> integer(std::string_view text);
// The same, or a decimal fraction after a '.'.
std::optional<double> decimal(std::string_view text);

// "line N: " for messages.
std::string where(const Line &line);

} // namespace rules::tsv
