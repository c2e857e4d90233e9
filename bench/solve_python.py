"""Exact `solve` and `diophantine` beside SymPy on one table of cases.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/solve_python.py
Each row times our call and SymPy's on the same system (fresh objects per
call, SymPy's cache cleared, best of three) and prints SymPy's time divided
by ours (above 1: we are faster); the last line is the geometric mean.
"""
import math
import time

import sympy
from sympy.core.cache import clear_cache
from sympy.solvers.diophantine.diophantine import diophantine as sympy_diophantine

import quorvane as q

X, Y, A, B = sympy.symbols("x y a b")


def best_of(fn, repeat=3):
    best = math.inf
    for _ in range(repeat):
        clear_cache()
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


SYSTEMS = [
    ("x^2 - 2", lambda x, y, a, b: [x**2 - 2], [X**2 - 2], 1),
    ("a*x - b", lambda x, y, a, b: [a * x - b], [A * X - B], 1),
    ("circle and line", lambda x, y, a, b: [x**2 + y**2 - 5, x - y - 1], [X**2 + Y**2 - 5, X - Y - 1], 2),
    ("two circles", lambda x, y, a, b: [x**2 + y**2 - 4, (x - 1)**2 + y**2 - 4],
     [X**2 + Y**2 - 4, (X - 1)**2 + Y**2 - 4], 2),
    ("ellipse and line", lambda x, y, a, b: [x**2 + 4 * y**2 - 4, x + 2 * y - 2], [X**2 + 4 * Y**2 - 4, X + 2 * Y - 2], 2),
    ("triangular", lambda x, y, a, b: [y**2 - 3, x**2 - y], [Y**2 - 3, X**2 - Y], 2),
    ("parametric line", lambda x, y, a, b: [x + y - a, x - y - b], [X + Y - A, X - Y - B], 2),
    ("sin(x) = 1/2", lambda x, y, a, b: [q.sin(x) - sympy_half()], [sympy.sin(X) - sympy.Rational(1, 2)], 1),
]


def sympy_half():
    from fractions import Fraction
    return Fraction(1, 2)


def rows():
    for label, ours, theirs, nvars in SYSTEMS:
        def run_ours(ours=ours, nvars=nvars):
            pool = q.ExprPool()
            x, y, a, b = (pool.symbol(s) for s in "xyab")
            q.solve(ours(x, y, a, b), [x, y][:nvars])
        yield label, run_ours, lambda theirs=theirs, nvars=nvars: sympy.solve(theirs, [X, Y][:nvars], dict=True)
    for label, ours, theirs in [
        ("dioph 3x + 5y = 7", lambda x, y: 3 * x + 5 * y - 7, 3 * X + 5 * Y - 7),
        ("dioph x^2 + y^2 = 5525", lambda x, y: x**2 + y**2 - 5525, X**2 + Y**2 - 5525),
        ("dioph x^2 - 61 y^2 = 1", lambda x, y: x**2 - 61 * y**2 - 1, X**2 - 61 * Y**2 - 1),
    ]:
        def run_ours(ours=ours):
            pool = q.ExprPool()
            x, y = pool.symbol("x"), pool.symbol("y")
            q.diophantine(ours(x, y), [x, y])
        yield label, run_ours, lambda theirs=theirs: sympy_diophantine(theirs)


def main():
    ratios = []
    print("case | ours ms | sympy ms | ratio (sympy/ours)")
    for label, ours, theirs in rows():
        t_ours, t_theirs = best_of(ours), best_of(theirs)
        ratios.append(t_theirs / t_ours)
        print(f"{label} | {t_ours * 1e3:.3f} | {t_theirs * 1e3:.1f} | {ratios[-1]:.0f}")
    print(f"geometric mean ratio | {math.exp(sum(map(math.log, ratios)) / len(ratios)):.0f}")


if __name__ == "__main__":
    main()
