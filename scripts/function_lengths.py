#!/usr/bin/env python3
"""Prints the C++ functions longer than a limit, longest first, one a line:

    path:line: name, N lines

A function's length runs from the first line of its signature (a template line included)
to its closing brace; lambdas and local classes count towards the function around them.
It reads the files git tracks under the given folders.

    scripts/function_lengths.py [--limit N] [FOLDER...]   (default: 60; src service tools bench fuzz)

It always exits 0 when it could read the files: the list is for reading, not a check.
"""
import argparse
import pathlib
import re
import subprocess
import sys

FOLDERS = ("src", "service", "tools", "bench", "fuzz")
# Words that open a brace which is not a function body.
SCOPES = re.compile(r"\b(namespace|class|struct|union|enum)\b")
NAME = re.compile(r"(~?[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*|operator\s*(?:\(\)|[^\s(]+))\s*$")


def blank_out(text: str) -> str:
    """The text with comments, preprocessor lines, string and character literals replaced
    by spaces (line breaks kept), so that braces and parentheses in them do not count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        line_start = text.rfind("\n", 0, i) + 1
        if c == "#" and not text[line_start:i].strip():
            end = i
            while True:
                end = text.find("\n", end)
                if end < 0 or text[end - 1] != "\\":
                    break
                end += 1
            end = n if end < 0 else end
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def function_name(header: str):
    """The function's name when `header` (the text before a brace) is a function's
    signature, or None."""
    if SCOPES.search(header.split("(")[0]) or re.search(r"=\s*$", header) or "(" not in header:
        return None
    # The name stands before the first parenthesis that is not part of a template argument.
    depth = 0
    for index, char in enumerate(header):
        if char == "<":
            depth += 1
        elif char == ">":
            depth = max(0, depth - 1)
        elif char == "(" and depth == 0:
            match = NAME.search(header[:index])
            if not match:
                return None
            name = re.sub(r"\s+", "", match.group(1))
            if name in ("if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignas"):
                return None
            return name
    return None


def functions(text: str):
    """(name, first line, last line) of each function defined in the text."""
    code = blank_out(text)
    found = []
    header_start = 0
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if c in ";}":
            header_start = i + 1
        elif c == "{":
            header = code[header_start:i]
            name = function_name(header.strip())
            if name is None:
                header_start = i + 1
            else:
                depth, j = 0, i
                while j < n:
                    if code[j] == "{":
                        depth += 1
                    elif code[j] == "}":
                        depth -= 1
                        if depth == 0:
                            break
                    j += 1
                first = header_start + (len(header) - len(header.lstrip()))
                found.append((name, code.count("\n", 0, first) + 1, code.count("\n", 0, j) + 1))
                i = j
                header_start = j + 1
        i += 1
    return found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=int, default=60)
    parser.add_argument("folders", nargs="*", default=list(FOLDERS))
    arguments = parser.parse_args()
    root = pathlib.Path(__file__).resolve().parent.parent
    try:
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--", "*.cpp", "*.h"], check=True,
                                capture_output=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"cannot list the tracked files: {error}", file=sys.stderr)
        return 2
    folders = tuple(f"{folder.rstrip('/')}/" for folder in arguments.folders)
    long_ones = []
    for name in listed:
        if not name.startswith(folders):
            continue
        text = (root / name).read_text(encoding="utf-8", errors="replace")
        for function, first, last in functions(text):
            if last - first + 1 > arguments.limit:
                long_ones.append((last - first + 1, name, first, function))
    for length, name, first, function in sorted(long_ones, key=lambda f: (-f[0], f[1], f[2])):
        print(f"{name}:{first}: {function}, {length} lines")
    print(f"{len(long_ones)} functions over {arguments.limit} lines in {', '.join(arguments.folders)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
