#!/usr/bin/env python3
"""Checks that every C++ source file git tracks is compiled by the build in BUILD_DIR.

The CMake files name their sources one by one, so a new file that is not added to its
target's list (a test file above all) would otherwise be left out without a word. The
fuzz targets are built only by the fuzz build (scripts/fuzz.sh) and are left out here.

    scripts/check_sources.py BUILD_DIR [FOLDER...]   (default folders: src service tests tools bench)

Exits 77 (the lint test reports it as skipped) without a git checkout.
"""
import json
import pathlib
import subprocess
import sys

FOLDERS = ("src/", "service/", "tests/", "tools/", "bench/")


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(__file__).resolve().parent.parent
    folders = tuple(f"{name.rstrip('/')}/" for name in sys.argv[2:]) or FOLDERS
    database = pathlib.Path(sys.argv[1]) / "compile_commands.json"
    try:
        tracked = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--", "*.cpp"], check=True,
                                 capture_output=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        print(f"SKIPPED: {root} is not a git checkout, so there is no list of tracked files to check")
        return 77
    if not database.is_file():
        print(f"{database} is missing: configure with a Ninja or Makefile generator, which write it")
        return 1
    entries = json.loads(database.read_text(encoding="utf-8"))
    compiled = set()
    for entry in entries:
        path = pathlib.Path(entry["file"])
        if not path.is_absolute():
            path = pathlib.Path(entry["directory"]) / path
        compiled.add(path.resolve())
    missing = [name for name in tracked
               if name.startswith(folders) and (root / name).resolve() not in compiled]
    for name in missing:
        print(f"{name}: not compiled by any target; add it to the source list in its CMakeLists.txt")
    checked = sum(1 for name in tracked if name.startswith(folders))
    print(f"{checked} tracked sources checked against {database}, {len(missing)} not compiled")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
