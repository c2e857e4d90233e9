"""Creative telescoping and modular evaluation from Python, with ratios measured in one run.

1. zeilberger on the classic table beside a straightforward parametrised-Gosper ansatz written in
   SymPy 1.14 (SymPy's gosper_normal for the normal form, linsolve for the system over Q(n)); both
   sides search the known order with degrees 0, 1, 2, ... (our recurrences are checked against
   brute-force sums in tests/python/test_zeilberger.py; here only their order and verdict).
2. Modular evaluation at n = 10^5: ModularRecurrence.value_mod and binomial_mod beside direct
   big-integer computation with python-flint (fmpz binomials; the Apery numbers by their exact
   recurrence in fmpq).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/holonomic_python.py
Prints, per row, both times and the ratio other / ours (above 1: we are faster).
"""
import math
import sys
import time

import flint
import sympy
from sympy.concrete.gosper import gosper_normal

import quorvane as q


def sympy_zeilberger(F, n, k, order, max_degree=12):
    """Coefficients a_0..a_J (a_J = 1) of a telescoper of the given order, or None."""
    ratio_k = sympy.combsimp(F.subs(k, k + 1) / F)
    quotients = [sympy.S(1)] + [sympy.combsimp(F.subs(n, n + i) / F) for i in range(1, order + 1)]
    quotients = [sympy.cancel(sympy.together(r)) for r in quotients]
    L = sympy.S(1)
    for r in quotients:
        L = sympy.lcm(L, sympy.denom(r))
    ps = [sympy.expand(sympy.cancel(L * r)) for r in quotients]
    ratio = sympy.cancel(ratio_k * L / L.subs(k, k + 1))
    num, den = sympy.fraction(ratio)
    A, B, C = gosper_normal(num, den, k, polys=False)
    a = sympy.symbols(f"a0:{order}")
    P = sum(ai * pi for ai, pi in zip(a, ps[:-1])) + ps[-1]
    for d in range(max_degree + 1):
        x = sympy.symbols(f"x0:{d + 1}")
        X = sum(xi * k ** i for i, xi in enumerate(x))
        eq = sympy.expand(A * X.subs(k, k + 1) - B.subs(k, k - 1) * X - C * P)
        rows = sympy.Poly(eq, k).all_coeffs()
        sol = sympy.linsolve(rows, list(x) + list(a))
        if sol != sympy.S.EmptySet:
            s = next(iter(sol))
            return [sympy.simplify(v) for v in s[d + 1:]] + [sympy.S(1)]
    return None


def main():
    pool = q.ExprPool()
    n, k = pool.symbol("n"), pool.symbol("k")
    sn, sk = sympy.symbols("n k", integer=True, nonnegative=True)
    B, SB = (lambda a, b: pool.func("binomial", [a, b])), sympy.binomial
    table = [
        ("binomial row", B(n, k), SB(sn, sk), 1),
        ("sum of squares", B(n, k) ** 2, SB(sn, sk) ** 2, 1),
        ("Franel", B(n, k) ** 3, SB(sn, sk) ** 3, 2),
        ("Apery", B(n, k) ** 2 * B(n + k, k) ** 2, SB(sn, sk) ** 2 * SB(sn + sk, sk) ** 2, 2),
    ]
    print(f"{'sum':18} {'ours s':>9} {'sympy s':>9} {'ratio':>8}")
    for name, term, sterm, order in table:
        t0 = time.perf_counter()
        cert = q.zeilberger(term, n, k)
        ours = time.perf_counter() - t0
        assert cert.order == order and cert.boundary == "vanishes"
        t0 = time.perf_counter()
        coeffs = sympy_zeilberger(sterm, sn, sk, order)
        theirs = time.perf_counter() - t0
        ok = coeffs is not None
        print(f"{name:18} {ours:9.4f} {theirs:9.3f} {theirs / ours:8.1f}{'' if ok else '  (sympy: none)'}")
        sys.stdout.flush()

    print()
    N = 10 ** 5
    rows = []
    t0 = time.perf_counter()
    ours = q.binomial_mod(2 * N, N, 10007, 3)
    t_ours = time.perf_counter() - t0
    t0 = time.perf_counter()
    direct = int(flint.fmpz.bin_uiui(2 * N, N)) % 10007 ** 3
    t_flint = time.perf_counter() - t0
    assert ours == direct
    rows.append(("C(2n, n) mod 10007^3", t_ours, t_flint))
    cat = q.ModularRecurrence([[-2, -4], [2, 1]], [1])
    t0 = time.perf_counter()
    ours = cat.value_mod(N, 100003, 3)
    t_ours = time.perf_counter() - t0
    t0 = time.perf_counter()
    direct = int(flint.fmpz.bin_uiui(2 * N, N) // (N + 1)) % 100003 ** 3
    t_flint = time.perf_counter() - t0
    assert ours == direct
    rows.append(("Catalan mod 100003^3", t_ours, t_flint))
    ap = q.ModularRecurrence([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], [1, 5])
    M = N // 4
    t0 = time.perf_counter()
    ours = ap.value_mod(M, 1000003, 2)
    t_ours = time.perf_counter() - t0
    t0 = time.perf_counter()
    u0, u1 = flint.fmpz(1), flint.fmpz(5)
    for m in range(M - 1):
        u0, u1 = u1, ((34 * m ** 3 + 153 * m ** 2 + 231 * m + 117) * u1 - (m + 1) ** 3 * u0) // (m + 2) ** 3
    t_flint = time.perf_counter() - t0
    assert ours == int(u1) % 1000003 ** 2
    rows.append((f"Apery({M}) mod 1000003^2", t_ours, t_flint))
    print(f"{'modular':26} {'ours s':>9} {'flint s':>9} {'ratio':>8}")
    for name, a, b in rows:
        print(f"{name:26} {a:9.5f} {b:9.4f} {b / a:8.1f}")


if __name__ == "__main__":
    main()
