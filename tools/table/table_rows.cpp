#include "table_rows.h"

#include <algorithm>

namespace table {

std::optional<std::vector<Row>> build(const rules::Rules &rules, std::string *error)
{
    std::vector<Row> rows;
    for (std::int64_t level = rules::firstTableLevel; level <= rules::lastTableLevel; ++level) {
        for (const rules::Kind kind : {rules::Kind::Efficiency, rules::Kind::Terrain}) {
            const rules::Ground *ground = rules.tableGround(level, kind);
            if (!ground) {
                if (error)
                    *error = "level " + std::to_string(level) + " kind " + std::to_string(int(kind))
                        + ": no ground a character arriving there can enter";
                return std::nullopt;
            }
            rows.push_back(Row{level, kind, ground});
        }
    }
    return rows;
}

std::string note(const rules::Ground &ground)
{
    if (ground.starForce > 0)
        return "스타포스 " + std::to_string(ground.starForce) + " 필요";
    if (ground.estimated)
        return "입장 Lv." + std::to_string(ground.entry);
    if (!ground.route.empty())
        return "\u2192 " + ground.route;
    const std::string low = std::to_string(ground.monsters.front());
    if (ground.monsters.size() == 1)
        return "몬스터 Lv." + low;
    return "몬스터 Lv." + low + "~" + std::to_string(ground.monsters.back());
}

std::string text(const std::vector<Row> &rows)
{
    std::string out;
    for (const Row &row : rows) {
        out += std::to_string(row.level) + "\t" + std::to_string(int(row.kind)) + "\t" + row.ground->region + "\t"
            + row.ground->name + "\t" + note(*row.ground) + "\t" + std::to_string(row.ground->need) + "\n";
    }
    return out;
}

} // namespace table
