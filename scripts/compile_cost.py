#!/usr/bin/env python3
"""Sums the compile log of scripts/compile-cost.sh per top-level folder.

Usage: compile_cost.py <source dir> <build dir>
Per folder: CPU seconds (user + system) of its objects, the lines of their
source files, and seconds per line: all its own .cpp files (production,
tests *_test.cpp and benchmarks *_bench.cpp), then production files and
tests apart, and the generated error tables' files on their own. Then the objects with the
highest peak memory, the build's total CPU time and the load it ran under.
"""
import collections
import os
import sys


def kind(path):
    name = os.path.basename(path)
    if name.endswith("_test.cpp"):
        return "test"
    if name.endswith("_bench.cpp"):
        return "bench"
    return "prod"


def main():
    src, build = (os.path.realpath(a) for a in sys.argv[1:3])
    rows = []
    with open(os.path.join(build, "compile-times.log")) as log:
        for line in log:
            parts = line.split(None, 4)
            if len(parts) < 5 or not parts[0][0].isdigit():
                continue  # a failed compile's status line
            user, system, rss, wall, path = parts
            path = os.path.realpath(os.path.join(build, path.strip()))
            generated = os.path.join(build, "generated") + os.sep
            if path.startswith(generated):
                rel, gen = path[len(generated):], True
            elif path.startswith(src + os.sep):
                rel, gen = path[len(src) + 1:], False
            else:
                continue
            with open(path, errors="replace") as f:
                lines = sum(1 for _ in f)
            rows.append((rel, gen, float(user) + float(system), int(rss), lines))

    folders = collections.defaultdict(lambda: collections.defaultdict(lambda: [0.0, 0, 0]))
    for rel, gen, cpu, _, lines in rows:
        top = rel.split("/")[0] if "/" in rel else "."
        if top == "testing" and rel.startswith("testing/world/"):
            top = "testing/world"
        keys = ["generated"] if gen else [kind(rel), "sources"]
        for k in keys + ["all"]:
            acc = folders[top][k]
            acc[0] += cpu
            acc[1] += lines
            acc[2] += 1

    print("| folder | source files | CPU-s | lines | CPU-s per line | production CPU-s / lines / per line | tests CPU-s / lines / per line | generated CPU-s / lines |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")

    def cell(acc):
        return f"{acc[0]:.0f} / {acc[1]} / {acc[0] / acc[1]:.3f}" if acc[1] else ""

    for top in sorted(folders):
        a = folders[top]
        al = a["sources"]
        if not al[1]:
            continue
        gen = a["generated"]
        gen_cell = f"{gen[0]:.0f} / {gen[1]}" if gen[1] else ""
        print(f"| {top}/ | {al[2]} | {al[0]:.0f} | {al[1]} | {al[0] / al[1]:.3f} | "
              f"{cell(a['prod'])} | {cell(a['test'])} | {gen_cell} |")
    total = sum(r[2] for r in rows)
    print(f"\ncompiles: {len(rows)}, their CPU-s: {total:.0f}")
    print("\nheaviest compiles (peak memory):")
    for rel, _, cpu, rss, _ in sorted(rows, key=lambda r: -r[3])[:8]:
        print(f"  {rss / 1024:7.0f} MB  {cpu:6.1f} s  {rel}")
    print("\nslowest compiles (CPU-s):")
    for rel, _, cpu, rss, lines in sorted(rows, key=lambda r: -r[2])[:8]:
        print(f"  {cpu:6.1f} s  {lines:5d} lines  {rss / 1024:5.0f} MB  {rel}")
    for name in ("build-time.txt", "load.txt"):
        p = os.path.join(build, name)
        if os.path.exists(p):
            print(f"\n{name}:")
            with open(p) as f:
                text = f.read().strip().splitlines()
            if name == "load.txt" and text:
                loads = [float(l.split()[1]) for l in text if len(l.split()) > 1]
                print(f"  1-min load: min {min(loads):.1f}, median "
                      f"{sorted(loads)[len(loads) // 2]:.1f}, max {max(loads):.1f} "
                      f"({len(loads)} samples)")
            else:
                print("  " + "\n  ".join(text))


if __name__ == "__main__":
    main()
