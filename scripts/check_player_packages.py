#!/usr/bin/env python3
"""Checks that the README's list of the packages a player builds the program from (the
apt-get line of its "Without a package" section) is the list scripts/setup.sh installs
for a player's build (setup.sh --list player), so that the two never drift apart.

    scripts/check_player_packages.py
"""
import pathlib
import re
import subprocess
import sys


def readme_packages(readme: str):
    """The packages of the first `apt-get install` command after "Without a package"."""
    section = readme.split("Without a package", 1)[-1]
    match = re.search(r"apt-get install((?:[^\n]*\\\n)*[^\n]*)", section)
    if not match:
        return None
    words = match.group(1).replace("\\\n", " ").split()
    return [word for word in words if not word.startswith("-")]


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    listed = readme_packages((root / "README.md").read_text(encoding="utf-8"))
    if listed is None:
        print("README.md: no apt-get install command after \"Without a package\"")
        return 1
    wanted = subprocess.run(["bash", str(root / "scripts/setup.sh"), "--list", "player"], check=True,
                            capture_output=True, text=True).stdout.split()
    missing = sorted(set(wanted) - set(listed))
    extra = sorted(set(listed) - set(wanted))
    for name in missing:
        print(f"README.md: {name} is missing from the player's packages (scripts/setup.sh installs it)")
    for name in extra:
        print(f"README.md: {name} is not among the player's packages of scripts/setup.sh")
    print(f"{len(listed)} packages in the README, {len(wanted)} in setup.sh's player list")
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
