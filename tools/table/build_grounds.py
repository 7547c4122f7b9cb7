#!/usr/bin/env python3
"""Turns the game's field-map facts into resources/Grounds.tsv, the per-map data file.

Facts in, data out; nothing here scores or picks. tools/table/facts/ holds three files
read from the game's own data files (their first lines name the source):
kms_fields.tsv (names, entry levels, required Force, monster levels), kms_spawns.tsv
(what one full spawn holds) and kms_terrain.tsv (floors, ropes, width, swimming). This
script keeps the field maps a player hunts on, joins the three files and writes one
line per map. The rules core (src/rules) reads the file and does all the choosing; the
table tool (tools/table/table_tool.cpp) writes resources/Offline.tsv from the core's picks.

Which maps are kept (what is a hunting ground at all), each rule with its reason:

- a street of one of the AREAS below (the hunting areas a player finds on the world map),
  named by the region players know it by;
- a field map of the open world: map ids from 900000000 up are instance copies (staged
  rooms, quest and story copies, 프로텍트 에스페라) whose monsters mostly give nothing;
- not a hidden map ("숨겨진 ..."), which opens only after its own quest chain, nor a quest
  map ("... 어딘가");
- at least MIN_SPAWNS spawn points: fewer are story or bonus rooms;
- a name of at most MAX_SYLLABLES Hangul syllables, the longest the card's name row shows;
- held by the newer client's data (D2), unless OLDER_KEPT names the map with a reason:
  a map only the older client (D1) has may be gone from today's game;
- monsters whose level and figures (experience, HP) the facts hold for every spawn point,
  or, in the areas whose monsters neither data set holds (LATE_AREAS), none: the core
  estimates those and says so.

Two more rules over the kept maps as a whole:

- a map whose experience per monster is more than EVENT_FACTOR times the median of the
  maps whose monsters lie within 3 levels of its own is quest or event data, not a field
  (킹덤 로드's 241010xxx copies of its forests hold 침공의 씨앗, HP 9,999,999 and
  1,000,000 experience each, against some 30,000 for their level's monsters);
- where several maps of one region share a name, the card could not tell them apart: the
  lowest map id is kept (the others are copies, as 커닝 스퀘어's 7층 8층 B구역 twice).

Monster levels: a level more than ESCORT_BELOW levels under the map's entry level is an
escort or a leftover (시그너스 병사 in 리멘, a Lv.190 monster beside Lv.261 ones) and is
left out of the map's monster levels; its experience, if any, stays in the spawn's sum.

Route notes (ROUTE_NOTES) say how to get to grounds below 200 whose way in is not plain
from the region's name; Star Force (STAR_FORCE) comes from a wiki page the research
notes cite, since the game-data facts carry none.

Usage: python3 tools/table/build_grounds.py [--check]
  without arguments: writes resources/Grounds.tsv
  --check: exits non-zero when the file on disk differs from what this script makes
"""

import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FACTS_DIR = Path(__file__).resolve().parent / "facts"
TARGET = ROOT / "resources" / "Grounds.tsv"

MIN_SPAWNS = 10
MAX_SYLLABLES = 16
ESCORT_BELOW = 10
EVENT_FACTOR = 10
# The data file's own header; the core refuses a file without it (an older format).
HEADER = ("map_id\tregion\tstreet\tmap\tentry\tforce\tneed\tmonsters\tspawns\tspawn_exp\tmean_hp"
          "\tfloors\tropes\twidth\tswim\tfly\troute\tstar_force")
# Areas whose monsters neither data set holds (their maps come with no monster levels).
LATE_AREAS = {"도원경", "퀸스로드", "아르테리아", "카르시온", "탈라하트"}

# The hunting areas: street name -> the region players know it by. A street is listed
# when it is a region of the world map (or a part of one) with regular field maps.
AREAS = {
    # Victoria Island
    "헤네시스": "헤네시스", "버섯노래숲": "버섯노래숲", "골렘사원": "헤네시스",
    "커닝시티지하철": "커닝시티", "커닝 스퀘어": "커닝시티", "커닝타워": "커닝시티",
    "늪지대": "커닝시티", "불타버린땅": "페리온", "유적발굴지": "페리온",
    "한여름 밤의 숲": "엘리넬", "엘리넬 호수": "엘리넬", "요정 학원 엘리넬": "엘리넬",
    "엘린 숲": "엘린 숲", "엘린숲": "엘린 숲",
    # Ossyria and Ludus Lake
    "스카이로드": "오르비스", "오르비스탑": "오르비스", "천상의 크리세": "천상의 크리세",
    "엘나스산맥": "엘나스", "폐광": "엘나스",
    "루디브리엄성": "루디브리엄", "에오스탑": "루디브리엄", "시계탑최하층": "루디브리엄",
    "루더스호수": "지구방위본부", "아쿠아로드": "아쿠아리움",
    "무릉도원": "무릉", "무릉사원": "무릉", "무릉": "무릉",
    "선셋로드": "아리안트", "아리안트": "아리안트", "마가티아": "마가티아",
    "미나르숲": "리프레", "생명의동굴": "리프레", "리프레": "리프레",
    "타임로드": "시간의 신전", "시간의 신전": "시간의 신전",
    "황금사원": "황금사원",
    "암벽 거인 탐사 현장": "암벽 거인", "암벽 거인에게 가는 길": "암벽 거인",
    "암벽 거인의 몸": "암벽 거인", "암벽 거인의 내부": "암벽 거인",
    "기사단 요새": "기사단 요새", "킹덤 로드": "킹덤 로드",
    "황혼의 페리온": "황혼의 페리온",
    "뾰족귀 여우골짜기": "뾰족귀 여우마을", "뾰족귀 여우마을": "뾰족귀 여우마을",
    "구름 너머": "구름 너머",
    # Arcane River
    "망각의 호수": "소멸의 여로", "소멸의 화염지대": "소멸의 여로", "안식의 동굴": "소멸의 여로",
    "리버스 시티": "리버스 시티",
    "츄릅 포레스트": "츄츄 아일랜드", "에르밸리": "츄츄 아일랜드", "하늘고래산": "츄츄 아일랜드",
    "오색동산": "츄츄 아일랜드", "얌얌 아일랜드": "얌얌 아일랜드",
    "레헬른 뒷골목": "레헬른", "레헬른 야시장": "레헬른", "레헬른 무도회장": "레헬른",
    "레헬른 시계탑": "레헬른",
    "아르카나": "아르카나", "모라스": "모라스", "에스페라": "에스페라", "셀라스": "셀라스",
    "문브릿지": "문브릿지", "테네브리스": "고통의 미궁", "리멘": "리멘",
    # Grandis
    "세르니움": "세르니움", "불타는 세르니움": "불타는 세르니움", "호텔 아르크스": "호텔 아르크스",
    "오디움": "오디움", "도원경": "도원경", "퀸스로드": "아르테리아", "아르테리아": "아르테리아",
    "카르시온": "카르시온", "탈라하트": "탈라하트",
}

# Streets considered and left out, and why (the data notes in resources/README.md say the same).
NOT_USED = {
    "타락한 세계수": "opens at 190 with monsters of 210-219 and asks no Arcane Force: from 200 "
                     "the grounds are the Arcane River's, whose symbols the character grows",
    "world-tour and event streets": "일본, 중국, 말레이시아, 싱가포르, 프리미엄로드, 미니던전, "
                                    "히든스트리트 (a street shared by many areas), 판타스틱 "
                                    "테마파크, 크리티아스, 블랙헤븐, 기계무덤 and the like: side "
                                    "content or mixed streets, not a region a player follows",
}

# Maps only the older client's data holds that are kept anyway: map id -> the reason.
# None are: every level from 10 to 299 has grounds of the newer client.
OLDER_KEPT = {}

# Route notes for grounds below 200 whose way in is not plain from the region's name.
ROUTE_NOTES = {
    "커닝시티지하철": "커닝시티 지하철",
    "커닝 스퀘어": "커닝시티에서 커닝 스퀘어",
    "시계탑최하층": "시계탑 최하층",
    "암벽 거인에게 가는 길": "리프레에서 암벽 거인",
}

# Star Force the 시계탑 최하층 fields ask (hunting-grounds.md, from the wiki page cited
# there). Map id -> Star Force.
STAR_FORCE = {
    220060000: 25, 220070000: 25, 220060100: 25, 220070100: 25,
    220060200: 26, 220070200: 26, 220060300: 27, 220070300: 27,
    220060400: 28, 220070400: 28,
}


def read_tsv(name):
    """A facts file as a map from map id to its row (a dict of the header's columns)."""
    lines = [line for line in (FACTS_DIR / name).read_text(encoding="utf-8").split("\n")
             if line and not line.startswith("#")]
    header = lines[0].split("\t")
    return {int(row["map_id"]): row for row in (dict(zip(header, line.split("\t"))) for line in lines[1:])}


def entry_level(row):
    return int(row["lv_limit"]) if row["lv_limit"] else 0


def monster_levels(row):
    """The distinct monster levels of a map the facts know ("d1:" marks the older client's),
    without escorts and leftovers far below the entry level."""
    levels = set()
    for item in row["mob_levels"].split(","):
        item = item.strip().removeprefix("d1:")
        if item.isdigit():
            levels.add(int(item))
    entry = entry_level(row)
    return sorted(level for level in levels if not entry or level >= entry - ESCORT_BELOW)


def hangul_syllables(text):
    return sum(1 for c in text if "\uac00" <= c <= "\ud7a3")


def figures_known(spawn):
    have, _, total = spawn.get("mobs_known", "").partition("/")
    return bool(total) and have == total and int(spawn.get("spawn_exp") or 0) > 0


def kept(map_id, row, spawn):
    """Why the map is left out, or None when it is a hunting ground."""
    if row["street_name"] not in AREAS:
        return "not a hunting area"
    if map_id >= 900000000:
        return "an instance copy"
    name = row["map_name"]
    if name.startswith("숨겨진 ") or name.endswith(" 어딘가"):
        return "a hidden or quest map"
    if int(spawn.get("spawns") or 0) < MIN_SPAWNS:
        return "too few spawn points"
    if hangul_syllables(name) > MAX_SYLLABLES:
        return "a name longer than the card shows"
    if row["source"] != "D2" and map_id not in OLDER_KEPT:
        return "only the older client has it"
    if row["street_name"] in LATE_AREAS:
        return None if not row["mob_levels"].strip("?, ") else "monsters known where none were expected"
    if not monster_levels(row) or not figures_known(spawn):
        return "monsters without figures"
    return None


def force_of(row):
    if row["barrier_aut"]:
        return "authentic", int(row["barrier_aut"])
    if row["barrier_arc"]:
        return "arcane", int(row["barrier_arc"])
    return "none", 0


def line_of(map_id, row, spawn, terrain):
    entry = entry_level(row)
    levels = monster_levels(row)
    force, need = force_of(row)
    known = figures_known(spawn)
    fields = [
        str(map_id), AREAS[row["street_name"]], row["street_name"], row["map_name"], str(entry), force, str(need),
        ",".join(str(level) for level in levels), spawn.get("spawns") or "0",
        spawn["spawn_exp"] if known else "", spawn["mean_hp"] if known else "",
        terrain.get("floors", ""), terrain.get("ropes", ""), terrain.get("width", ""),
        terrain.get("swim", "0") or "0", terrain.get("fly", "0") or "0",
        ROUTE_NOTES.get(row["street_name"], "") if entry < 200 else "", str(STAR_FORCE.get(map_id, "")),
    ]
    for field in fields:
        if "\t" in field or "\n" in field:
            raise SystemExit(f"map {map_id}: a field holds a tab or a line break")
    return "\t".join(fields)


def experience_per_monster(spawn):
    return int(spawn["spawn_exp"]) / int(spawn["spawns"])


def event_data(map_ids, fields, spawns):
    """The kept maps whose monsters give far more than their level's (see EVENT_FACTOR)."""
    known = [m for m in map_ids if monster_levels(fields[m]) and figures_known(spawns[m])]
    mean = {m: sum(monster_levels(fields[m])) / len(monster_levels(fields[m])) for m in known}
    out = set()
    for m in known:
        near = [experience_per_monster(spawns[o]) for o in known if abs(mean[o] - mean[m]) <= 3]
        if experience_per_monster(spawns[m]) > EVENT_FACTOR * statistics.median(near):
            out.add(m)
    return out


def build():
    fields = read_tsv("kms_fields.tsv")
    spawns = read_tsv("kms_spawns.tsv")
    terrain = read_tsv("kms_terrain.tsv")
    chosen = [m for m, row in sorted(fields.items()) if kept(m, row, spawns.get(m, {})) is None]
    events = event_data(chosen, fields, spawns)
    named = set()
    lines = []
    for map_id in chosen:
        row = fields[map_id]
        key = (AREAS[row["street_name"]], row["map_name"])
        if map_id in events or key in named:
            continue
        named.add(key)
        lines.append(line_of(map_id, row, spawns.get(map_id, {}), terrain.get(map_id, {})))
    return ("# The hunting grounds: generated by tools/table/build_grounds.py from tools/table/facts; do not edit.\n"
            "# Columns and their sources: resources/README.md.\n" + HEADER + "\n" + "\n".join(lines) + "\n")


def main(argv):
    text = build()
    if "--check" in argv:
        current = TARGET.read_text(encoding="utf-8") if TARGET.exists() else ""
        if current != text:
            print(f"{TARGET} differs from what {Path(__file__).name} makes from the facts", file=sys.stderr)
            return 1
        return 0
    TARGET.write_bytes(text.encode("utf-8"))
    print(f"wrote {TARGET}: {text.count(chr(10)) - 3} grounds")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
