#!/usr/bin/env python3
"""Builds resources/Offline.tsv from the field-map facts and the band choices below.

Facts in, table out. Every ground is named by its map id in
tools/table/facts/kms_fields.tsv (field maps of KMS taken from the game's own data
files; its first line names the source). The map name, the region and the Force of
every row come from that file: the name is the game's map name exactly as written
there, the region is the area the map's street lies in (REGION below), and the Force
is the map's required Arcane Force for levels 200-259 and its required Authentic
Force for 260-289 (0 below 200). What stays hand-written is the judgement: which
ground each level band gets for each kind, and the note.

Level windows. A monster at the character's level or a few levels above it gives
the most experience per kill that the character still kills quickly: far below, the
experience per kill falls behind the next area; further above, the level gap cuts the
damage dealt. So

  kind 0 (경험치 효율): some monster of the map lies at level L to L + 6,
  kind 1 (편한 지형):   some monster of the map lies at level L - 5 to L + 8,

for a character of level L. Kind 0 bands start where the previous ground's monsters
leave the window or where a better area opens (an entry level, or a map with more
spawn points or experience per spawn at the same monster level), not on round
numbers. Kind 1 picks, among the maps inside its wider window, the easier one: few
floors and ropes (the terrain figures of the research data), no swimming, and the
lower Force tier; each kind 1 band says why in one short comment.

The generator enforces the windows for every level from 10 to 274 with the facts'
monster levels (D2's, D1's only where D2 lacks the monster; below 190 the research
data marks old monsters' levels as less certain, see resources/README.md). From 275
to 289 no monster level is known; those bands name 도원경, 아르테리아 (with its
퀸스로드 outer maps) and 카르시온 grounds, whose Authentic Force tiers order them, and
the generator checks that they lie there.

Notes are hand-written; "{lv}" in a note becomes the map's monster levels from the
facts ("200~201"), "{entry}" its entry level.

Usage: python3 tools/table/build_offline_table.py [--check | --grounds | --check-grounds]
  without arguments: writes resources/Offline.tsv
  --check: exits non-zero when the file on disk differs from what this script makes
  --grounds, --check-grounds: the same for resources/Grounds.tsv (see the end of this file)
  --self-test-grounds: fails unless the Grounds.tsv check catches known faults
"""

import sys
from pathlib import Path

GUIDE = "\u2192 "  # the guide prefix: a note starting with it is a route

FIRST, LAST = 10, 289
ROOT = Path(__file__).resolve().parents[2]
FACTS = Path(__file__).resolve().parent / "facts" / "kms_fields.tsv"
TARGET = ROOT / "resources" / "Offline.tsv"

# Level windows (monster level minus character level) per kind, see the docstring.
WINDOW = {0: (0, 6), 1: (-5, 8)}
WINDOW_CHECKED = (FIRST, 274)
# Streets whose maps may serve 275-289 (퀸스로드 is Arteria's outer ring).
LATE_STREETS = {"도원경", "아르테리아", "퀸스로드", "카르시온"}

# The region a player finds on the world map, by the map's street name; a street
# not listed here is itself the name players know.
REGION = {
    "루디브리엄성": "루디브리엄", "시계탑최하층": "루디브리엄", "에오스탑": "루디브리엄",
    "루더스호수": "지구방위본부",
    "스카이로드": "오르비스",
    "엘나스산맥": "엘나스", "폐광": "엘나스",
    "미나르숲": "리프레", "생명의동굴": "리프레",
    "타임로드": "시간의 신전",
    "무릉도원": "무릉", "무릉사원": "무릉",
    "선셋로드": "아리안트",
    "요정 학원 엘리넬": "엘리넬", "한여름 밤의 숲": "엘리넬", "엘리넬 호수": "엘리넬",
    "커닝시티지하철": "커닝시티", "커닝 스퀘어": "커닝시티", "커닝타워": "커닝시티",
    "암벽 거인에게 가는 길": "암벽 거인", "암벽 거인의 몸": "암벽 거인",
    "암벽 거인의 내부": "암벽 거인",
    "망각의 호수": "소멸의 여로", "소멸의 화염지대": "소멸의 여로", "안식의 동굴": "소멸의 여로",
    "츄릅 포레스트": "츄츄 아일랜드", "에르밸리": "츄츄 아일랜드", "하늘고래산": "츄츄 아일랜드",
    "레헬른 뒷골목": "레헬른", "레헬른 야시장": "레헬른", "레헬른 무도회장": "레헬른",
    "레헬른 시계탑": "레헬른",
    "테네브리스": "고통의 미궁",
    "퀸스로드": "아르테리아",
}

# key: (map id in the facts file, note)
GROUNDS = {
    # Victoria Island, Ossyria and the other classic areas: no Force.
    "spore_hill": (100020000, "몬스터 Lv.{lv}"),
    "suspicious_hill": (100010001, "몬스터 Lv.{lv}"),
    "warm_shade": (100020500, "몬스터 Lv.{lv}"),
    "line2_2": (103020410, GUIDE + "커닝시티 지하철"),
    "line2_3": (103020420, GUIDE + "커닝시티 지하철"),
    "boar_land": (102030000, "몬스터 Lv.{lv}"),
    "croco": (103030200, "몬스터 Lv.{lv}"),
    "burning_heat": (102030300, "몬스터 Lv.{lv}"),
    "golem2": (100040200, "몬스터 Lv.{lv}"),
    "golem3": (100040300, "몬스터 Lv.{lv}"),
    "lake_path2": (101070200, "몬스터 Lv.{lv}"),
    "on_lake1": (101071000, "몬스터 Lv.{lv}"),
    "study3": (101072600, "몬스터 Lv.{lv}"),
    "square_12a": (103040100, GUIDE + "커닝시티에서 커닝 스퀘어"),
    "square_12c": (103040102, GUIDE + "커닝시티에서 커닝 스퀘어"),
    "square_34a": (103040200, "몬스터 Lv.{lv}"),
    "square_56a": (103040300, "몬스터 Lv.{lv}"),
    "square_56d": (103040303, "몬스터 Lv.{lv}"),
    "square_78c": (103040420, "몬스터 Lv.{lv}"),
    "square_vip_a": (103040440, "몬스터 Lv.{lv}"),
    "cloud_park4": (200050000, "몬스터 Lv.{lv}"),
    "yellow_garden2": (200010121, "몬스터 Lv.{lv}"),
    "lawless2": (200100500, "몬스터 Lv.{lv}"),
    "eos69": (221022000, "몬스터 Lv.{lv}"),
    "eos35": (221021500, "몬스터 Lv.{lv}"),
    "sky_terrace3": (220010800, "몬스터 Lv.{lv}"),
    "toy_1_5": (220020400, "몬스터 Lv.{lv}"),
    "toy_2_2": (220030100, "몬스터 Lv.{lv}"),
    "time_road3": (220040300, "몬스터 Lv.{lv}"),
    "lost_time2": (220050200, "몬스터 Lv.{lv}"),
    "kulan5": (221040400, "몬스터 Lv.{lv}"),
    "sleeping_desert": (260020610, "몬스터 Lv.{lv}"),
    "bear2": (250010302, "몬스터 Lv.{lv}"),
    "low_dojo": (250020100, "몬스터 Lv.{lv}"),
    "peach1": (250010500, "몬스터 Lv.{lv}"),
    "herb50": (251010100, "몬스터 Lv.{lv}"),
    "moss_entry": (300010000, "몬스터 Lv.{lv}"),
    # Ludibrium clock tower, lowest floor: Star Force fields.
    "forgotten1": (220070000, GUIDE + "루디브리엄 시계탑 최하층"),
    "forgotten2": (220070100, "스타포스 필요 · Lv.{lv}"),
    "forgotten3": (220070200, "스타포스 필요 · Lv.{lv}"),
    "forgotten4": (220070300, "스타포스 필요 · Lv.{lv}"),
    "light_cave": (240050300, "몬스터 Lv.{lv}"),
    "fire_dark_field": (240020100, GUIDE + "리프레에서 미나르숲으로"),
    "guardian_room2": (252020200, "몬스터 Lv.{lv}"),
    "sharp_cliff4": (211040600, "몬스터 Lv.{lv}"),
    "dragon_forest1": (240030100, "몬스터 Lv.{lv}"),
    "dead_trees1": (211041100, "몬스터 Lv.{lv}"),
    "dead_trees3": (211041300, "몬스터 Lv.{lv}"),
    "wyvern_canyon": (240040400, "몬스터 Lv.{lv}"),
    "canyon_west": (240040300, "몬스터 Lv.{lv}"),
    "dead_dragon_nest": (240040510, "몬스터 Lv.{lv}"),
    "memory2": (270010200, "몬스터 Lv.{lv}"),
    "oblivion5": (270030500, "몬스터 Lv.{lv}"),
    "cafe1": (103041110, "몬스터 Lv.{lv}"),
    "cafe2": (103041115, "몬스터 Lv.{lv}"),
    "records2": (103041135, "몬스터 Lv.{lv}"),
    "bee_nest": (240091400, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "giant_top2": (240092300, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "giant_inside2": (240093100, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "armory1": (271030310, "몬스터 Lv.{lv} · 기사단 요새"),
    "armory2": (271030320, "몬스터 Lv.{lv} · 기사단 요새"),
    "tragedy_start5": (241000211, "몬스터 Lv.{lv}"),
    "tragedy_deep4": (241000202, "몬스터 Lv.{lv}"),
    "blaze2": (241000208, "몬스터 Lv.{lv}"),
    "darkness2": (241000228, "몬스터 Lv.{lv}"),
    "tragedy_end5": (241000221, "몬스터 Lv.{lv}"),
    # Twilight Perion and beyond the clouds: the monsters of levels 186-200.
    "weathered_rocks": (273020300, "몬스터 Lv.{lv}"),
    "dig2": (273040100, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "dig3": (273040200, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "spirit_walk3": (410000123, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    # Arcane River: the map's Arcane Force is shown instead of the note.
    "joy_anger": (450001011, "몬스터 Lv.{lv} · 망각의 호수"),
    "sorrow_fun": (450001015, "몬스터 Lv.{lv} · 망각의 호수"),
    "fun": (450001016, "몬스터 Lv.{lv} · 망각의 호수"),
    "rock_fire": (450001111, "몬스터 Lv.{lv} · 화염지대"),
    "fire_soul": (450001113, "몬스터 Lv.{lv} · 화염지대"),
    "arma_hideout": (450001230, "몬스터 Lv.{lv} · 안식의 동굴"),
    "short_round1": (450002008, "몬스터 Lv.{lv} · 아케인심볼"),
    "short_round2": (450002009, "몬스터 Lv.{lv} · 아케인심볼"),
    "rapids3": (450002014, "몬스터 Lv.{lv}"),
    "whale_top": (450002019, "몬스터 Lv.{lv}"),
    "mushbird5": (450015080, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "outlaws2": (450003210, "몬스터 Lv.{lv} · 아케인심볼"),
    "chicken2": (450003310, "몬스터 Lv.{lv}"),
    "trophy2": (450003350, "몬스터 Lv.{lv}"),
    "red_shoes2": (450003450, "몬스터 Lv.{lv}"),
    "water_sun": (450005121, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "sun_earth": (450005131, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "coral_road2": (450006010, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "brothers3": (450006160, "몬스터 Lv.{lv}"),
    "shadow2": (450006210, "몬스터 Lv.{lv}"),
    "last_light1": (450016010, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "last_light6": (450016060, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "abyss6": (450016160, "몬스터 Lv.{lv}"),
    "star_abyss1": (450016210, "몬스터 Lv.{lv}"),
    "maze_inner1": (450011420, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "maze_inner3": (450011400, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "tears_mid2": (450012110, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "world_end_1_8": (450012380, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    # Grandis: the map's Authentic Force is shown instead of the note.
    "beach_rock2": (410000530, "몬스터 Lv.{lv} · 어센틱심볼"),
    "east_wall3": (410000660, "몬스터 Lv.{lv} · 어센틱심볼"),
    "library6": (410000750, "몬스터 Lv.{lv} · 어센틱심볼"),
    "battle_west2": (410000930, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "battle_east6": (410001030, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "burning_library6": (410000890, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "drive_in2": (410003100, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "gate_road5": (410007005, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    "alley4": (410007009, "몬스터 Lv.{lv} · 입장 Lv.{entry}"),
    # 275-289: monster levels unknown; the Authentic Force tiers order the maps.
    "spring2": (410007027, "도원경 봄 · 입장 Lv.{entry}"),
    "spring3": (410007038, "도원경 봄 · 입장 Lv.{entry}"),
    "summer2": (410007030, "도원경 여름 · 입장 Lv.{entry}"),
    "summer3": (410007040, "도원경 여름 · 입장 Lv.{entry}"),
    "autumn2": (410007033, "도원경 가을 · 입장 Lv.{entry}"),
    "outer_battle1": (410007546, "퀸스로드 외곽 · 입장 Lv.{entry}"),
    "outer_battle2": (410007547, "퀸스로드 외곽 · 입장 Lv.{entry}"),
    "lowest3": (410007529, "최하층 · 입장 Lv.{entry}"),
    "top2": (410007538, "최상층 · 입장 Lv.{entry}"),
    "coral_colony3": (410007622, "카르시온 · 입장 Lv.{entry}"),
    "calm_shore2": (410007624, "카르시온 · 입장 Lv.{entry}"),
    "dark_trunk1": (410007643, "카르시온 · 입장 Lv.{entry}"),
    "sunken_ruins3": (410007666, "카르시온 · 입장 Lv.{entry}"),
}

# (first level, last level, ground) per kind, in level order.
BANDS = {
    0: [
        (10, 12, "spore_hill"),
        (13, 15, "line2_2"),
        (16, 17, "line2_3"),          # 64 spawn points
        (18, 20, "boar_land"),
        (21, 23, "croco"),
        (24, 26, "burning_heat"),
        (27, 28, "golem3"),
        (29, 31, "lake_path2"),
        (32, 34, "study3"),
        (35, 39, "square_12c"),       # Kerning Square: two floors, 31 spawn points
        (40, 42, "square_34a"),
        (43, 45, "square_56d"),
        (46, 49, "square_78c"),
        (50, 52, "cloud_park4"),
        (53, 55, "yellow_garden2"),
        (56, 58, "eos69"),
        (59, 62, "eos35"),
        (63, 66, "sky_terrace3"),
        (67, 69, "toy_2_2"),
        (70, 73, "time_road3"),       # 42 spawn points
        (74, 75, "lost_time2"),
        (76, 80, "kulan5"),
        (81, 85, "bear2"),
        (86, 91, "peach1"),
        (92, 98, "forgotten1"),       # Star Force fields: 40 spawn points
        (99, 105, "forgotten2"),
        (106, 112, "forgotten3"),
        (113, 118, "fire_dark_field"),
        (119, 121, "forgotten4"),
        (122, 124, "sharp_cliff4"),
        (125, 128, "dragon_forest1"),
        (129, 132, "dead_trees1"),
        (133, 137, "wyvern_canyon"),
        (138, 141, "canyon_west"),
        (142, 145, "dead_dragon_nest"),
        (146, 149, "cafe2"),          # Kerning Tower: several times the experience per spawn
        (150, 153, "records2"),
        (154, 159, "bee_nest"),
        (160, 163, "giant_inside2"),
        (164, 167, "oblivion5"),
        (168, 172, "armory1"),
        (173, 176, "armory2"),
        (177, 180, "blaze2"),
        (181, 185, "darkness2"),
        (186, 192, "weathered_rocks"),  # 40 spawn points, monsters 190-192
        (193, 196, "dig3"),
        (197, 199, "spirit_walk3"),
        (200, 201, "joy_anger"),
        (202, 203, "sorrow_fun"),
        (204, 205, "rock_fire"),
        (206, 206, "fire_soul"),
        (207, 209, "arma_hideout"),   # twice the experience of the other cave maps
        (210, 213, "short_round2"),
        (214, 216, "rapids3"),
        (217, 219, "whale_top"),
        (220, 221, "outlaws2"),
        (222, 223, "trophy2"),
        (224, 224, "red_shoes2"),
        (225, 229, "sun_earth"),      # Arcana opens at 225
        (230, 236, "coral_road2"),    # Morass opens at 230: 70 spawn points
        (237, 239, "shadow2"),
        (240, 244, "last_light6"),    # Cellas opens at 240
        (245, 249, "abyss6"),
        (250, 254, "maze_inner3"),    # the Labyrinth of Suffering opens at 250
        (255, 257, "tears_mid2"),     # Limen opens at 255
        (258, 259, "world_end_1_8"),
        (260, 262, "east_wall3"),
        (263, 264, "library6"),
        (265, 267, "battle_east6"),
        (268, 269, "burning_library6"),
        (270, 272, "gate_road5"),     # Odium opens at 270, above Arcus in experience per spawn
        (273, 274, "alley4"),
        (275, 276, "spring2"),        # 도원경 ⬢230
        (277, 278, "summer2"),        # ⬢260
        (279, 279, "autumn2"),        # ⬢280
        (280, 281, "outer_battle1"),  # 아르테리아 opens at 280: 퀸스로드 ⬢330
        (282, 283, "lowest3"),        # ⬢360
        (284, 284, "top2"),           # ⬢400
        (285, 286, "calm_shore2"),    # 카르시온 opens at 285: ⬢430
        (287, 288, "dark_trunk1"),    # ⬢460
        (289, 289, "sunken_ruins3"),  # ⬢500
    ],
    1: [
        (10, 15, "suspicious_hill"),   # one rope, five floors
        (16, 21, "warm_shade"),        # three ropes, short map
        (22, 28, "golem2"),            # four ropes, six floors
        (29, 35, "on_lake1"),          # four ropes, four floors
        (36, 42, "square_12a"),        # two floors, two ropes
        (43, 48, "square_56a"),        # two floors, three ropes
        (49, 55, "square_vip_a"),      # two floors, two ropes
        (56, 62, "lawless2"),          # three floors
        (63, 72, "toy_1_5"),           # two ropes, three floors
        (73, 81, "sleeping_desert"),   # one rope, two floors
        (82, 88, "low_dojo"),          # two ropes, two floors
        (89, 96, "herb50"),            # four ropes, four floors
        (97, 103, "moss_entry"),       # three floors, no Star Force needed
        (104, 115, "light_cave"),      # two ropes, three floors
        (116, 124, "guardian_room2"),  # three floors
        (125, 136, "dead_trees3"),     # wide and low: five floors, no Star Force
        (137, 145, "memory2"),         # four ropes, six floors
        (146, 154, "cafe1"),           # three floors
        (155, 162, "giant_top2"),      # three floors
        (163, 167, "giant_inside2"),   # two floors, three ropes
        (168, 177, "tragedy_start5"),  # two floors, two ropes
        (178, 184, "tragedy_deep4"),   # two floors, two ropes
        (185, 191, "tragedy_end5"),    # two ropes
        (192, 199, "dig2"),            # five floors, five ropes, one monster kind
        (200, 206, "fun"),             # the lowest Arcane tier (✦30)
        (207, 213, "arma_hideout"),    # no ropes at all, ✦60 below Chu Chu's ✦100
        (214, 217, "short_round1"),    # three floors, three ropes, Chu Chu's lowest tier
        (218, 221, "mushbird5"),       # three floors, ✦130
        (222, 227, "chicken2"),        # two floors, three ropes
        (228, 234, "water_sun"),       # three floors, Arcana's lowest tier (✦280)
        (235, 241, "brothers3"),       # four floors, three ropes, below 그춤's ✦480
        (242, 249, "last_light1"),     # three floors, two ropes, ✦600
        (250, 255, "star_abyss1"),     # four floors, two ropes, ✦670 below the Labyrinth
        (256, 259, "maze_inner1"),     # five floors, the Labyrinth's lowest tier
        (260, 264, "beach_rock2"),     # four floors, four ropes
        (265, 269, "battle_west2"),    # four floors, Burning Cernium's ⬢50
        (270, 274, "drive_in2"),       # four floors, ⬢70 below Odium's ⬢130
        (275, 277, "spring3"),         # 도원경's lowest tier ⬢230, five floors
        (278, 280, "summer3"),         # ⬢260, six floors, four ropes
        (281, 284, "outer_battle2"),   # 퀸스로드 ⬢330, Arteria's lowest tier
        (285, 289, "coral_colony3"),   # 카르시온's lowest tier ⬢430
    ],
}


def read_facts(path=FACTS):
    """The facts file as a map from map id to its row (a dict of the header's columns)."""
    lines = [line for line in path.read_text(encoding="utf-8").split("\n")
             if line and not line.startswith("#")]
    header = lines[0].split("\t")
    facts = {}
    for line in lines[1:]:
        row = dict(zip(header, line.split("\t")))
        facts[int(row["map_id"])] = row
    return facts


def monster_levels(row):
    """Known monster levels of a map ("d1:" marks a level from the older data set)."""
    levels = []
    for item in row["mob_levels"].split(","):
        item = item.strip().removeprefix("d1:")
        if item.isdigit():
            levels.append(int(item))
    return sorted(set(levels))


def entry_level(row):
    return int(row["lv_limit"]) if row["lv_limit"] else 0


def force_at(row, level):
    """The Force a row at this level shows: 0 below 200, Arcane to 259, Authentic from 260."""
    if level < 200:
        return 0
    value = row["barrier_arc"] if level < 260 else row["barrier_aut"]
    return int(value) if value else 0


def hangul_syllables(text):
    return sum(1 for c in text if "\uac00" <= c <= "\ud7a3")


def note_text(row, template):
    levels = monster_levels(row)
    span = "" if not levels else (f"{levels[0]}" if len(levels) == 1 else f"{levels[0]}~{levels[-1]}")
    return template.replace("{lv}", span).replace("{entry}", row["lv_limit"])


def check(facts):
    problems = []
    for key, (map_id, template) in GROUNDS.items():
        row = facts.get(map_id)
        if row is None:
            problems.append(f"{key}: map {map_id} is not in the facts")
            continue
        if "{lv}" in template and not monster_levels(row):
            problems.append(f"{key}: note names monster levels the facts lack")
        if "{entry}" in template and not row["lv_limit"]:
            problems.append(f"{key}: note names an entry level the facts lack")
        if hangul_syllables(row["map_name"]) > 16:
            problems.append(f"{key}: name longer than 16 syllables")
    if problems:
        return problems
    for kind, bands in BANDS.items():
        expected = FIRST
        low, high = WINDOW[kind]
        for lo, hi, key in bands:
            if key not in GROUNDS:
                problems.append(f"kind {kind}: unknown ground {key}")
                continue
            if lo != expected or hi < lo:
                problems.append(f"kind {kind}: band {lo}-{hi} does not follow {expected - 1}")
            expected = hi + 1
            row = facts[GROUNDS[key][0]]
            name = row["map_name"]
            if lo < entry_level(row):
                problems.append(f"kind {kind}: {name} at {lo} before its entry level {entry_level(row)}")
            for level in range(lo, hi + 1):
                if level >= 200 and force_at(row, level) <= 0:
                    problems.append(f"kind {kind}: {name} at {level} has no Force in the facts")
                if WINDOW_CHECKED[0] <= level <= WINDOW_CHECKED[1] and not any(
                        low <= mob - level <= high for mob in monster_levels(row)):
                    problems.append(f"kind {kind}: {name} at {level}: no monster in the window")
                if level > WINDOW_CHECKED[1] and row["street_name"] not in LATE_STREETS:
                    problems.append(f"kind {kind}: {name} at {level} outside 도원경/아르테리아/카르시온")
        if expected != LAST + 1:
            problems.append(f"kind {kind}: bands end at {expected - 1}, not {LAST}")
    return problems


def ground_at(kind, level):
    return next(k for lo, hi, k in BANDS[kind] if lo <= level <= hi)


def rows(facts):
    for level in range(FIRST, LAST + 1):
        for kind in (0, 1):
            map_id, template = GROUNDS[ground_at(kind, level)]
            row = facts[map_id]
            region = REGION.get(row["street_name"], row["street_name"])
            yield (f"{level}\t{kind}\t{region}\t{row['map_name']}\t"
                   f"{note_text(row, template)}\t{force_at(row, level)}\n")


def main(argv):
    if {"--grounds", "--check-grounds", "--self-test-grounds"} & set(argv):
        return grounds_main(argv)
    facts = read_facts()
    problems = check(facts)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    text = "".join(rows(facts))
    if "--check" in argv:
        current = TARGET.read_text(encoding="utf-8") if TARGET.exists() else ""
        if current != text:
            print(f"{TARGET} differs from what the generator makes", file=sys.stderr)
            return 1
        return 0
    TARGET.write_bytes(text.encode("utf-8"))
    differing = sum(1 for level in range(FIRST, LAST + 1)
                    if ground_at(0, level) != ground_at(1, level))
    print(f"wrote {TARGET}: {LAST - FIRST + 1} levels, "
          f"{len({k for *_, k in BANDS[0]})} grounds for kind 0, "
          f"{len({k for *_, k in BANDS[1]})} for kind 1, "
          f"kinds differ on {differing} levels")
    return 0


# ---------------------------------------------------------------------------------------
# resources/Grounds.tsv: every ground open at each level 200-289 with the Force it needs,
# and the 편한 지형 candidates of each level, for the grounds library (src/grounds) that
# picks a ground for a level, a kind and a character's Force. Separate from the table
# above: it reads the facts files on its own and shares only REGION.
#
# Facts (tools/table/facts): kms_fields.tsv (entry level, required Arcane/Authentic Force,
# monster levels), kms_spawns.tsv (spawn points, summed base experience of one spawn) and
# kms_terrain.tsv (floors, ropes, swimming/flying).
#
# A ground is one Force tier of one street: the field maps (ids below 900000000, which are
# instanced copies) of that street with the same entry level and required Force. Levels
# 200-259 take the Arcane tiers whose entry level is 200-259, levels 260-289 the Authentic
# tiers whose entry level is 260-289; a tier is open at every level from its entry level to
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
GROUNDS_FIRST, GROUNDS_LAST, GROUNDS_AUTHENTIC = 200, 289, 260
GROUNDS_TARGET = ROOT / "resources" / "Grounds.tsv"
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
    return GROUNDS_REGION.get(street, REGION.get(street, street))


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
