#pragma once

#include "rules/advice.h"
#include "rules/levels.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// The built-in hunting-ground table: for every level from 10 to its last level one
// ground for experience efficiency (kind 0) and one for comfortable terrain (kind 1).
// Its rows are the rules' picks for a character arriving at each level (written by
// tools/table); each names a ground of the rules' data by region and name.
//
// File format (Offline.tsv): UTF-8, one ground per line, six tab-separated fields:
// level, kind, region, name, note, force. Lines end at LF, VT, FF, CR, CRLF, NEL,
// LS or PS; empty lines are skipped; empty fields (adjacent tabs) are dropped.
// Integers are an optional sign and ASCII digits within 64 bits; a level lies within
// 10..300 (the game's highest level). A later line for the same level and kind
// replaces the earlier one. The last level is the highest level of any line; it must
// be at least 289, and both kinds of every level from 10 to it must be present.
class GroundTable {
public:
    enum class LoadError {
        Read, // the file is missing, unreadable or not valid UTF-8
        Corrupt, // a malformed line, a value out of range, or an incomplete table
    };

    static constexpr qint64 firstLevel = rules::firstTableLevel;
    // The lowest last level a table may have (tables once ended there) ...
    static constexpr qint64 minimumLastLevel = 289;
    // ... and the highest: the game's highest character level.
    static constexpr qint64 highestLevel = rules::topLevel;
    // A table file larger than this is refused unread (the real one is under 50 KB).
    static constexpr qint64 sizeLimit = 1024 * 1024;

    // Reads and checks the table file; nothing partial is ever returned. Only a regular
    // file of at most sizeLimit bytes is read; anything else is a Read error at once.
    static std::optional<GroundTable> load(const QString &location, LoadError *error = nullptr);
    // The same checks over the file's bytes.
    static std::optional<GroundTable> parse(const QByteArray &bytes, LoadError *error = nullptr);

    // The row for exactly this level and kind; no nearest-level search, no fallback.
    std::optional<rules::TableRow> row(qint64 level, rules::Kind kind) const;

    // The table's last level (0 for a table that holds nothing).
    qint64 lastLevel() const { return items_.empty() ? 0 : items_.rbegin()->first / 2; }

    // Where the ground of a kind changes next: the first level above `level` whose
    // ground (region or name) differs from the one at `level`, with that row. Nothing
    // when `level` is outside the table or its ground lasts to the last level.
    std::optional<rules::TableNext> next(qint64 level, rules::Kind kind) const;

    // Rows by level × 2 + kind.
    const std::map<qint64, rules::TableRow> &items() const { return items_; }

    static qint64 key(qint64 level, rules::Kind kind) { return level * 2 + qint64(kind); }

private:
    std::map<qint64, rules::TableRow> items_;
};

// The strict integer syntax of the table and of the service's headers: one optional
// "+" or "-", then one or more ASCII digits, nothing else, within the signed 64-bit range.
std::optional<qint64> parseStrictInteger(QStringView text);
