"""Gosper sums, products and recurrences beside SymPy on one table of cases.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/summation_python.py
Each row times our call and SymPy's on the same term (fresh objects per call,
SymPy's cache cleared, best of three) and prints SymPy's time divided by ours (above 1: we are
faster); the last line is the geometric mean of the ratios. A row marked
"refused" is a term both sides find not Gosper-summable.
"""
import math
import time

import sympy
from sympy.core.cache import clear_cache
from sympy.concrete.gosper import gosper_sum

import quorvane as q

SK, SN = sympy.symbols("k n", integer=True)


def best_of(fn, repeat=3):
    best = math.inf
    for _ in range(repeat):
        clear_cache()  # SymPy would otherwise answer repeats from its cache
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def sums():
    """(label, our term builder, SymPy term, SymPy lower bound)."""
    rows = [(f"sum k^{p}", (lambda p: lambda P, k: k ** p)(p), SK ** p, 0) for p in (1, 2, 3, 5, 10)]
    rows += [
        ("sum k*2^k", lambda P, k: k * P.integer(2) ** k, SK * 2 ** SK, 0),
        ("sum 1/(k(k+1))", lambda P, k: (k * (k + 1)) ** -1, 1 / (SK * (SK + 1)), 1),
        ("sum 1/(k(k+40))", lambda P, k: (k * (k + 40)) ** -1, 1 / (SK * (SK + 40)), 1),
        ("sum k*k!", lambda P, k: k * P.func("gamma", [k + 1]), SK * sympy.factorial(SK), 0),
        ("sum 1/k (refused)", lambda P, k: k ** -1, 1 / SK, 1),
        ("sum k! (refused)", lambda P, k: P.func("gamma", [k + 1]), sympy.factorial(SK), 0),
    ]
    for label, ours, theirs, lo in rows:
        def run_ours(ours=ours):
            pool = q.ExprPool()
            k = pool.symbol("k")
            try:
                q.sum_indefinite(ours(pool, k), k)
            except q.QuorvaneError:
                pass
        yield label, run_ours, lambda theirs=theirs, lo=lo: gosper_sum(theirs, (SK, lo, SN))


def products():
    rows = [
        ("prod k", lambda P, k: k, SK, 1),
        ("prod 1-1/k^2", lambda P, k: 1 - k ** -2, 1 - 1 / SK ** 2, 2),
        ("prod (k+3)/(k+5)", lambda P, k: (k + 3) * (k + 5) ** -1, (SK + 3) / (SK + 5), 1),
        ("prod (2k+1)/(2k+3)", lambda P, k: (2 * k + 1) * (2 * k + 3) ** -1, (2 * SK + 1) / (2 * SK + 3), 1),
        ("prod (k+a)/(k+b)", lambda P, k: (k + P.symbol("a")) * (k + P.symbol("b")) ** -1,
         (SK + sympy.Symbol("a")) / (SK + sympy.Symbol("b")), 1),
    ]
    for label, ours, theirs, lo in rows:
        def run_ours(ours=ours, lo=lo):
            pool = q.ExprPool()
            k, n = pool.symbol("k"), pool.symbol("n")
            q.product_definite(ours(pool, k), k, pool.integer(lo), n)
        yield label, run_ours, lambda theirs=theirs, lo=lo: sympy.product(theirs, (SK, lo, SN))


def recurrences():
    f = sympy.Function("f")
    rows = [
        ("Fibonacci", [(-1, 1), (-1, 1), (1, 1)], [0, 1]),
        ("Lucas", [(-1, 1), (-1, 1), (1, 1)], [2, 1]),
        ("u(n+1) = 2u(n)", [(-2, 1), (1, 1)], [3]),
    ]
    for label, coeffs, initials in rows:
        def run_ours(coeffs=coeffs, initials=initials):
            pool = q.ExprPool()
            n = pool.symbol("n")
            q.solve_linear_recurrence_homogeneous(n, coeffs, [pool.integer(v) for v in initials])
        eq = sum(sympy.Rational(a, b) * f(SN + i) for i, (a, b) in enumerate(coeffs))
        init = {f(i): v for i, v in enumerate(initials)}
        yield label, run_ours, lambda eq=eq, init=init: sympy.rsolve(eq, f(SN), init)


def rsolve_rows():
    """rsolve with initial values and definite sums, beside sympy.rsolve and summation."""
    f = sympy.Function("f")
    rows = [
        ("rsolve Fibonacci", lambda P, F, n: F(n + 2) - F(n + 1) - F(n), f(SN + 2) - f(SN + 1) - f(SN), [0, 1]),
        ("rsolve a+b*n+c*2^n", lambda P, F, n: F(n + 2) - 3 * F(n + 1) + 2 * F(n) - 1,
         f(SN + 2) - 3 * f(SN + 1) + 2 * f(SN) - 1, [0, 1]),
        ("rsolve 2u+n", lambda P, F, n: F(n + 1) - 2 * F(n) - n, f(SN + 1) - 2 * f(SN) - SN, [1]),
    ]
    for label, ours, theirs, initials in rows:
        def run_ours(ours=ours, initials=initials):
            pool = q.ExprPool()
            n = pool.symbol("n")
            F = lambda e: pool.func("f", [e])
            q.rsolve(ours(pool, F, n), n, "f", {i: pool.integer(v) for i, v in enumerate(initials)})
        init = {f(i): v for i, v in enumerate(initials)}
        yield label, run_ours, lambda theirs=theirs, init=init: sympy.rsolve(theirs, f(SN), init)
    defs = [
        ("sum_definite k^3, 1..n", lambda P, k: k ** 3, SK ** 3),
        ("sum_definite 1/(k(k+1)), 1..n", lambda P, k: (k * (k + 1)) ** -1, 1 / (SK * (SK + 1))),
    ]
    for label, ours, theirs in defs:
        def run_ours(ours=ours):
            pool = q.ExprPool()
            k, n = pool.symbol("k"), pool.symbol("n")
            q.sum_definite(ours(pool, k), k, pool.integer(1), n)
        yield label, run_ours, lambda theirs=theirs: sympy.summation(theirs, (SK, 1, SN))
    def basel():
        pool = q.ExprPool()
        k = pool.symbol("k")
        q.sum_definite(k ** -2, k, pool.integer(1), pool.pos_infinity())
    yield "sum 1/k^2 to infinity", basel, lambda: sympy.summation(1 / SK ** 2, (SK, 1, sympy.oo))


def main():
    ratios = []
    print("case | ours ms | sympy ms | ratio (sympy/ours)")
    for label, ours, theirs in [*sums(), *products(), *recurrences(), *rsolve_rows()]:
        t_ours, t_theirs = best_of(ours), best_of(theirs)
        ratios.append(t_theirs / t_ours)
        print(f"{label} | {t_ours * 1e3:.3f} | {t_theirs * 1e3:.1f} | {ratios[-1]:.0f}")
    print(f"geometric mean ratio | {math.exp(sum(map(math.log, ratios)) / len(ratios)):.0f}")


if __name__ == "__main__":
    main()
