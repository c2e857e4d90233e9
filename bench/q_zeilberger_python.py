"""q-analogue creative telescoping from Python: orders found against the known minimal ones, time per
identity, and every recurrence checked against brute-force q-sums for n <= 15 as polynomials in q
(SymPy 1.14 Poly arithmetic, independent of the module). The last rows specialise the Gaussian row sum
at roots of unity (q-Lucas) and compare the residues with SymPy's remainders modulo the cyclotomic
polynomial.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/q_zeilberger_python.py
Prints, per row: order found / known minimal, probes, boundary verdict, time of q_zeilberger, time of
the brute-force check, and their ratio (check / search).
"""
import time

import sympy as sp

import quorvane as Q

QS = sp.Symbol("q")
N_MAX = 15


def qfact(m):
    out = sp.Poly(1, QS)
    for j in range(1, m + 1):
        out *= sp.Poly(1 - QS**j, QS)
    return out


def qbin(a, b):
    if b < 0 or b > a or a < 0:
        return sp.Poly(0, QS)
    quo, rem = qfact(a).div(qfact(b) * qfact(a - b))
    assert rem.is_zero
    return quo


def at_n(expr, n):
    return sp.Poly(sp.sympify(str(expr).replace("^", "**"), locals={"q": QS, "n": sp.Integer(n)}), QS)


def main():
    pool = Q.ExprPool()
    q, n, k = pool.symbol("q"), pool.symbol("n"), pool.symbol("k")
    qb = lambda a, b: pool.func("qbinomial", [pool.integer(a) if isinstance(a, int) else a,
                                               pool.integer(b) if isinstance(b, int) else b])
    rows = [
        ("q-Vandermonde sum q^(k^2)[n;k]^2", q**(k**2) * qb(n, k)**2,
         lambda m: sum((QS**(j * j) * qbin(m, j)**2 for j in range(m + 1)), sp.Poly(0, QS)), 1),
        ("q-Pfaff-Saalschuetz a=2,b=3", q**(k**2) * qb(2, k) * qb(3, k) * qb(n + 5 - k, 5),
         lambda m: sum((QS**(j * j) * qbin(2, j) * qbin(3, j) * qbin(m + 5 - j, 5) for j in range(3)),
                       sp.Poly(0, QS)), 1),
        ("q-binomial theorem z=2", q**(k * (k - 1) / 2) * qb(n, k) * pool.integer(2)**k,
         lambda m: sum((2**j * QS**(j * (j - 1) // 2) * qbin(m, j) for j in range(m + 1)), sp.Poly(0, QS)), 1),
        ("finite Rogers-Ramanujan sum q^(k^2)[n;k]", q**(k**2) * qb(n, k),
         lambda m: sum((QS**(j * j) * qbin(m, j) for j in range(m + 1)), sp.Poly(0, QS)), 2),
        ("Schur sum q^(k^2)[n-k;k] (boundary unknown)", q**(k**2) * qb(n - k, k),
         lambda m: sum((QS**(j * j) * qbin(m - j, j) for j in range(m // 2 + 1)), sp.Poly(0, QS)), 2),
        ("Gaussian row sum [n;k]", qb(n, k),
         lambda m: sum((qbin(m, j) for j in range(m + 1)), sp.Poly(0, QS)), 2),
    ]
    print(f"{'identity':46s} {'order':>7s} {'probes':>6s} {'boundary':>9s} {'search s':>9s} {'check s':>8s} {'ratio':>6s}")
    for name, term, brute, known in rows:
        t0 = time.perf_counter()
        cert = Q.q_zeilberger(term, q, n, k, minimal=True)
        t1 = time.perf_counter()
        sums = [brute(m) for m in range(N_MAX + 1)]
        for m in range(N_MAX - cert.order + 1):
            total = sum((at_n(cert.coeffs[i], m) * sums[m + i] for i in range(cert.order + 1)), sp.Poly(0, QS))
            assert total.is_zero, (name, m)
        t2 = time.perf_counter()
        print(f"{name:46s} {cert.order:>3d}/{known:<3d} {cert.probes:>6d} {cert.boundary:>9s} "
              f"{t1 - t0:9.3f} {t2 - t1:8.3f} {(t2 - t1) / max(t1 - t0, 1e-9):6.0f}")
    cert = Q.q_zeilberger(qb(n, k), q, n, k)
    t0 = time.perf_counter()
    checked = 0
    for d in range(1, 13):
        phi = sp.Poly(sp.cyclotomic_poly(d, QS), QS)
        for m in range(0, N_MAX - 1):
            s = cert.specialize_at_root_of_unity(d, m)
            assert s.status == "specializes"
            exact = sum((qbin(m, j) for j in range(m + 1)), sp.Poly(0, QS))
            assert at_n(s.sum_value(0), 0) == exact.rem(phi)
            checked += 1
    print(f"q-Lucas: {checked} specialisations (d <= 12, n <= {N_MAX - 2}) re-checked against SymPy remainders "
          f"in {time.perf_counter() - t0:.2f} s")


if __name__ == "__main__":
    main()
