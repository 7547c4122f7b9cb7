#!/usr/bin/env python3
"""Checks the shipped resources/Offline.tsv against the field-map facts.

Reads the table and tools/table/facts/kms_fields.tsv on its own (it shares no code with
the rules or the data generator) and requires for every row:

- its map name exists exactly (spaces and digits included) as the name of a field map
  the newer client's data hold (D2): a map only the older client has may be gone;
- some map of that name satisfies all of the following at once:
  - the row's level is not below the map's entry level;
  - the row's Force equals the Force the map asks for, Arcane or Authentic (0 where it
    asks for none): from 260 an Arcane ground is still open and asks for Arcane Force;
  - a map whose monsters are unknown lies in 도원경, 아르테리아 (or its 퀸스로드 outer
    maps), 카르시온 or 탈라하트;
  - a note naming monster levels ("몬스터 Lv.250~252") names the map's lowest and
    highest (escorts more than 10 levels below the entry level left out); a note naming
    an entry level ("입장 Lv.290") names the map's.

And for the table as a whole: its levels run from 10 to a last level of at least 289
without a gap, both kinds at every level.

Which ground a row names is the rules' choice; tests/rules holds the table to the picks.

Usage: check_offline_table.py [--self-test] [TABLE] [FACTS]
  --self-test: runs the checks on known-bad rows and fails unless each is caught.
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ESCORT_BELOW = 10
LATE_STREETS = {"도원경", "아르테리아", "퀸스로드", "카르시온", "탈라하트"}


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
    entry = int(row["lv_limit"]) if row["lv_limit"] else 0
    return {level for level in out if not entry or level >= entry - ESCORT_BELOW}


def map_faults(level, force, row):
    """Why this map cannot be the ground of a row at this level (empty: it can)."""
    faults = []
    if row["source"] != "D2":
        faults.append("only the older client's data hold it")
    if row["lv_limit"] and level < int(row["lv_limit"]):
        faults.append(f"below entry level {row['lv_limit']}")
    required = int(row["barrier_aut"] or row["barrier_arc"] or 0)
    if force != required:
        faults.append(f"Force {force}, the map asks for {required}")
    if not levels_of(row) and row["street_name"] not in LATE_STREETS:
        faults.append(f"no known monster, street {row['street_name']}")
    return faults


def note_faults(note, row):
    """Why the note does not tell this map's facts (empty: it does)."""
    if note.startswith("몬스터 Lv."):
        levels = sorted(levels_of(row))
        span = "" if not levels else str(levels[0]) if len(levels) == 1 else f"{levels[0]}~{levels[-1]}"
        if note != f"몬스터 Lv.{span}":
            return [f"note {note!r}, the map's monsters are {levels}"]
    if note.startswith("입장 Lv.") and note != f"입장 Lv.{row['lv_limit']}":
        return [f"note {note!r}, the map's entry level is {row['lv_limit']}"]
    return []


def row_faults(fields, by_name):
    level, _kind, _region, name, note, force = fields
    level, force = int(level), int(force)
    candidates = by_name.get(name)
    if not candidates:
        return [f"{name!r} is no field map's name"]
    faults = [map_faults(level, force, row) + note_faults(note, row) for row in candidates]
    if any(not f for f in faults):
        return []
    return [f"{name} ({row['map_id']}): " + "; ".join(f) for row, f in zip(candidates, faults)]


def check_table(table, by_name):
    problems = []
    lines = table.read_text(encoding="utf-8").split("\n")
    rows = [line.split("\t") for line in lines if line]
    seen = {}
    for fields in rows:
        if len(fields) != 6:
            problems.append(f"malformed line {fields}")
            continue
        seen[(int(fields[0]), int(fields[1]))] = fields
        for fault in row_faults(fields, by_name):
            problems.append(f"level {fields[0]} kind {fields[1]}: {fault}")
    problems += whole_table_faults(seen)
    return len(rows), problems


def whole_table_faults(seen):
    """Gaps and a short table."""
    if not seen:
        return ["no rows"]
    last = max(level for level, _kind in seen)
    problems = []
    if last < 289:
        problems.append(f"the table ends at {last}, before 289")
    for level in range(10, last + 1):
        for kind in (0, 1):
            if (level, kind) not in seen:
                problems.append(f"level {level} kind {kind} missing")
    if len(seen) != 2 * (last - 9):
        problems.append(f"{len(seen)} level/kind pairs for levels 10-{last}")
    return problems


# Rows the checks must reject, each with the fault it carries.
BAD_ROWS = [
    (["60", "0", "빅토리아 아일랜드", "돼지의 해변", "x", "0"], "no such map"),
    (["252", "0", "고통의 미궁", "고통의 미궁 내부 3", "x", "760"], "name spaced unlike the game"),
    (["213", "0", "츄츄 아일랜드", "츄릅포레스트 깊은 곳", "x", "110"], "Force 110 for 100"),
    (["247", "0", "문브릿지", "공허의 파도1", "x", "670"], "Force 670 for 730"),
    (["260", "0", "세르니움", "해변 암석 지대 1", "x", "50"], "the older Force 50 for 30"),
    (["205", "0", "츄츄 아일랜드", "몽땅 동글숲2", "x", "100"], "below entry level 210"),
    (["264", "0", "리멘", "세계가 끝나는 곳 1-9", "x", "30"], "an Arcane ground's Force written as Authentic"),
    (["285", "1", "카르시온", "거대 산호 군락 1", "x", "330"], "Force 330 for 430"),
    (["292", "0", "탈라하트", "재와 침묵의 땅 1", "x", "660"], "Force 660 for 630"),
    (["289", "0", "탈라하트", "재와 침묵의 땅 1", "x", "630"], "below entry level 290"),
    (["124", "0", "헤네시스", "골렘의 점령지 <5>", "x", "0"], "only the older client has it"),
    (["260", "0", "세르니움", "해변 암석 지대 1", "몬스터 Lv.261", "30"], "note names monster 261 for 260"),
    (["292", "0", "탈라하트", "재와 침묵의 땅 1", "입장 Lv.285", "630"], "note names entry 285 for 290"),
    (["262", "0", "리멘", "세계가 끝나는 곳 1-2", "몬스터 Lv.200~262", "880"], "note counts an escort"),
]
GOOD_ROWS = [
    ["252", "0", "고통의 미궁", "고통의 미궁 내부3", "x", "760"],
    ["260", "0", "세르니움", "해변 암석 지대 1", "x", "30"],
    ["264", "0", "리멘", "세계가 끝나는 곳 1-9", "x", "1000"],
    ["285", "1", "카르시온", "거대 산호 군락 1", "x", "430"],
    ["199", "0", "구름 너머", "수호령의 산책로3", "x", "0"],
    ["292", "0", "탈라하트", "재와 침묵의 땅 1", "입장 Lv.290", "630"],
    ["260", "0", "세르니움", "해변 암석 지대 1", "몬스터 Lv.260", "30"],
    ["262", "0", "리멘", "세계가 끝나는 곳 1-2", "몬스터 Lv.262", "880"],
]

# Whole tables the checks must reject: (level, kind, force) rows, and the fault.
BAD_TABLES = [
    ([(level, kind, 0) for level in range(10, 289) for kind in (0, 1)], "ends at 288"),
    ([(level, kind, 0) for level in range(10, 300) for kind in (0, 1) if level != 150], "gap at 150"),
]
GOOD_TABLES = [[(level, kind, 0) for level in range(10, last + 1) for kind in (0, 1)] for last in (289, 299)]


def table_of(rows):
    return {(level, kind): [str(level), str(kind), "r", "n", "x", str(force)] for level, kind, force in rows}


def self_test(by_name):
    failures = []
    for fields, fault in BAD_ROWS:
        if not row_faults(fields, by_name):
            failures.append(f"not caught: {fields[3]} at {fields[0]} ({fault})")
    for fields in GOOD_ROWS:
        faults = row_faults(fields, by_name)
        if faults:
            failures.append(f"sound row rejected: {faults}")
    for rows, fault in BAD_TABLES:
        if not whole_table_faults(table_of(rows)):
            failures.append(f"not caught: a table whose fault is {fault}")
    for rows in GOOD_TABLES:
        faults = whole_table_faults(table_of(rows))
        if faults:
            failures.append(f"sound table rejected: {faults[:3]}")
    return failures


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    table = Path(args[0]) if args else ROOT / "resources" / "Offline.tsv"
    facts = Path(args[1]) if len(args) > 1 else ROOT / "tools" / "table" / "facts" / "kms_fields.tsv"
    by_name = read_facts(facts)
    if "--self-test" in argv:
        failures = self_test(by_name)
        print("\n".join(failures) or f"{len(BAD_ROWS)} bad rows and {len(BAD_TABLES)} bad tables caught, "
              f"{len(GOOD_ROWS)} sound rows and {len(GOOD_TABLES)} sound tables passed")
        return 1 if failures else 0
    count, problems = check_table(table, by_name)
    if problems:
        print("\n".join(problems))
        print(f"{len(problems)} of {count} rows fail")
        return 1
    print(f"{count} rows checked against {sum(len(v) for v in by_name.values())} field maps")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
