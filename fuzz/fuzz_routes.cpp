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

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_routes: %s\n", what);
        std::abort();
    }
}

bool hasNewlineOrTab(const QString &text)
{
    for (QChar c : text) {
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
        out += QByteArray::number(key / 2) + '\t' + QByteArray::number(key % 2) + '\t' + entry.region.toUtf8() + '\t'
            + entry.name.toUtf8() + '\t' + entry.note.toUtf8() + '\t' + QByteArray::number(entry.force) + '\n';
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
        check(!entry.region.isEmpty() && !entry.name.isEmpty() && !entry.note.isEmpty(), "an empty text field");
        check(!hasNewlineOrTab(entry.region) && !hasNewlineOrTab(entry.name) && !hasNewlineOrTab(entry.note),
              "a text field holds a tab or a line break");
        const std::optional<Entry> got = routes.get(key / 2, key % 2 == 1);
        check(got.has_value() && *got == entry, "get() disagrees with items()");
    }
    for (qint64 level : {qint64(-1), qint64(0), qint64(9), last + 1, qint64(1) << 62}) {
        check(!routes.get(level, false) && !routes.get(level, true), "get() answers outside the table");
    }
    for (qint64 level = GroundTable::firstLevel; level <= last; level += 37) {
        const std::optional<GroundTable::Next> next = routes.next(level, false);
        check(!next || (next->level > level && next->level <= last && next->entry != *routes.get(level, false)),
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
