"""Limits on an outside collection: the asserted limits of SymPy's own test files (test_limits.py,
test_gruntz.py and the textbook collection test_demidovich.py), harvested at run time from the
installed SymPy, beside SymPy itself in the same run.

Each `assert limit(f, x, p[, dir]) == v` of a test function that is not marked as an expected
failure is one case; its asserted value v is the reference. Both sides run on every case that
converts to quorvane's constructors (10 s each); an answer is "right" when it equals v (compared
exactly by SymPy, else numerically at 30 digits; ±∞ by sign), "wrong" otherwise, and a refusal is
"declined". Prints per side the counts, the share right, every wrong answer of ours, and the time
ratio SymPy / ours on the cases both answer right (geometric mean; above 1: we are faster).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/limits_suite_python.py
Options: --declined lists our declined cases.
"""
import ast
import collections
import time

import sympy

import quorvane as q
from sympy_suite import (Unsupported, harvest, ours_to_sympy, print_speed_and_lists, run_sympy, same_value,
                         to_ours)

TIME_LIMIT_S = 10
FILES = ["test_limits.py", "test_gruntz.py", "test_demidovich.py"]


def run_ours(f, xv, point, direction, pool):
    q.push_budget(wall_ms=TIME_LIMIT_S * 1000)
    t0 = time.perf_counter()
    try:
        r = q.limit(f, xv, point, direction) if direction else q.limit(f, xv, point)
        return r.value, time.perf_counter() - t0
    except Exception as e:
        return getattr(e, "code", type(e).__name__), time.perf_counter() - t0
    finally:
        q.pop_budget()


def main():
    cases = harvest("series", FILES, lambda call: getattr(call.func, "id", None) in ("limit", "gruntz"))
    counts = {"ours": collections.Counter(), "sympy": collections.Counter()}
    wrong, declined, ratios = [], [], []
    for fname, ns, call, expected_node in cases:
        try:
            args = [eval(compile(ast.Expression(a), fname, "eval"), ns) for a in call.args]
            expected = sympy.sympify(eval(compile(ast.Expression(expected_node), fname, "eval"), ns))
            args = [sympy.sympify(a) if not isinstance(a, str) else a for a in args]
        except Exception:
            counts["ours"]["not harvested"] += 1
            continue
        if len(args) not in (3, 4) or not args[1].is_Symbol:
            counts["ours"]["not harvested"] += 1
            continue
        f, xs, p = args[0], args[1], args[2]
        if expected.has(sympy.Limit):  # the test asserts that SymPy gives up: no reference value
            counts["ours"]["no reference"] += 1
            continue
        # Answers that are no single value (a range of accumulation points, a sign
        # of a parameter, a complex infinity) are outside what limit returns.
        beyond = expected.has(sympy.AccumBounds, sympy.sign, sympy.zoo) or (
            expected.has(sympy.oo) and expected.has(sympy.I)) or expected.has(sympy.oo) and expected.free_symbols
        direction = str(args[3]) if len(args) == 4 else None
        if direction == "+-":
            direction = None
        elif direction is None and p not in (sympy.oo, -sympy.oo):
            direction = "+"  # SymPy's limit is one-sided from the right by default
        pool = q.ExprPool()
        try:
            fo, xo = to_ours(f, pool), to_ours(xs, pool)
            if p == sympy.oo:
                po = pool.pos_infinity()
            elif p == -sympy.oo:
                po = -pool.pos_infinity()
            else:
                po = to_ours(sympy.sympify(p), pool)
        except (Unsupported, Exception):
            counts["ours"]["not converted"] += 1
            continue
        sv, st = run_sympy(sympy.limit, args, TIME_LIMIT_S)
        s_ok = sv is not None and not sv.has(sympy.Limit) and same_value(sv, expected)
        counts["sympy"]["right" if s_ok else ("declined" if sv is None or sv.has(sympy.Limit) else "wrong")] += 1
        ov, ot = run_ours(fo, xo, po, direction, pool)
        label = f"{fname}: limit({f}, {xs}, {p}{', ' + direction if direction else ''}) = {expected}"
        if isinstance(ov, str):
            counts["ours"]["declined"] += 1
            counts["ours"]["declined, no single value"] += bool(beyond)
            declined.append(f"{label}  [{ov}]")
            continue
        try:
            osv = ours_to_sympy(ov, {s.name: s for s in f.free_symbols | sympy.sympify(p).free_symbols | {xs}})
            ok = same_value(osv, expected)
        except Exception:
            ok = None
        if ok is None:
            counts["ours"]["unchecked"] += 1
        elif ok:
            counts["ours"]["right"] += 1
            if s_ok:
                ratios.append(st / max(ot, 1e-6))
        else:
            counts["ours"]["wrong"] += 1
            wrong.append(f"{label}  ours: {ov}")
    total = sum(counts["ours"].values()) - counts["ours"]["declined, no single value"]
    print(f"{total} asserted limits harvested from SymPy's tests ({', '.join(FILES)})")
    for side in ("ours", "sympy"):
        c = counts[side]
        run = c["right"] + c["wrong"] + c["declined"] + c["unchecked"]
        print(f"{side:>6}: {dict(c)}; right {c['right']}/{run} = {c['right'] / max(run, 1):.1%} of the cases run")
    c = counts["ours"]
    valued = c["right"] + c["wrong"] + c["declined"] + c["unchecked"] - c["declined, no single value"]
    print(f"  ours right on the cases whose asserted limit is a single value: {c['right']}/{valued} = "
          f"{c['right'] / max(valued, 1):.1%}")
    print_speed_and_lists(ratios, wrong, declined)


if __name__ == "__main__":
    main()
