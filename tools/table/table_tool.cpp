// maple-table: writes the hunting-ground table (resources/Offline.tsv) from the rules'
// picks, or checks that a file is what the rules pick.
//
//   maple-table [--resources DIR] --write FILE    writes the table
//   maple-table [--resources DIR] --check FILE    exits 1 when FILE differs, naming the first rows
//   maple-table [--resources DIR] --report        every row with its monsters' gap and Force
//   maple-table [--resources DIR] --arrival         the symbols a character arriving at each level has
//   maple-table [--resources DIR] --options LEVEL [--arcane N] [--authentic N] [--terrain]
//                                                 the grounds a character can enter, best first
//
// DIR holds Grounds.tsv and levelling/ (default: the source tree's resources/).
#include "rules/rules.h"
#include "table_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#ifndef MAPLE_TABLE_RESOURCES
#define MAPLE_TABLE_RESOURCES "resources"
#endif

namespace {

int usage()
{
    std::cerr << "usage: maple-table [--resources DIR] (--write FILE | --check FILE | --report | --arrival | "
                 "--options LEVEL [--arcane N] [--authentic N] [--terrain])\n";
    return 2;
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

int check(const std::string &built, const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::cerr << "maple-table: cannot read " << path << "\n";
        return 1;
    }
    const std::string shipped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (shipped == built)
        return 0;
    const std::vector<std::string> want = linesOf(built), have = linesOf(shipped);
    int shown = 0;
    for (std::size_t i = 0; i < std::max(want.size(), have.size()) && shown < 10; ++i) {
        const std::string a = i < have.size() ? have[i] : "(none)";
        const std::string b = i < want.size() ? want[i] : "(none)";
        if (a != b) {
            std::cerr << "line " << i + 1 << ": the file has \"" << a << "\", the rules pick \"" << b << "\"\n";
            ++shown;
        }
    }
    std::cerr << path << " is not what the rules pick; run maple-table --write " << path << "\n";
    return 1;
}

void report(const rules::Rules &rules, const std::vector<table::Row> &rows)
{
    for (const table::Row &row : rows) {
        const rules::Forces forces = rules.picker().assumed(row.level, rules::Forces{});
        const rules::Ground &g = *row.ground;
        const auto have = forces.of(g.force).value_or(0);
        std::printf("%lld\t%d\t%s\t%s\tmonsters %lld-%lld%s (%+.1f)\tneed %lld of %lld\t(arrival ✦%lld ⬢%lld)\n",
                    static_cast<long long>(row.level), int(row.kind), g.region.c_str(), g.name.c_str(),
                    static_cast<long long>(g.monsters.front()), static_cast<long long>(g.monsters.back()),
                    g.estimated ? " est." : "", g.meanMonsterLevel() - double(row.level),
                    static_cast<long long>(g.need), static_cast<long long>(have),
                    static_cast<long long>(*forces.arcane), static_cast<long long>(*forces.authentic));
    }
}

void options(const rules::Rules &rules, std::int64_t level, rules::Kind kind, const rules::Forces &known)
{
    const rules::Picker &picker = rules.picker();
    const rules::Forces forces = picker.assumed(level, known);
    std::printf("level %lld, ✦%lld ⬢%lld\n", static_cast<long long>(level), static_cast<long long>(*forces.arcane),
                static_cast<long long>(*forces.authentic));
    std::vector<rules::Option> all;
    double best = 0;
    for (const rules::Ground &g : rules.grounds().all()) {
        if (!picker.scoring().candidate(g, level))
            continue;
        const std::int64_t have = forces.of(g.force).value_or(0);
        rules::Option o{&g, picker.scoring().score(g, level, std::max(have, g.need)), 0};
        if (g.force == rules::ForceKind::None || have >= g.need)
            best = std::max(best, o.score.perHour);
        all.push_back(o);
    }
    for (rules::Option &o : all)
        o.value = rules::Scoring::value(kind, *o.ground, o.score, best);
    std::sort(all.begin(), all.end(), [](const rules::Option &a, const rules::Option &b) { return a.value > b.value; });
    for (std::size_t i = 0; i < all.size() && i < 25; ++i) {
        const rules::Option &o = all[i];
        const std::int64_t have = forces.of(o.ground->force).value_or(0);
        std::printf("%12.0f %-10s %-22s need %4lld%s mobs %5.1f exp %.2f dmg %.2f speed %.2f travel %.2f effort %.1f "
                    "spawn %lld\n",
                    o.value, o.ground->region.c_str(), o.ground->name.c_str(), static_cast<long long>(o.ground->need),
                    o.ground->force != rules::ForceKind::None && have < o.ground->need ? " (short)" : "",
                    o.ground->meanMonsterLevel(), o.score.experience, o.score.damage, o.score.speed, o.score.travel,
                    o.score.effort, static_cast<long long>(o.ground->spawnExp));
    }
    const rules::Pick pick = picker.pick(level, kind, known);
    if (pick.chosen.ground)
        std::printf("pick: %s %s (%s)\n", pick.chosen.ground->region.c_str(), pick.chosen.ground->name.c_str(),
                    pick.outcome == rules::Pick::Outcome::Chosen ? "chosen" : "short of Force");
}

void arrival(const rules::Rules &rules)
{
    for (std::int64_t level = rules::arcaneLevel; level <= rules::lastTableLevel; ++level) {
        const rules::Forces forces = rules.arrival().at(level);
        std::printf("%lld\t✦%lld\t⬢%lld\t", static_cast<long long>(level), static_cast<long long>(*forces.arcane),
                    static_cast<long long>(*forces.authentic));
        for (const rules::Arrival::Symbol &symbol : rules.arrival().symbolsAt(level))
            std::printf(" %s Lv.%lld", symbol.region.c_str(), static_cast<long long>(symbol.level));
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string resources = MAPLE_TABLE_RESOURCES;
    std::string mode, file;
    std::int64_t level = 0;
    rules::Forces known;
    rules::Kind kind = rules::Kind::Efficiency;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--resources" && i + 1 < argc)
            resources = argv[++i];
        else if (arg == "--options" && i + 1 < argc && mode.empty()) {
            mode = arg;
            level = std::atoll(argv[++i]);
        } else if (arg == "--arcane" && i + 1 < argc)
            known.arcane = std::atoll(argv[++i]);
        else if (arg == "--authentic" && i + 1 < argc)
            known.authentic = std::atoll(argv[++i]);
        else if (arg == "--terrain")
            kind = rules::Kind::Terrain;
        else if ((arg == "--write" || arg == "--check") && i + 1 < argc && mode.empty()) {
            mode = arg;
            file = argv[++i];
        } else if ((arg == "--report" || arg == "--arrival") && mode.empty())
            mode = arg;
        else
            return usage();
    }
    if (mode.empty())
        return usage();
    std::string error;
    const std::optional<rules::Rules> rules = rules::Rules::load(resources, &error);
    if (!rules) {
        std::cerr << "maple-table: " << error << "\n";
        return 1;
    }
    if (mode == "--arrival") {
        arrival(*rules);
        return 0;
    }
    if (mode == "--options") {
        options(*rules, level, kind, known);
        return 0;
    }
    const std::optional<std::vector<table::Row>> rows = table::build(*rules, &error);
    if (!rows) {
        std::cerr << "maple-table: " << error << "\n";
        return 1;
    }
    const std::string built = table::text(*rows);
    if (mode == "--check")
        return check(built, file);
    if (mode == "--report") {
        report(*rules, *rows);
        return 0;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << built;
    out.close();
    if (!out) {
        std::cerr << "maple-table: cannot write " << file << "\n";
        return 1;
    }
    return 0;
}
