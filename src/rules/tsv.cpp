#include "rules/tsv.h"

#include <charconv>
#include <fstream>

namespace rules::tsv {

std::optional<std::string> readFile(const std::string &path, std::string *error)
{
    const auto fail = [&](const std::string &why) -> std::optional<std::string> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fail("cannot read " + path);
    std::string text;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (text.size() > largestFile)
            return fail(path + " is too large to be one of the rules' data files");
    }
    if (file.bad())
        return fail("cannot read " + path);
    return text;
}

std::vector<Line> lines(std::string_view text)
{
    std::vector<Line> out;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        out.push_back(Line{number, line});
    }
    return out;
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return out;
        line.remove_prefix(tab + 1);
    }
}

std::optional<std::int64_t> integer(std::string_view text)
{
    // std::from_chars takes a '-' but no '+'.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (text.front() == '-' && text.size() == 1))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (code != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> decimal(std::string_view text)
{
    const std::size_t point = text.find('.');
    const std::optional<std::int64_t> whole = integer(text.substr(0, point));
    if (!whole)
        return std::nullopt;
    if (point == std::string_view::npos)
        return static_cast<double>(*whole);
    const std::string_view fraction = text.substr(point + 1);
    if (fraction.empty() || fraction.size() > 9)
        return std::nullopt;
    double part = 0;
    double scale = 1;
    for (const char c : fraction) {
        if (c < '0' || c > '9')
            return std::nullopt;
        part = part * 10 + (c - '0');
        scale *= 10;
    }
    const bool negative = text.front() == '-';
    return static_cast<double>(*whole) + (negative ? -part / scale : part / scale);
}

std::string where(const Line &line)
{
    return "line " + std::to_string(line.number) + ": ";
}

} // namespace rules::tsv
