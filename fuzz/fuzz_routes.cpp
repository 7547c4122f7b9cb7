// Feeds arbitrary bytes to the hunting-ground table parser. On success the table must
// be complete and self-consistent, and writing it back out must parse to the same
// table; on failure the error kind must follow the bytes' UTF-8 validity. Appending a
// newline never changes the outcome.

#include "data/ground_table.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_routes: %s\n", what);
        std::abort();
    }
}

bool hasNewlineOrTab(const std::string &utf8)
{
    for (QChar c : QString::fromStdString(utf8)) {
        switch (c.unicode()) {
        case u'\t':
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case u'\u0085':
        case u'\u2028':
        case u'\u2029':
            return true;
        default:
            break;
        }
    }
    return false;
}

QByteArray write(const GroundTable &routes)
{
    QByteArray out;
    for (const auto &[key, entry] : routes.items()) {
        out += QByteArray::number(key / 2) + '\t' + QByteArray::number(key % 2) + '\t'
            + QByteArray::fromStdString(entry.region) + '\t' + QByteArray::fromStdString(entry.name) + '\t'
            + QByteArray::fromStdString(entry.note) + '\t' + QByteArray::number(qint64(entry.need)) + '\n';
    }
    return out;
}

constexpr auto unset = static_cast<GroundTable::LoadError>(-1);

void checkTable(const GroundTable &routes)
{
    const qint64 last = routes.lastLevel();
    check(last >= GroundTable::minimumLastLevel && last <= GroundTable::highestLevel, "a last level outside 289..300");
    check(routes.items().size() == std::size_t(2 * (last - GroundTable::firstLevel + 1)),
          "a loaded table does not hold both kinds of every level up to its last");
    for (const auto &[key, entry] : routes.items()) {
        check(key >= 20 && key <= 2 * last + 1, "a key outside the table's levels");
        check(!entry.region.empty() && !entry.name.empty() && !entry.note.empty(), "an empty text field");
        check(!hasNewlineOrTab(entry.region) && !hasNewlineOrTab(entry.name) && !hasNewlineOrTab(entry.note),
              "a text field holds a tab or a line break");
        const auto kind = static_cast<rules::Kind>(key % 2);
        check(GroundTable::key(key / 2, kind) == key, "a key that is no level and kind");
        const std::optional<rules::TableRow> got = routes.row(key / 2, kind);
        check(got.has_value() && *got == entry, "row() disagrees with items()");
    }
    for (qint64 level : {qint64(-1), qint64(0), qint64(9), last + 1, qint64(1) << 62}) {
        check(!routes.row(level, rules::Kind::Efficiency) && !routes.row(level, rules::Kind::Terrain),
              "row() answers outside the table");
    }
    for (qint64 level = GroundTable::firstLevel; level <= last; level += 37) {
        const std::optional<rules::TableNext> next = routes.next(level, rules::Kind::Efficiency);
        const std::optional<rules::TableRow> here = routes.row(level, rules::Kind::Efficiency);
        check(!next
                  || (next->level > level && next->level <= last
                      && (next->row.region != here->region || next->row.name != here->name)),
              "next() names a level or ground that is no change");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    GroundTable::LoadError error = unset;
    const std::optional<GroundTable> routes = GroundTable::parse(bytes, &error);

    GroundTable::LoadError againError = unset;
    const std::optional<GroundTable> again = GroundTable::parse(bytes + '\n', &againError);
    check(routes.has_value() == again.has_value(), "a trailing newline changes the outcome");

    if (!routes) {
        check(error == GroundTable::LoadError::Read || error == GroundTable::LoadError::Corrupt,
              "failure without an error kind");
        check((error == GroundTable::LoadError::Read) == !bytes.isValidUtf8(),
              "the Read error does not coincide with invalid UTF-8");
        check(againError == error, "a trailing newline changes the error kind");
        return 0;
    }

    check(bytes.isValidUtf8(), "a table loaded from invalid UTF-8");
    checkTable(*routes);
    check(again->items() == routes->items(), "a trailing newline changes the table");

    const std::optional<GroundTable> reread = GroundTable::parse(write(*routes));
    check(reread.has_value(), "the table written back out does not load");
    check(reread->items() == routes->items(), "the table written back out loads differently");
    return 0;
}
