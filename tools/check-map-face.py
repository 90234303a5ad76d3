#!/usr/bin/env python3
"""Checks that the application and the runner's map commands see the map SDK only by its face.

  tools/check-map-face.py [--root DIR] [--list]

Follows the quoted includes (from the repository root) of tools/kavro/MapCommands.cpp and of every
source of app/, through every header they reach, and lists the map SDK's headers among them. The
face is the SDK's `GMK...` headers: one from mapsdk/ named otherwise is a fault, said with the chain
of includes that brought it in. --list prints every header of the SDK reached, face or not.
Exit status 1 with one line per header outside the face, 0 when there is none.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".cpp")
# What compiles against the face: the runner's map commands and the whole application.
STARTS = ("tools/kavro/MapCommands.cpp",)
START_TREES = ("app",)


def is_face(path):
    return os.path.basename(path).startswith("GMK") and path.endswith(".h")


def includes_of(root, path):
    """The quoted includes of a file that are files of the repository, in order."""
    found = []
    try:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if m and os.path.isfile(os.path.join(root, m.group(1))):
                    found.append(m.group(1))
    except OSError:
        pass
    return found


def starting_files(root):
    files = [p for p in STARTS if os.path.isfile(os.path.join(root, p))]
    for tree in START_TREES:
        for folder, _, names in os.walk(os.path.join(root, tree)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    files.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(files)


def reached(root, starts):
    """Every header reached from the starts, with the file that first included it (breadth first,
    so the chain kept is a shortest one)."""
    parent = {}
    queue = list(starts)
    seen = set(starts)
    while queue:
        current = queue.pop(0)
        for header in includes_of(root, current):
            if header in seen:
                continue
            seen.add(header)
            parent[header] = current
            queue.append(header)
    return parent


def chain(parent, header):
    links = [header]
    while links[-1] in parent:
        links.append(parent[links[-1]])
    return " <- ".join(links)


def check(root, out, listing=False):
    parent = reached(root, starting_files(root))
    sdk = sorted(h for h in parent if h.startswith("mapsdk/"))
    outside = [h for h in sdk if not is_face(h)]
    if listing:
        for header in sdk:
            out.write(f"{'face' if is_face(header) else 'OUTSIDE'} {header}\n")
    for header in outside:
        out.write(f"outside the map SDK's face: {chain(parent, header)}\n")
    out.write(f"{len(sdk)} map SDK headers reached, {len(outside)} outside the face\n")
    return 1 if outside else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    return check(os.path.abspath(args.root), sys.stdout, args.list)


if __name__ == "__main__":
    sys.exit(main())
