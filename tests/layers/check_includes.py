#!/usr/bin/env python3
"""Fails on an include edge between src/ folders that src/layers.txt does not allow.

Reads every `#include "…"` under src/, maps both ends to their folder and checks each
folder-to-folder edge against the table: downward, or within the layer without a
cycle, or named in the includer's row, or on the temporary allow-list. A folder whose
sub-folders have rows of their own (`integrate/base`) is divided into rooms: a file
belongs to the room of its first sub-folder, edges between two rooms of the folder
are checked against the rooms' layers, and edges that leave the folder against the
folder's own row.
Usage: check_includes.py SRC_DIR          check the tree (exit 1 with a list of faults)
       check_includes.py --self-test      check the checker on small made-up trees
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ALLOW = re.compile(r"^allow\s+(\S+)\s*->\s*(\S+)\s*(#.*)?$")


def read_table(path):
    """{folder: (layer or 'engine', extras set)}, {(a, b): line} of allowed edges."""
    rows, allowed = {}, {}
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            m = ALLOW.match(line)
            if m:
                allowed[(m.group(1), m.group(2))] = n
                continue
            parts = line.split("#", 1)[0].split()
            if len(parts) < 2:
                raise SystemExit(f"{path}:{n}: expected 'folder layer [extras…]'")
            layer = parts[1] if parts[1] == "engine" else int(parts[1])
            rows[parts[0]] = (layer, set(parts[2:]))
    return rows, allowed


def room_of(rel, rows):
    """The row a path under src/ belongs to: `top/room` where top is divided into rooms,
    else its top-level folder; None for a file of a divided folder that lies in no room."""
    parts = rel.split("/")
    if len(parts) > 1 and any(r.startswith(parts[0] + "/") for r in rows):
        return parts[0] + "/" + parts[1] if len(parts) > 2 else None
    return parts[0]


def folder_edges(src, rows):
    """{(from, to): first 'file: include' seen} over every source file under src, and
    the files of divided folders that lie in no room."""
    edges, loose = {}, []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".hpp", ".cpp", ".h", ".inc")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            if "/" not in rel:  # a file directly in src/ belongs to no folder
                continue
            own = room_of(rel, rows)
            if own is None:
                loose.append(rel)
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                # "x.hpp" and "./x.hpp", "../y/x.hpp" are found beside the includer;
                # "folder/x.hpp" under src/.
                base = root if "/" not in target or target.startswith(".") else src
                to = room_of(os.path.relpath(os.path.normpath(os.path.join(base, target)), src).replace(os.sep, "/"), rows)
                if to is None or to == own:
                    continue
                if own.split("/")[0] != to.split("/")[0]:  # leaves a divided folder: the folders' rows decide
                    own_top, to = own.split("/")[0], to.split("/")[0]
                    edges.setdefault((own_top, to), f"{rel}: #include \"{target}\"")
                    continue
                edges.setdefault((own, to), f"{rel}: #include \"{target}\"")
    return edges, loose


def cycles(nodes, graph):
    """The folders on some cycle of `graph` (Tarjan's strongly connected components)."""
    index, low, stack, on, out, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


def check(src, table):
    rows, allowed = read_table(table)
    faults = []
    present = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    divided = {r.split("/")[0] for r in rows if "/" in r}
    present |= {f"{d}/{r}" for d in divided & present for r in os.listdir(os.path.join(src, d))
                if os.path.isdir(os.path.join(src, d, r))}
    for d in sorted(present - rows.keys()):
        faults.append(f"folder src/{d}/ has no row in {os.path.basename(table)}")
    edges, loose = folder_edges(src, rows)
    for rel in loose:
        faults.append(f"src/{rel} lies in no room of its folder; move it into one")
    used_allowances = set()
    same_layer = {}
    for (a, b), where in sorted(edges.items()):
        if (a, b) in allowed:
            used_allowances.add((a, b))
            continue
        if a not in rows or b not in rows:
            if a in rows:
                faults.append(f"{a} -> {b}: no folder src/{b}/ with a row in the table ({where})")
            continue
        (la, extra), (lb, _) = rows[a], rows[b]
        if "*" in extra or b in extra:
            ok = True
        elif la == "engine" or lb == "engine":
            ok = False
        elif lb < la:
            ok = True
        elif lb == la and (la != 9 or "/" in a):
            ok = True
            same_layer.setdefault(a, set()).add(b)
        else:
            ok = False
        if not ok:
            faults.append(f"{a} (layer {la}) -> {b} (layer {lb}) is not allowed: {where}")
    for comp in cycles(rows.keys(), same_layer):
        faults.append("include cycle among folders of one layer: " + " -> ".join(comp + comp[:1]))
    for (a, b) in sorted(allowed.keys() - used_allowances):
        faults.append(f"allow {a} -> {b} is no longer needed; remove it from the table")
    return faults


def self_test():
    """The checker finds an upward edge, a same-layer cycle, a missing row, and a stale allowance."""
    table = ("base 0\nkernel 2\nbudget 2\nsimplify 7 velmora\nbindings 10 *\nvelmora engine\nallow base -> kernel\n"
             "integ 9\ninteg/low 0\ninteg/mid 1\ninteg/mid2 1\ninteg/high 2\n")
    cases = [
        ({"kernel/a.hpp": '#include "base/x.hpp"', "base/x.hpp": '#include "kernel/a.hpp"'}, []),
        ({"base/x.hpp": '#include "budget/b.hpp"'}, ["base (layer 0) -> budget (layer 2)", "allow base -> kernel"]),
        ({"kernel/a.hpp": '#include "budget/b.hpp"', "budget/b.hpp": '#include "kernel/a.hpp"',
          "base/x.hpp": '#include "kernel/a.hpp"'}, ["include cycle among folders of one layer: budget -> kernel"]),
        ({"simplify/s.cpp": '#include "velmora/v.hpp"', "kernel/k.cpp": '#include "velmora/v.hpp"',
          "velmora/v.hpp": '#include "kernel/k.hpp"', "base/x.hpp": '#include "kernel/a.hpp"'},
         ["kernel (layer 2) -> velmora (layer engine)", "velmora (layer engine) -> kernel (layer 2)"]),
        ({"poly/p.hpp": '#include "base/x.hpp"', "base/x.hpp": '#include "kernel/a.hpp"'},
         ["folder src/poly/ has no row"]),
        ({"bindings/m.cpp": '#include "simplify/s.hpp"\n#include "velmora/v.hpp"',
          "kernel/k.cpp": '#include "bindings/../kernel/k.hpp"', "base/x.hpp": '#include "kernel/a.hpp"'}, []),
        # Rooms of a divided folder: downward between rooms and out of the folder is fine; a
        # sub-folder of a room belongs to the room.
        ({"integ/high/deep/a.cpp": '#include "integ/low/b.hpp"\n#include "integ/mid/c.hpp"\n#include "kernel/k.hpp"',
          "integ/mid/c.hpp": '#include "integ/mid2/d.hpp"', "base/x.hpp": '#include "kernel/a.hpp"'}, []),
        # Upward between rooms, into a room from a lower folder, a cycle within a room layer,
        # a sub-folder without a row and a file outside every room.
        ({"integ/low/b.cpp": '#include "integ/high/deep/a.hpp"', "base/x.hpp": '#include "kernel/a.hpp"',
          "kernel/k.cpp": '#include "integ/low/b.hpp"', "integ/mid/c.hpp": '#include "integ/mid2/d.hpp"',
          "integ/mid2/d.hpp": '#include "integ/mid/c.hpp"', "integ/other/e.hpp": "", "integ/loose.cpp": ""},
         ["integ/low (layer 0) -> integ/high (layer 2)", "kernel (layer 2) -> integ (layer 9)",
          "include cycle among folders of one layer: integ/mid -> integ/mid2", "folder src/integ/other/ has no row",
          "src/integ/loose.cpp lies in no room"]),
    ]
    failed = 0
    for files, expected in cases:
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "src")
            for rel, text in files.items():
                os.makedirs(os.path.join(src, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(src, rel), "w") as f:
                    f.write(text + "\n")
            with open(os.path.join(tmp, "layers.txt"), "w") as f:
                f.write(table)
            got = check(src, os.path.join(tmp, "layers.txt"))
            missing = [e for e in expected if not any(e in g for g in got)]
            extra = [g for g in got if not any(e in g for e in expected)]
            if missing or extra:
                failed += 1
                print(f"self-test case {sorted(files)}: missing {missing}, unexpected {extra}")
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    src = argv[1]
    faults = check(src, os.path.join(src, "layers.txt"))
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
