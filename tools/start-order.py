#!/usr/bin/env python3
"""Writes the order in which a release build lays out the functions a start runs.

  tools/start-order.py BUILD_DIR [--out FILE]

Runs the runner of BUILD_DIR (a release build) twice on a fresh home, with the demo servers:
once to make the home, then once more under callgrind, as a start on a warm home. Lists the
functions of the runner that the second start ran, by their linker names: those the main thread
ran first, then the other threads', each thread's by name, leaving out the demo servers' own
(namespace kavro::test). The list
goes to tools/kavro/start-order.txt unless FILE is given; cmake/StaticDeps.cmake links by it.
Needs valgrind. A list made before later changes stays usable: the functions it does not name
follow in the usual order.
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def functions(profile, program):
    """The functions of `program` with cost in one callgrind file, in the file's order."""
    objects, names, seen, order = {}, {}, set(), []
    current = None
    with open(profile, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if m:
                if m.group(3):
                    objects[m.group(2)] = m.group(3)
                if m.group(1) == "ob":
                    current = objects.get(m.group(2))
                continue
            m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if not m:
                continue
            if m.group(3):
                names[m.group(2)] = m.group(3)
            if m.group(1) != "fn" or current is None or os.path.realpath(current) != program:
                continue
            # callgrind marks recursion levels and cycles after the name
            name = names.get(m.group(2), "").split("'")[0].split(" ")[0]
            if name and not name.startswith("0x") and "5kavro4test" not in name and name not in seen:
                seen.add(name)
                order.append(name)
    return order


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("build_dir")
    parser.add_argument("--out", default=os.path.join(HERE, "kavro", "start-order.txt"))
    args = parser.parse_args()
    program = os.path.realpath(os.path.join(args.build_dir, "tools", "kavro", "kavro"))
    if not os.access(program, os.X_OK):
        sys.exit(f"start-order: no runner at {program}")
    with tempfile.TemporaryDirectory(prefix="kavro-start-order-") as work:
        home = os.path.join(work, "home")
        script = "show\nquit\n"
        env = dict(os.environ, KAVRO_HOME=home)
        env.pop("KAVRO_API_URL", None)
        first = subprocess.run([program], input=script, text=True, env=env, capture_output=True, timeout=120)
        if first.returncode != 0:
            sys.exit(f"start-order: the first start failed ({first.returncode}): {first.stderr.strip()}")
        out = os.path.join(work, "callgrind.out")
        run = subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--separate-threads=yes",
                              f"--callgrind-out-file={out}", program],
                             input=script, text=True, env=env, capture_output=True, timeout=600)
        if run.returncode != 0:
            sys.exit(f"start-order: the start under callgrind failed ({run.returncode}): {run.stderr[-2000:]}")
        # One file per thread, numbered as the threads were made: the main thread first.
        files = sorted(glob.glob(out + "-*"), key=lambda p: int(p.rsplit("-", 1)[1]))
        if not files:
            sys.exit("start-order: callgrind wrote no profile")
        # Each thread's functions by name: where a function lies inside the group costs nothing, and
        # a list written again after a small change differs by that change.
        order, seen = [], set()
        for profile in files:
            fresh = sorted(set(functions(profile, program)) - seen)
            seen.update(fresh)
            order.extend(fresh)
    # The runner maps the code between these two at its start (tools/kavro/main.cpp).
    ends = ["kavro_start_code_begin", "kavro_start_code_end"]
    order = ends[:1] + [name for name in order if name not in ends] + ends[1:]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(order) + "\n")
    print(f"start-order: {len(order)} functions to {args.out}")


if __name__ == "__main__":
    main()
