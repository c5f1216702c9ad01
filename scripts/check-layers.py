#!/usr/bin/env python3
"""Fails when a source file includes from a layer above its own.

The layers, lowest first: base, platform, search, then cli and desktop side
by side (neither includes the other), then main.cpp on top. A file may
include its own layer and any lower one; "embedded/" headers are generated
data and may be included anywhere.

Usage: scripts/check-layers.py [source root]   (default: the repository's src/)
"""
import pathlib
import re
import sys

RANK = {"base": 0, "platform": 1, "search": 2, "cli": 3, "desktop": 3}
GENERATED = {"embedded"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/', re.MULTILINE)


def layer_of(src, path):
    rel = path.relative_to(src)
    if len(rel.parts) == 1:
        return None  # main.cpp and its kind: the top
    return rel.parts[0]


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    faults = []
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".inc"))
    for path in files:
        own = layer_of(src, path)
        if own is not None and own not in RANK:
            faults.append(f"{path.relative_to(src)}: directory {own}/ is in no layer (add it to {__file__})")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for used in INCLUDE.findall(text):
            if used in GENERATED or own is None or used == own:
                continue
            if used not in RANK:
                faults.append(f"{path.relative_to(src)}: includes from {used}/, which is in no layer")
            elif RANK[used] >= RANK[own]:
                faults.append(f"{path.relative_to(src)}: {own}/ includes from {used}/, which is not below it")
    for f in faults:
        print(f)
    print(f"{len(files)} files checked, {len(faults)} upward includes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
