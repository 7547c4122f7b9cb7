#!/usr/bin/env python3
"""Writes resources/Tiers.tsv, the Force tiers the program and the service still pick
from until they move to the rules core's picks (the table itself is written by the table
tool, tools/table/table_tool.cpp, from those picks).

Usage: python3 tools/table/build_offline_table.py (--grounds | --check-grounds | --self-test-grounds)
"""

import math
import statistics
import sys
from pathlib import Path

GUIDE = "\u2192 "  # the guide prefix: a note starting with it is a route

FIRST, LAST = 10, 299
ROOT = Path(__file__).resolve().parents[2]
FACTS_DIR = Path(__file__).resolve().parent / "facts"
TARGET = ROOT / "resources" / "Offline.tsv"

# Level windows (monster level minus character level) per kind, see the docstring.
WINDOW = {0: (0, 6), 1: (-5, 8)}
MIN_SPAWNS = 10  # fewer spawn points are story or bonus rooms, not hunting grounds
MAX_SYLLABLES = 16  # the longest name the card's name row shows whole
FAIR = 0.5  # kind 1: at least half the experience of the level's best ground
# Moving on, in the units of a level's cost (ln of the best score over the map's): to
# another map of the region when it pays 15 % more for a level; to another region when
# it pays 30 % more for twenty levels (or more for fewer, less for longer), and always
# when the current map pays less than KEEP of the level's best.
MOVE_MAP = math.log(1.15)
MOVE_REGION = 20 * math.log(1.3)
KEEP = 0.35
# The areas whose monsters neither data set holds, in the order they open; the Force
# tiers of each order its maps.
UNKNOWN_AREAS = ["도원경", "아르테리아", "카르시온", "탈라하트"]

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

# Areas and maps considered and left out, and why. Map ids from 900000000 up are
# instance copies (the staged "n단계" rooms, quest and story copies, 프로텍트 에스페라);
# their monsters mostly give no experience, so they would fail the scoring anyway.
NOT_USED = {
    "타락한 세계수": "opens at 190 with monsters of 210-219 and asks no Arcane Force: from 200 "
                     "the table names Arcane River grounds, whose symbols the character grows",
    "hidden maps (숨겨진 ...)": "숨겨진 호숫가, 숨겨진 화염지대, 숨겨진 동굴 (✦80) and the other "
                               "hidden maps open only after their own quest chain, and the 여로 "
                               "ones ask ✦80 where the 여로 symbol gives ✦30-60 for most of 200-209. "
                               "Scored, 숨겨진 동굴 would lead 203-209 with about twice the "
                               "experience per spawn of the regular cave maps; a table without "
                               "the character's Force cannot know the quest is done. The grounds "
                               "file leaves them out for the same reason",
    # The areas below are not left out: they are scored like every other area.
    "에스페라": "scored with the rest, never first: from 240 to 249 it comes within 5-15 % of "
                "셀라스, which opens at 240 and is kept",
    "문브릿지": "within 15 % of the Labyrinth at 252-254 for kind 0, so it is not worth the trip; "
                "kind 1's ground at 246-259 (few floors, ✦670-730 below the Labyrinth's ✦760-820)",
    "시계탑 최하층 (Star Force)": "scored with the rest: 12 to 34 floors and 13 to 29 ropes put "
                                "its fields at 30-80 % of the best ground of 96-121; a row "
                                "naming one would say its Star Force (STAR_FORCE)",
    "호텔 아르크스": "kind 0's ground from 270 to 274; kind 1 keeps 불타는 세르니움 (⬢50) there, "
                    "then 오디움 (⬢130-200) to 284",
    "275+ 편한 지형": "kind 1 keeps the known Odium maps and then the previous area's lowest "
                      "Force tier, so that it asks less Force than kind 0 from 275",
    "world-tour and event streets": "일본, 중국, 말레이시아, 싱가포르, 프리미엄로드, 미니던전, "
                                    "히든스트리트 (a street shared by many areas), 판타스틱 "
                                    "테마파크, 크리티아스, 블랙헤븐, 기계무덤 and the like: side "
                                    "content or mixed streets, not a region a player follows",
}

# Route notes for grounds below 200 whose way in is not plain from the region's name.
ROUTE_NOTES = {
    "커닝시티지하철": GUIDE + "커닝시티 지하철",
    "커닝 스퀘어": GUIDE + "커닝시티에서 커닝 스퀘어",
    "시계탑최하층": GUIDE + "시계탑 최하층",
    "암벽 거인에게 가는 길": GUIDE + "리프레에서 암벽 거인",
}

# Star Force the 시계탑 최하층 fields ask (hunting-grounds.md, from the wiki page cited
# there; the game-data facts carry no Star Force). Map id -> Star Force.
STAR_FORCE = {
    220060000: 25, 220070000: 25, 220060100: 25, 220070100: 25,
    220060200: 26, 220070200: 26, 220060300: 27, 220070300: 27,
    220060400: 28, 220070400: 28,
}


def main(argv):
    if {"--grounds", "--check-grounds", "--self-test-grounds"} & set(argv):
        return grounds_main(argv)
    print("resources/Offline.tsv is written by the table tool now: maple-table --write resources/Offline.tsv",
          file=sys.stderr)
    return 2


# ---------------------------------------------------------------------------------------
# resources/Grounds.tsv: every ground open at each level 200-299 with the Force it needs,
# and the 편한 지형 candidates of each level, for the grounds library (src/rules) that
# picks a ground for a level, a kind and a character's Force. Separate from the table
# above: it reads the facts files on its own and shares only AREAS (the regions' names).
#
# Facts (tools/table/facts): kms_fields.tsv (entry level, required Arcane/Authentic Force,
# monster levels), kms_spawns.tsv (spawn points, summed base experience of one spawn) and
# kms_terrain.tsv (floors, ropes, swimming/flying).
#
# A ground is one Force tier of one street: the field maps (ids below 900000000, which are
# instanced copies) of that street with the same entry level and required Force. Levels
# 200-259 take the Arcane tiers whose entry level is 200-259, levels 260-299 the Authentic
# tiers whose entry level is 260-299; a tier is open at every level from its entry level to
# the last level of its Force's range. Judgement, stated here and in resources/README.md:
#   - left out: hidden maps ("숨겨진 ..."), which open only after their own quest chain, and
#     quest maps ("... 어딘가"), whatever level the character has;
#   - the map named for a tier is the one with the most base experience per full spawn
#     (spawn points where the facts lack monster figures), then the lowest map id;
#   - at one level, tiers of equal Force are listed with the higher monsters first (the
#     library picks the first of equal Forces);
#   - 편한 지형 candidates: each tier's easiest map (not swimming or flying, then fewest
#     floors, then fewest ropes, then most spawn points, then lowest id), where its monsters
#     lie at level L - 5 to L + 8 (where the facts lack monster levels, 도원경 and later:
#     entry level L - 9 to L), listed easiest first by the same order.
GROUNDS_FIRST, GROUNDS_LAST, GROUNDS_AUTHENTIC = 200, 299, 260
GROUNDS_TARGET = ROOT / "resources" / "Tiers.tsv"
GROUNDS_FACTS = Path(__file__).resolve().parent / "facts"
GROUNDS_REGION = {"오색동산": "츄츄 아일랜드"}
GROUNDS_TERRAIN_WINDOW = (-5, 8)
GROUNDS_UNKNOWN_MONSTERS_WINDOW = 9


def grounds_read(name):
    lines = [line for line in (GROUNDS_FACTS / name).read_text(encoding="utf-8").split("\n")
             if line and not line.startswith("#")]
    header = lines[0].split("\t")
    return {int(row["map_id"]): row for row in (dict(zip(header, line.split("\t"))) for line in lines[1:])}


def grounds_region(row):
    street = row["street_name"]
    return GROUNDS_REGION.get(street, AREAS.get(street, street))


def grounds_mob_levels(row):
    return sorted({int(item.strip().removeprefix("d1:")) for item in row["mob_levels"].split(",")
                   if item.strip().removeprefix("d1:").isdigit()})


def grounds_tiers(fields):
    """(entry level, Force, street) -> map ids, for both Force types."""
    tiers = {}
    for map_id, row in sorted(fields.items()):
        name = row["map_name"]
        if map_id >= 900000000 or not row["lv_limit"] or name.startswith("숨겨진 ") or name.endswith(" 어딘가"):
            continue
        entry = int(row["lv_limit"])
        column = "barrier_arc" if entry < GROUNDS_AUTHENTIC else "barrier_aut"
        if GROUNDS_FIRST <= entry <= GROUNDS_LAST and row[column]:
            tiers.setdefault((entry, int(row[column]), row["street_name"]), []).append(map_id)
    return tiers


def grounds_experience_key(spawns, map_id):
    row = spawns.get(map_id, {})
    known = row.get("mobs_known", "0/1").split("/")
    exp = int(row["spawn_exp"]) if row.get("spawn_exp") and known[0] == known[1] else 0
    return (-exp, -int(row.get("spawns") or 0), map_id)


def grounds_terrain_key(terrain, spawns, map_id):
    row = terrain.get(map_id)
    if row is None:
        return (2, 0, 0, 0, map_id)
    return (int(row["swim"] == "1" or row["fly"] == "1"), int(row["floors"]), int(row["ropes"]),
            -int(spawns.get(map_id, {}).get("spawns") or 0), map_id)


def grounds_lines(fields, spawns, terrain):
    tiers = grounds_tiers(fields)
    best = {key: min(ids, key=lambda i: grounds_experience_key(spawns, i)) for key, ids in tiers.items()}
    easy = {key: min(ids, key=lambda i: grounds_terrain_key(terrain, spawns, i)) for key, ids in tiers.items()}

    def line(kind, level, key, map_id):
        row = fields[map_id]
        return f"{kind}\t{level}\t{key[1]}\t{grounds_region(row)}\t{row['map_name']}\n"

    out = []
    for level in range(GROUNDS_FIRST, GROUNDS_LAST + 1):
        authentic = level >= GROUNDS_AUTHENTIC
        open_ = [key for key in tiers if key[0] <= level and (key[0] >= GROUNDS_AUTHENTIC) == authentic]
        top = {key: max(grounds_mob_levels(fields[best[key]]) or [0]) for key in open_}
        for key in sorted(open_, key=lambda k: (k[1], -top[k], best[k])):
            out.append(line("ground", level, key, best[key]))
        low, high = GROUNDS_TERRAIN_WINDOW
        candidates = []
        for key in open_:
            mobs = grounds_mob_levels(fields[easy[key]])
            fits = (any(low <= mob - level <= high for mob in mobs) if mobs
                    else level - GROUNDS_UNKNOWN_MONSTERS_WINDOW <= key[0] <= level)
            if fits:
                candidates.append(key)
        for key in sorted(candidates, key=lambda k: grounds_terrain_key(terrain, spawns, easy[k])):
            out.append(line("terrain", level, key, easy[key]))
    return out


def grounds_verify(text, fields):
    """Faults of a Grounds.tsv text against the field facts alone (empty: none)."""
    by_name = {}
    for map_id, row in fields.items():
        if map_id < 900000000:
            by_name.setdefault(row["map_name"], []).append(row)
    tiers = grounds_tiers(fields)
    problems, seen = [], {}
    for number, text_line in enumerate(text.split("\n"), 1):
        if not text_line or text_line.startswith("#"):
            continue
        parts = text_line.split("\t")
        if len(parts) != 5 or parts[0] not in ("ground", "terrain") or not parts[1].isdigit() or not parts[2].isdigit():
            problems.append(f"line {number}: malformed")
            continue
        kind, level, force, region, name = parts[0], int(parts[1]), int(parts[2]), parts[3], parts[4]
        column = "barrier_arc" if level < GROUNDS_AUTHENTIC else "barrier_aut"
        matches = [row for row in by_name.get(name, [])
                   if grounds_region(row) == region and row["lv_limit"] and int(row["lv_limit"]) <= level
                   and (int(row["lv_limit"]) >= GROUNDS_AUTHENTIC) == (level >= GROUNDS_AUTHENTIC)
                   and row[column] and int(row[column]) == force]
        if not matches:
            problems.append(f"line {number}: no field map {region} {name} open at {level} needing {force}")
            continue
        if kind == "ground":
            seen.setdefault(level, []).append((int(matches[0]["lv_limit"]), force, matches[0]["street_name"]))
    for level in range(GROUNDS_FIRST, GROUNDS_LAST + 1):
        authentic = level >= GROUNDS_AUTHENTIC
        expected = {key for key in tiers if key[0] <= level and (key[0] >= GROUNDS_AUTHENTIC) == authentic}
        if sorted(seen.get(level, [])) != sorted(expected):
            problems.append(f"level {level}: the grounds named are not the tiers open there, each once")
    return problems


def grounds_self_test(text, fields):
    """Faults the check must catch, each made from the generated text; the names of those it missed."""
    lines = text.split("\n")

    def first(prefix):
        return next(i for i, line in enumerate(lines) if line.startswith(prefix))

    def changed(index, line):
        return "\n".join(lines[:index] + [line] + lines[index + 1:])

    morass = first("ground\t230\t520\t")
    cases = {
        "Force off by ten": changed(morass, lines[morass].replace("\t520\t", "\t510\t")),
        "a map the facts lack": changed(morass, lines[morass].replace("그날의 트뤼에페3", "그날의 트뤼에페9")),
        "a ground before its entry level": changed(first("ground\t229\t"), "ground\t229\t520\t모라스\t그날의 트뤼에페3"),
        "an Arcane ground at an Authentic level": changed(first("ground\t260\t"), "ground\t260\t30\t소멸의 여로\t풍화된 즐거움의 땅"),
        "a tier left out": "\n".join(lines[:morass] + lines[morass + 1:]),
        "a tier named twice": "\n".join(lines[:morass + 1] + [lines[morass].replace("그날의 트뤼에페3", "그날의 트뤼에페2")]
                                         + lines[morass + 1:]),
        "a malformed line": changed(morass, "ground\t230\t520\t모라스"),
        "a terrain map of the wrong region": changed(first("terrain\t280\t"), "terrain\t280\t400\t카르시온\t최상층 통로 4"),
    }
    return [name for name, bad in cases.items() if not grounds_verify(bad, fields)]


def grounds_main(argv):
    fields = grounds_read("kms_fields.tsv")
    text = ("# Generated by tools/table/build_offline_table.py --grounds from tools/table/facts; do not edit.\n"
            + "".join(grounds_lines(fields, grounds_read("kms_spawns.tsv"), grounds_read("kms_terrain.tsv"))))
    problems = grounds_verify(text, fields)
    if "--self-test-grounds" in argv:
        missed = grounds_self_test(text, fields)
        problems += [f"the grounds check misses: {name}" for name in missed]
        if problems:
            print("\n".join(problems), file=sys.stderr)
        return 1 if problems else 0
    if "--check-grounds" in argv:
        current = GROUNDS_TARGET.read_text(encoding="utf-8") if GROUNDS_TARGET.exists() else ""
        problems += grounds_verify(current, fields)
        if current != text:
            problems.append(f"{GROUNDS_TARGET} differs from what the generator makes")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    if "--check-grounds" not in argv:
        GROUNDS_TARGET.write_bytes(text.encode("utf-8"))
        print(f"wrote {GROUNDS_TARGET}: {text.count(chr(10) + 'ground')} ground lines, "
              f"{text.count(chr(10) + 'terrain')} terrain lines")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
