#pragma once

#include "data/ground_table.h"
#include "data/reply.h"
#include "rules/rules.h"
#include "ui/drawn.h"

#include <QFontDatabase>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Failure messages show texts as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace cardtest {

// The two faces the program registers at start-up.
inline void registerFaces()
{
    static const bool once = [] {
        QFontDatabase::addApplicationFont(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/regular.ttf"));
        QFontDatabase::addApplicationFont(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/semibold.ttf"));
        return true;
    }();
    (void)once;
}

// A complete table from 10 to `last` (every ground "맵 <level>-<kind>" in "지역 <level>",
// needing 100 Force), with the given lines appended; a later line replaces the earlier entry.
inline GroundTable table(const QStringList &overrides = {}, qint64 last = 289)
{
    QStringList lines;
    for (qint64 level = 10; level <= last; ++level) {
        for (int kind = 0; kind <= 1; ++kind)
            lines << QStringLiteral("%1\t%2\t지역 %1\t맵 %1-%2\t메모\t100").arg(level).arg(kind);
    }
    lines << overrides;
    const std::optional<GroundTable> routes = GroundTable::parse(lines.join(u'\n').toUtf8());
    EXPECT_TRUE(routes.has_value());
    return routes.value_or(GroundTable());
}

inline Reply reply(qint64 force, qint64 need, qint64 power = 1234567)
{
    Reply r;
    r.name = QStringLiteral("메이플용사");
    r.job = QStringLiteral("아크메이지(썬,콜)");
    r.level = 275;
    r.force = force;
    r.power = power;
    r.minimum = 100;
    r.terrain = ReplyGround{QStringLiteral("오디움"), QStringLiteral("지형 맵"), need};
    r.efficiency = ReplyGround{QStringLiteral("도원경"), QStringLiteral("효율 맵"), need};
    return r;
}

// The shipped table and the rules over the shipped data.
inline GroundTable shippedTable()
{
    const std::optional<GroundTable> loaded
        = GroundTable::load(QStringLiteral(MAPLE_HUNT_SOURCE_DIR "/resources/Offline.tsv"));
    EXPECT_TRUE(loaded);
    return loaded.value_or(GroundTable());
}

inline std::optional<rules::Rules> shippedRules()
{
    std::string error;
    std::optional<rules::Rules> loaded = rules::Rules::load(MAPLE_HUNT_SOURCE_DIR "/resources", &error);
    EXPECT_TRUE(loaded) << error;
    return loaded;
}

// The item of that role; fails the test when there is none.
inline Drawn item(const Drawing &items, const QString &role)
{
    const Drawn *found = findRole(items, role);
    EXPECT_NE(found, nullptr) << "no item " << role.toStdString();
    return found ? *found : Drawn();
}

inline bool has(const Drawing &items, const QString &role)
{
    return findRole(items, role) != nullptr;
}

} // namespace cardtest
