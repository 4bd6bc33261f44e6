#!/usr/bin/env python3
"""Fails when an include in src/ goes against the README's table of layers.

Every file under src/ belongs to the deepest folder of the table that holds
it; it may include headers of its own folder and of folders of a lower rank.
A file in a folder the table does not name (a flat pile in src/core/, say)
fails too. Includes are resolved from src/, as the compiler's include path
is; system headers (<...>) are not looked at.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ROW = re.compile(r"^\|\s*(\d+)\s*\|\s*`(src[^`]*)`\s*\|")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layers(readme):
    table = {}
    for line in readme.read_text(encoding="utf-8").splitlines():
        m = ROW.match(line)
        if m:
            table[m.group(2).rstrip("/")] = int(m.group(1))
    if not table:
        sys.exit(f"{readme}: no table of layers found")
    return table


def folder_of(path, table):
    """The deepest folder of the table that holds `path` (relative to ROOT)."""
    parent = pathlib.PurePosixPath(path).parent
    while str(parent) not in table:
        if str(parent) in (".", ""):
            return None
        parent = parent.parent
    return str(parent)


def main():
    table = layers(ROOT / "README.md")
    problems = []
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(ROOT).as_posix()
        home = folder_of(relative, table)
        if home is None or pathlib.PurePosixPath(relative).parent.as_posix() != home:
            problems.append(f"{relative}: not in a folder of the table of layers")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = folder_of("src/" + m.group(1), table)
            if not (ROOT / "src" / m.group(1)).is_file():
                problems.append(f"{relative}:{number}: includes {m.group(1)}, which is not in src/")
            elif target is None:
                problems.append(f"{relative}:{number}: includes {m.group(1)}, outside every layer")
            elif target != home and table[target] >= table[home]:
                problems.append(f"{relative}:{number}: {home} (rank {table[home]}) includes {m.group(1)} "
                                f"from {target} (rank {table[target]})")
    for problem in problems:
        print(problem)
    if problems:
        print("layers: includes against the table of layers in README.md")
        return 1
    print(f"layers: {len(table)} folders, every include goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
