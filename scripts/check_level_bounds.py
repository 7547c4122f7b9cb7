#!/usr/bin/env python3
"""Checks that no C++ code outside the rules core writes one of the game's level bounds
(200, 260 and 300) as a literal: every part of the program and the service asks
src/rules/levels.h (rules::arcaneLevel, rules::authenticLevel, rules::topLevel), so that
a bound is written once.

A literal counts as a level bound where it stands in code (comments are left out) and
- it is 260, which means nothing else in this program;
- or the line names a level or a bound (an identifier with "level", "lv", "Lv",
  "highest" or "lowest" in it, as level_, confirmedLevel or highest);
- or it stands in a string right after "Lv" ("Lv.200–299", "Lv. 300").
So an HTTP status 200, a 300-second wait or a colour of 200 pass, while `level < 260`,
`*level > 300`, `at < 260` and "Lv.200–259" do not. Tests are left out: they write
levels as the cases they try.

    scripts/check_level_bounds.py [--self-test] [FOLDER...]   (default: src service tools)

Exits 77 (the lint test reports it as skipped) without a git checkout.
"""
import pathlib
import re
import subprocess
import sys

BOUNDS = ("200", "260", "300")
FOLDERS = ("src/", "service/src/", "tools/")
CORE = "src/rules/"
LITERAL = re.compile(r"(?<![\w.'])(200|260|300)(?![\w.'])")
LEVEL_WORD = re.compile(r"level|Level|LEVEL|\blv|Lv|highest|lowest|Highest|Lowest")
AFTER_LV = re.compile(r"Lv\.?\s*[^\"]*?(?<![\w.'])(200|260|300)(?![\w.'])")


def strip_comments(text):
    """The text with // and /* */ comments blanked out, strings and line breaks kept."""
    out = []
    i, n = 0, len(text)
    state = None  # None, "line", "block", '"', "'"
    while i < n:
        c = text[i]
        if state is None:
            if text.startswith("//", i):
                state = "line"
                i += 2
                continue
            if text.startswith("/*", i):
                state = "block"
                i += 2
                continue
            if c in "\"'":
                state = c
            out.append(c)
        elif state == "line":
            if c == "\n":
                state = None
                out.append(c)
        elif state == "block":
            if text.startswith("*/", i):
                state = None
                i += 2
                continue
            if c == "\n":
                out.append(c)
        else:  # in a string or character literal
            out.append(c)
            if c == "\\" and i + 1 < n:
                out.append(text[i + 1])
                i += 2
                continue
            if c == state or c == "\n":
                state = None
        i += 1
    return "".join(out)


def strings_of(line):
    return re.findall(r'"(?:[^"\\]|\\.)*"', line)


def faults(text):
    """(line number, line) of every level bound written as a literal."""
    found = []
    for number, line in enumerate(strip_comments(text).split("\n"), 1):
        code = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)
        literals = LITERAL.findall(code)
        hit = "260" in literals or (literals and LEVEL_WORD.search(code))
        hit = hit or any(AFTER_LV.search(s) for s in strings_of(line))
        if hit:
            found.append((number, line.strip()))
    return found


# Lines the check must flag, and lines it must leave alone.
FLAGGED = [
    "if (level_ < 200)",
    "    const bool arcane = level < 260;",
    "const auto arcane = [](qint64 at) { return at < 260; };",
    "if (!level || *level < 1 || *level > 300 || !name.isString())",
    'return QStringLiteral("조회 대기 · Lv. 200–299에서 조회");',
    "inline constexpr qint64 firstPersonalLevel = 200;",
    "static constexpr qint64 highestLevel = 300;",
    "if (c.level < 1 || c.level > 300)",
    "constexpr std::int64_t highest = 300;",
]
PASSED = [
    "if (status != 200)",
    "std::int64_t missingSeconds = 300; // how long \"no such character\" is remembered",
    "const QColor gauges[] = {QColor(214, 40, 40), QColor(230, 200, 0)};",
    "if (level >= rules::authenticLevel) // not 260 any more",
    "locked = lock->tryLock(200);",
    "c.power > 100'000'000'000'000 || c.job.size() > 200",
    "const double ratio = 2.60;",
    "// a level of 260 in a comment",
    "/* level 300 */ int x = 1;",
    'QStringLiteral("Lv.%1").arg(rules::topLevel)',
]


def self_test():
    missed = [line for line in FLAGGED if not faults(line)]
    wrong = [line for line in PASSED if faults(line)]
    for line in missed:
        print(f"not caught: {line}")
    for line in wrong:
        print(f"caught though it is no level bound: {line}")
    if not missed and not wrong:
        print(f"{len(FLAGGED)} level bounds caught, {len(PASSED)} other numbers left alone")
    return 1 if missed or wrong else 0


def main(argv):
    if "--self-test" in argv:
        return self_test()
    root = pathlib.Path(__file__).resolve().parent.parent
    folders = tuple(f"{a.rstrip('/')}/" for a in argv if not a.startswith("--")) or FOLDERS
    try:
        tracked = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--", "*.cpp", "*.h"], check=True,
                                 capture_output=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        print(f"SKIPPED: {root} is not a git checkout, so there is no list of tracked files to check")
        return 77
    problems = []
    checked = 0
    for name in sorted(f for f in tracked if f):
        if not name.startswith(folders) or name.startswith(CORE):
            continue
        if "/tests/" in f"/{name}":
            continue
        path = root / name
        if not path.is_file():
            continue
        checked += 1
        for number, line in faults(path.read_text(encoding="utf-8", errors="replace")):
            problems.append(f"{name}:{number}: {line}")
    if problems:
        print("\n".join(problems))
        print(f"{len(problems)} level bounds written as literals outside src/rules; use rules/levels.h")
        return 1
    print(f"{checked} files hold no level bound as a literal")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
