"""Laplace, inverse Laplace and Fourier transforms beside SymPy on one table.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/transform_python.py
Each row times our call and SymPy's on the same function (fresh objects per
call, SymPy's cache cleared, best of three) and prints SymPy's time divided by
ours (above 1: we are faster); the last line is the geometric mean.
"""
import math
import time

import sympy
from sympy.core.cache import clear_cache

import quorvane as q

T, S, X, K = sympy.symbols("t s x k", positive=True)


def best_of(fn, repeat=3):
    best = math.inf
    for _ in range(repeat):
        clear_cache()
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


ROWS = [
    ("L{t^2 e^-3t}", "laplace", lambda p, t: t**2 * q.exp(-3 * t), lambda: sympy.laplace_transform(T**2 * sympy.exp(-3 * T), T, S)),
    ("L{sin 2t}", "laplace", lambda p, t: q.sin(2 * t), lambda: sympy.laplace_transform(sympy.sin(2 * T), T, S)),
    ("L{t cos t}", "laplace", lambda p, t: t * q.cos(t), lambda: sympy.laplace_transform(T * sympy.cos(T), T, S)),
    ("L^-1{1/(s^2+4)}", "inverse_laplace", lambda p, s: 1 / (s**2 + 4),
     lambda: sympy.inverse_laplace_transform(1 / (S**2 + 4), S, T)),
    ("L^-1{1/(s(s+1))}", "inverse_laplace", lambda p, s: 1 / (s * (s + 1)),
     lambda: sympy.inverse_laplace_transform(1 / (S * (S + 1)), S, T)),
    ("F{e^-x^2}", "fourier", lambda p, x: q.exp(-(x**2)), lambda: sympy.fourier_transform(sympy.exp(-X**2), X, K)),
]


def main():
    ratios = []
    print("case | ours ms | sympy ms | ratio (sympy/ours)")
    for label, kind, ours, theirs in ROWS:
        def run_ours(kind=kind, ours=ours):
            pool = q.ExprPool()
            a, b = pool.symbol("a"), pool.symbol("b")
            if kind == "laplace":
                q.laplace_transform(ours(pool, a), a, b)
            elif kind == "inverse_laplace":
                q.inverse_laplace_transform(ours(pool, a), a, b)
            else:
                q.fourier_transform(ours(pool, a), a, b)
        t_ours, t_theirs = best_of(run_ours), best_of(theirs)
        ratios.append(t_theirs / t_ours)
        print(f"{label} | {t_ours * 1e3:.3f} | {t_theirs * 1e3:.1f} | {ratios[-1]:.0f}")
    print(f"geometric mean ratio | {math.exp(sum(map(math.log, ratios)) / len(ratios)):.0f}")


if __name__ == "__main__":
    main()
