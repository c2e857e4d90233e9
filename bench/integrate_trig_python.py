"""Trigonometric and hyperbolic integrands of textbook kinds, ours beside SymPy.

A fixed table of integrands (rational functions of sin and cos, products of powers, tan/sec powers,
exponentials and polynomials times sines, hyperbolic ones) runs through quorvane.integrate under a
wall budget and through sympy.integrate under an alarm. Each answer of either side is checked by
differentiation at random real points (the parameters a, b at 2, 3) (central differences against f), so forms are never compared.
Prints the shares answered, declined and wrong per kind, and with --declined the integrands we decline.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/integrate_trig_python.py
"""
import collections
import os
import random
import sys

import sympy

import quorvane as q
from integrate_python import derivative_ok, real_value, run_ours, run_sympy, to_ours

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from trig_integrands import TABLE  # noqa: E402

PARAMETERS = {"a": 2, "b": 3}


def run_row(src, rng, sympy_rng):
    """(ours, sympy) statuses: solved, declined, non_elementary, timeout, wrong or unchecked."""
    x = sympy.Symbol("x")
    f = sympy.sympify(src, locals={"x": x})
    values = {s: PARAMETERS[s.name] for s in f.free_symbols - {x}}
    pool = q.ExprPool()
    xv = pool.symbol("x")
    ours_values = {pool.symbol(s.name): pool.integer(v) for s, v in values.items()}
    f_num = sympy.lambdify(x, f.subs(values), "mpmath")

    def f_eval(t):
        return real_value(f_num(t))

    status, F, _ = run_ours(to_ours(f, pool), xv)
    if status == "solved":
        Fv = q.subs(F, ours_values) if ours_values else F

        def o_eval(t):
            r = q.evaluate(Fv, {xv: q.ArbBall(t)})
            return float(r.value.mid) if r.status == "ok" else None
        status = {True: "solved", False: "wrong", None: "unchecked"}[derivative_ok(o_eval, f_eval, rng)]
    s_status, SF, _ = run_sympy(f, x)
    if s_status == "solved":
        SF_num = sympy.lambdify(x, SF.subs(values), "mpmath")
        ok = derivative_ok(lambda t: real_value(SF_num(t)), f_eval, sympy_rng)
        s_status = {True: "solved", False: "wrong", None: "unchecked"}[ok]
    return status, s_status


def main():
    by_kind = collections.defaultdict(collections.Counter)
    totals = {"ours": collections.Counter(), "sympy": collections.Counter()}
    declined = []
    for row, (kind, src) in enumerate(TABLE):
        # Sample points of each row's own: a row's statuses do not depend on the rows before it.
        ours, theirs = run_row(src, random.Random(2 * row), random.Random(2 * row + 1))
        by_kind[kind][ours] += 1
        totals["ours"][ours] += 1
        totals["sympy"][theirs] += 1
        if ours != "solved":
            declined.append(f"  {src:36s} ours {ours:14s} SymPy {theirs}")
    n = len(TABLE)
    print(f"integrands: {n}")
    for side, c in totals.items():
        print(f"{side:6s} " + "  ".join(f"{s} {c[s]:3d} ({100 * c[s] / n:4.1f}%)"
                                        for s in ("solved", "declined", "wrong", "unchecked", "non_elementary",
                                                  "timeout")))
    print("ours by kind (solved/total):")
    for kind, c in by_kind.items():
        print(f"  {kind:24s} {c['solved']:3d}/{sum(c.values()):3d}" + (f"  wrong {c['wrong']}" if c["wrong"] else ""))
    if "--declined" in sys.argv:
        print("not answered by us:")
        print("\n".join(declined))


if __name__ == "__main__":
    main()
