#!/usr/bin/env python3
"""Writes the order in which a release build lays out the functions and data a start uses.

  tools/start-order.py BUILD_DIR [--out FILE]

Runs the runner of BUILD_DIR (a release build) on a fresh home, with the demo servers: once to
make the home, then as a start on a warm home under callgrind, and once more under lackey. Lists
the functions of the runner that the callgrind start ran, by their linker names: those the main
thread ran first, then the other threads', each thread's by name, leaving out the demo servers'
own (namespace kavro::test); then the data the lackey start read or wrote (constants, tables,
static variables), by name. The list goes to tools/kavro/start-order.txt unless FILE is given;
cmake/StaticDeps.cmake links by it. Needs valgrind. A list made before later changes stays
usable: the functions and data it does not name follow in the usual order.
"""

import argparse
import bisect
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


def data_used(trace, program):
    """The data symbols of `program` that a lackey memory trace reads or writes, by name."""
    symbols = []
    listing = subprocess.run(["nm", "-S", "-n", program], capture_output=True, text=True, check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        # Objects only (read-only, initialised, zeroed, weak and unique ones), with a size.
        if len(fields) == 4 and fields[2] in "rRdDbBVu" and int(fields[1], 16) > 0:
            symbols.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    symbols.sort()
    starts = [start for start, _, _ in symbols]
    low, high = starts[0], symbols[-1][0] + symbols[-1][1]
    used = set()
    with open(trace, encoding="ascii", errors="replace") as f:
        for line in f:
            # " L addr,size", " S addr,size", " M addr,size": a load, a store, both
            if len(line) < 4 or line[0] != " " or line[1] not in "LSM":
                continue
            address = int(line[3:line.index(",")], 16)
            if not low <= address < high:
                continue
            i = bisect.bisect_right(starts, address) - 1
            if i >= 0 and address < symbols[i][0] + symbols[i][1]:
                used.add(symbols[i][2])
    return sorted(used)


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
        # The data: each object's own section, in .rodata, .data.rel.ro, .data or .bss, goes first
        # in it, so that a start touches a few pages of each instead of pages all over them.
        trace = os.path.join(work, "lackey.out")
        run = subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={trace}", program],
                             input=script, text=True, env=env, capture_output=True, timeout=1200)
        if run.returncode != 0:
            sys.exit(f"start-order: the start under lackey failed ({run.returncode}): {run.stderr[-2000:]}")
        data = data_used(trace, program)
    # The runner maps the code between these two at its start (tools/kavro/main.cpp).
    ends = ["kavro_start_code_begin", "kavro_start_code_end"]
    order = ends[:1] + [name for name in order if name not in ends] + ends[1:]
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(order + data) + "\n")
    print(f"start-order: {len(order)} functions and {len(data)} data to {args.out}")


if __name__ == "__main__":
    main()
