#!/usr/bin/env python3
"""Checks the shipped resources/Offline.tsv against the field-map facts.

Reads the table and tools/table/facts/kms_fields.tsv on its own (it shares no code
with the generator) and requires for every row:

- its map name exists exactly (spaces and digits included) as a field map's name;
- some map of that name satisfies all of the following at once:
  - the row's level is not below the map's entry level;
  - from 200 the row's Force equals the map's required Arcane Force (200-259) or
    Authentic Force (260-289);
  - from 190 to 274 a monster of the map lies in the level window of the row's kind
    (kind 0: level to level + 6, kind 1: level - 5 to level + 8);
  - from 275 the map lies in 도원경, 아르테리아 (or its 퀸스로드 outer maps) or 카르시온.

Usage: check_offline_table.py [--self-test] [TABLE] [FACTS]
  --self-test: runs the checks on known-bad rows and fails unless each is caught.
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
WINDOW = {0: (0, 6), 1: (-5, 8)}
LATE_STREETS = {"도원경", "아르테리아", "퀸스로드", "카르시온"}


def read_facts(path):
    lines = [l for l in path.read_text(encoding="utf-8").split("\n") if l and not l.startswith("#")]
    header = lines[0].split("\t")
    by_name = {}
    for line in lines[1:]:
        row = dict(zip(header, line.split("\t")))
        by_name.setdefault(row["map_name"], []).append(row)
    return by_name


def levels_of(row):
    out = set()
    for item in row["mob_levels"].split(","):
        item = item.strip().removeprefix("d1:")
        if item.isdigit():
            out.add(int(item))
    return out


def map_faults(level, kind, force, row):
    """Why this map cannot be the ground of a row at this level and kind (empty: it can)."""
    faults = []
    if row["lv_limit"] and level < int(row["lv_limit"]):
        faults.append(f"below entry level {row['lv_limit']}")
    if level >= 200:
        column = "barrier_arc" if level < 260 else "barrier_aut"
        required = int(row[column]) if row[column] else 0
        if force != required:
            faults.append(f"Force {force}, the map requires {required}")
    if 190 <= level <= 274:
        low, high = WINDOW[kind]
        if not any(low <= mob - level <= high for mob in levels_of(row)):
            faults.append(f"monsters {sorted(levels_of(row))} outside the window")
    if level >= 275 and row["street_name"] not in LATE_STREETS:
        faults.append(f"street {row['street_name']} is not 도원경/아르테리아/카르시온")
    return faults


def row_faults(fields, by_name):
    level, kind, _region, name, _note, force = fields
    level, kind, force = int(level), int(kind), int(force)
    candidates = by_name.get(name)
    if not candidates:
        return [f"{name!r} is no field map's name"]
    faults = [map_faults(level, kind, force, row) for row in candidates]
    if any(not f for f in faults):
        return []
    return [f"{name} ({row['map_id']}): " + "; ".join(f) for row, f in zip(candidates, faults)]


def check_table(table, by_name):
    problems = []
    lines = table.read_text(encoding="utf-8").split("\n")
    rows = [line.split("\t") for line in lines if line]
    for fields in rows:
        if len(fields) != 6:
            problems.append(f"malformed line {fields}")
            continue
        for fault in row_faults(fields, by_name):
            problems.append(f"level {fields[0]} kind {fields[1]}: {fault}")
    return len(rows), problems


# Rows the checks must reject, each with the fault it carries.
BAD_ROWS = [
    (["60", "0", "빅토리아 아일랜드", "돼지의 해변", "x", "0"], "no such map"),
    (["252", "0", "고통의 미궁", "고통의 미궁 내부 3", "x", "760"], "name spaced unlike the game"),
    (["213", "0", "츄츄 아일랜드", "츄릅포레스트 깊은 곳", "x", "110"], "Force 110 for 100"),
    (["247", "0", "문브릿지", "공허의 파도1", "x", "670"], "Force 670 for 730"),
    (["260", "0", "세르니움", "해변 암석 지대 1", "x", "50"], "the older Force 50 for 30"),
    (["205", "0", "츄츄 아일랜드", "몽땅 동글숲2", "x", "100"], "below entry level 210"),
    (["195", "0", "타락한 세계수", "하단 왼쪽 줄기", "x", "0"], "monsters 210, above the window"),
    (["199", "1", "황혼의 페리온", "인적이 끊긴 남쪽령", "x", "0"], "monsters 190, below kind 1's window"),
    (["271", "0", "오디움", "잠긴 문 뒤 실험실 4", "x", "200"], "monsters 279, above kind 0's window"),
    (["280", "0", "오디움", "점령당한 골목 1", "x", "160"], "Odium from 275"),
    (["285", "1", "카르시온", "거대 산호 군락 1", "x", "330"], "Force 330 for 430"),
]
GOOD_ROWS = [
    ["252", "0", "고통의 미궁", "고통의 미궁 내부3", "x", "760"],
    ["260", "0", "세르니움", "해변 암석 지대 1", "x", "30"],
    ["285", "1", "카르시온", "거대 산호 군락 1", "x", "430"],
    ["199", "0", "구름 너머", "수호령의 산책로3", "x", "0"],
]


def self_test(by_name):
    failures = []
    for fields, fault in BAD_ROWS:
        if not row_faults(fields, by_name):
            failures.append(f"not caught: {fields[3]} at {fields[0]} ({fault})")
    for fields in GOOD_ROWS:
        faults = row_faults(fields, by_name)
        if faults:
            failures.append(f"sound row rejected: {faults}")
    return failures


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    table = Path(args[0]) if args else ROOT / "resources" / "Offline.tsv"
    facts = Path(args[1]) if len(args) > 1 else ROOT / "tools" / "table" / "facts" / "kms_fields.tsv"
    by_name = read_facts(facts)
    if "--self-test" in argv:
        failures = self_test(by_name)
        print("\n".join(failures) or f"{len(BAD_ROWS)} bad rows caught, {len(GOOD_ROWS)} sound rows passed")
        return 1 if failures else 0
    count, problems = check_table(table, by_name)
    if problems:
        print("\n".join(problems))
        print(f"{len(problems)} of {count} rows fail")
        return 1
    if count != 560:
        print(f"{count} rows, expected 560")
        return 1
    print(f"{count} rows checked against {sum(len(v) for v in by_name.values())} field maps")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
