"""Definite integrals on an outside collection: the asserted integrals `integrate(f, (x, a, b)) == v`
of SymPy's own integration tests, harvested at run time from the installed SymPy, beside SymPy
itself in the same run.

Each case that converts to quorvane's constructors runs through integrate_definite (10 s budget)
and through sympy.integrate (10 s alarm). An answer is "right" when it equals the asserted value
(exactly by SymPy, else numerically at 30 digits), "wrong" otherwise; a refusal is "declined".
Prints per side the counts, our share of what SymPy answers right, every wrong answer of ours, and
the time ratio SymPy / ours on the cases both answer right (geometric mean; above 1: we are faster).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/definite_suite_python.py
Options: --declined lists our declined cases.
"""
import ast
import warnings
import collections
import time

import sympy

import quorvane as q
from sympy_suite import (Unsupported, harvest, ours_to_sympy, print_speed_and_lists, run_sympy, same_value,
                         to_ours)

TIME_LIMIT_S = 10
FILES = ["test_integrals.py", "test_manual.py", "test_trigonometry.py", "test_rationaltools.py"]


def definite_call(call):
    return (getattr(call.func, "id", None) == "integrate" and len(call.args) == 2
            and isinstance(call.args[1], ast.Tuple) and len(call.args[1].elts) == 3)


def bound_to_ours(v, pool):
    if v == sympy.oo:
        return pool.pos_infinity()
    if v == -sympy.oo:
        return -pool.pos_infinity()
    return to_ours(sympy.sympify(v), pool)


def run_ours(f, xv, a, b):
    q.push_budget(wall_ms=TIME_LIMIT_S * 1000)
    t0 = time.perf_counter()
    try:
        return q.integrate_definite(f, xv, a, b).value, time.perf_counter() - t0
    except Exception as e:
        return getattr(e, "code", type(e).__name__), time.perf_counter() - t0
    finally:
        q.pop_budget()


def main():
    warnings.simplefilter("ignore")
    cases = harvest("integrals", FILES, definite_call)
    counts = {"ours": collections.Counter(), "sympy": collections.Counter()}
    wrong, declined, ratios = [], [], []
    both_sympy_right = 0
    for fname, ns, call, expected_node in cases:
        try:
            f = sympy.sympify(eval(compile(ast.Expression(call.args[0]), fname, "eval"), ns))
            xs, a, b = (sympy.sympify(eval(compile(ast.Expression(e), fname, "eval"), ns)) for e in call.args[1].elts)
            expected = sympy.sympify(eval(compile(ast.Expression(expected_node), fname, "eval"), ns))
        except Exception:
            counts["ours"]["not harvested"] += 1
            continue
        if not xs.is_Symbol or expected.has(sympy.Integral, sympy.Piecewise):
            counts["ours"]["no single reference value"] += 1
            continue
        pool = q.ExprPool()
        try:
            fo, xo = to_ours(f, pool), to_ours(xs, pool)
            ao, bo = bound_to_ours(a, pool), bound_to_ours(b, pool)
        except (Unsupported, Exception):
            counts["ours"]["not converted"] += 1
            continue
        sv, st = run_sympy(sympy.integrate, (f, (xs, a, b)), TIME_LIMIT_S)
        s_ok = sv is not None and not sv.has(sympy.Integral) and same_value(sv, expected)
        counts["sympy"]["right" if s_ok else "declined or wrong"] += 1
        ov, ot = run_ours(fo, xo, ao, bo)
        label = f"{fname}: integrate({f}, ({xs}, {a}, {b})) = {expected}"
        if isinstance(ov, str):
            counts["ours"]["declined"] += 1
            declined.append(f"{label}  [{ov}]")
            continue
        try:
            names = {s.name: s for s in f.free_symbols | a.free_symbols | b.free_symbols | {xs}}
            ok = same_value(ours_to_sympy(ov, names), expected)
        except Exception:
            ok = None
        if ok is None:
            counts["ours"]["unchecked"] += 1
        elif ok:
            counts["ours"]["right"] += 1
            if s_ok:
                both_sympy_right += 1
                ratios.append(st / max(ot, 1e-6))
        else:
            counts["ours"]["wrong"] += 1
            wrong.append(f"{label}  ours: {ov}")
    print(f"{len(cases)} asserted definite integrals harvested from SymPy's tests ({', '.join(FILES)})")
    for side in ("ours", "sympy"):
        print(f"{side:>6}: {dict(counts[side])}")
    s_right = counts["sympy"]["right"]
    print(f"ours right on {both_sympy_right} of the {s_right} SymPy answers right "
          f"({both_sympy_right / max(s_right, 1):.1%}); ours right in all: {counts['ours']['right']}")
    print_speed_and_lists(ratios, wrong, declined)


if __name__ == "__main__":
    main()
