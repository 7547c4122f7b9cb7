#pragma once

#include "data/levelling_record.h"

#include <QSet>
#include <QString>

#include <optional>

// The characters' levelling records on disk, one file a character named by its ocid, under
// the XDG data directory ($XDG_DATA_HOME/maple-hunt/levelling/<ocid>.json, else
// ~/.local/share/…). A file that is damaged, another character's, or not a regular file
// of at most LevellingRecord::largestFile is never trusted: it is set aside (renamed to
// <ocid>.json.set-aside, replacing an earlier one) and the character starts afresh, so
// its days are fetched again. The log says so, once a file. Main thread only.
class LevellingStore {
public:
    // The records under `directory`.
    explicit LevellingStore(QString directory);

    // Where the program keeps them: under XDG_DATA_HOME, else ~/.local/share.
    static QString standardDirectory();

    // The file of a character; nothing for a text that is not an ocid.
    std::optional<QString> pathOf(const QString &ocid) const;

    // The character's record: as kept, or a fresh one (ocid set, nothing known) when none
    // is kept or the kept one could not be trusted.
    LevellingRecord load(const QString &ocid);
    // Writes the record; false (and one line in the log) when it cannot be.
    bool save(const LevellingRecord &record);

private:
    void note(const QString &path, const QString &message);

    QString directory_;
    QSet<QString> noted_;
};
