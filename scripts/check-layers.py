#!/usr/bin/env python3
"""Fails when a source file includes a folder above its own layer.

Layers, from the top: launcher, frontend, backend, bridge, generate, auth,
instance, utils. A file may include its own layer and those below it; the
front end sees bridge/ and what is below it, never backend/. Tests
(*_test.cpp, *_bench.cpp) and testing/ are test support and are not checked,
but no production file may include testing/.

Inside frontend/, the views (frontend/view/) are plain values built by pure
functions: they never include the controllers (frontend/controller/) or the
painted items (frontend/items/).

Usage: check-layers.py [ROOT]    (default: the repository holding this script)
       check-layers.py --self-test
"""
import os
import re
import subprocess
import sys
import tempfile

LAYERS = ["utils", "instance", "auth", "generate", "bridge", "backend", "frontend", "launcher"]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
SOURCE = (".cpp", ".hpp", ".h", ".cc")
ROOM_INCLUDE = re.compile(r'^\s*#\s*include\s*"frontend/([^"/]+)/')
# The frontend rooms a room may not include.
ROOM_BARS = {"view": {"controller", "items"}}


def is_test_file(path):
    base = os.path.basename(path)
    stem = os.path.splitext(base)[0]
    return stem.endswith("_test") or stem.endswith("_bench") or stem.endswith("_tests")


def allowed(own, target):
    if target == "testing":
        return False
    if target not in RANK:
        return True
    if own == "frontend" and target == "backend":
        return False
    return RANK[target] <= RANK[own]


def source_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True,
                             capture_output=True).stdout.decode()
        files = [f for f in out.split("\0") if f]
    except (OSError, subprocess.CalledProcessError):
        files = []
        for top in LAYERS:
            for dirpath, _, names in os.walk(os.path.join(root, top)):
                files += [os.path.relpath(os.path.join(dirpath, n), root) for n in names]
    return sorted(f for f in files if f.endswith(SOURCE))


def check(root):
    faults = []
    for rel in source_files(root):
        own = rel.split("/", 1)[0]
        if own not in RANK or is_test_file(rel):
            continue
        parts = rel.split("/")
        room = parts[1] if own == "frontend" and len(parts) > 2 else None
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m and not allowed(own, m.group(1)):
                    faults.append(f"{rel}:{number}: {own}/ includes {m.group(1)}/: {line.strip()}")
                r = ROOM_INCLUDE.match(line)
                if r and room in ROOM_BARS and r.group(1) in ROOM_BARS[room]:
                    faults.append(f"{rel}:{number}: frontend/{room}/ includes "
                                  f"frontend/{r.group(1)}/: {line.strip()}")
    return faults


def self_test():
    cases = [
        ("utils/a.cpp", '#include "utils/b.hpp"\n', True),
        ("backend/a.cpp", '#include "bridge/events.hpp"\n', True),
        ("frontend/a.cpp", '#include "bridge/events.hpp"\n', True),
        ("frontend/a.cpp", '#include "utils/url.hpp"\n', True),
        ("launcher/a.cpp", '#include "backend/x.hpp"\n', True),
        ("backend/a_test.cpp", '#include "testing/x.hpp"\n', True),
        ("generate/a.hpp", '#include "bridge/events.hpp"\n', False),
        ("frontend/a.cpp", '#include "backend/x.hpp"\n', False),
        ("utils/a.cpp", '  #  include "instance/x.hpp"\n', False),
        ("auth/a.cpp", '#include "testing/x.hpp"\n', False),
        ("frontend/view/a.cpp", '#include "frontend/view/view.hpp"\n', True),
        ("frontend/view/a.cpp", '#include "frontend/platform/x.hpp"\n', True),
        ("frontend/controller/a.cpp", '#include "frontend/view/x.hpp"\n', True),
        ("frontend/view/a_test.cpp", '#include "frontend/controller/x.hpp"\n', True),
        ("frontend/view/a.hpp", '#include "frontend/controller/x.hpp"\n', False),
        ("frontend/view/a.cpp", '#include "frontend/items/x.hpp"\n', False),
    ]
    bad = 0
    for rel, text, ok in cases:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(rel)))
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
            found = check(root)
            if (not found) != ok:
                bad += 1
                print(f"self-test: {rel} with {text.strip()!r}: expected "
                      f"{'pass' if ok else 'failure'}, got {found or 'pass'}")
    return 1 if bad else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) run against the layer order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
