#pragma once

#include "rules/level_pace.h"
#include "rules/levelling_history.h"
#include "rules/symbol_days.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <variant>

// What the program keeps of one character's levelling between runs, in a file of its own
// named by the character's ocid: the end of each past day as the API's dated data gave it
// (a day without data too, so that no day is asked twice) and one snapshot of its symbols
// a day, from which its daily symbol gain is measured. JSON, UTF-8:
//
//   {"kind": "maple-hunt levelling", "version": 1, "ocid": "…", "name": "…",
//    "days": {"2026-12-16": {"level": 250, "exp": "18657982581"}, "2026-12-15": null},
//    "symbols": {"2026-12-16": [{"kind": "arcane", "region": "레헬른", "level": 4,
//                                "growth": 10, "need": 27, "force": 60}]},
//    "readings": [{"at": 1797498000, "level": 250, "exp": "111947895484", "share": 60000}]}
//
// The readings are the look-ups' of the last day (LevelPace's), so that a pace outlasts
// a restart of the program; a file without them has none.
//
// Experience is written as text: it passes what a JSON number keeps exactly.
struct LevellingRecord {
    QString ocid;
    QString name;
    std::map<rules::Day, rules::DayRecord> days;
    std::map<rules::Day, std::vector<rules::nexon::Symbol>> symbols;
    std::vector<rules::ExperienceReading> readings; // oldest first

    // Days kept: the chart looks 30 days back, a year is kept for longer views; one
    // snapshot of symbols a day for the last weeks.
    static constexpr int daysKept = 400;
    static constexpr int symbolDaysKept = 35;
    static constexpr std::size_t mostReadings = rules::LevelPace::mostReadings;
    // The largest file read or written: a full year of days and five weeks of symbols
    // take well under 200 KiB.
    static constexpr qint64 largestFile = 1024 * 1024;

    // Drops what is older than the days kept before `today`.
    void prune(rules::Day today);
    QByteArray encode() const;

    // Why a file was not taken: damaged (not this format, or a figure no character has) or
    // foreign (another character's, by its ocid).
    struct Refused {
        enum class Why { Damaged, Foreign } why = Why::Damaged;
        QString detail;
    };
    static std::variant<LevellingRecord, Refused> decode(const QByteArray &bytes, const QString &ocid);
};
