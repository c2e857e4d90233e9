"""Exact matrices from Python beside python-flint, SymPy and SymEngine on the
same input: 60 × 60 random rationals (det, inverse, rref, nullspace,
charpoly), a 6 × 6 matrix of symbols and small polynomials (det, inverse,
charpoly) and a 12 × 12 integer matrix with a known Jordan structure
(eigenvalues, Jordan form, minimal polynomial, rational canonical form).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/matrix_python.py
Prints milliseconds per operation and peer time / ours (above 1: we are faster).
Every timed call of ours includes building its result as expressions.
SymEngine's symbolic inverse is its elimination left as nested, unreduced
fractions; ours are reduced rational functions of the symbols, so that line
compares different amounts of work (expanding one entry of SymEngine's 6 × 6
inverse with its expand did not finish in two minutes, so no row times it; the
expanded determinant, the denominator of every reduced entry, is its det row).
python-flint bundles a newer FLINT than
the system FLINT 2.9 this build links, which shows in the characteristic
polynomial (the time there is FLINT's own).
"""
import random
import time
from fractions import Fraction

import quorvane as q

try:
    import flint
except ImportError:
    flint = None
try:
    import sympy as sp
except ImportError:
    sp = None
try:
    import symengine as se
except ImportError:
    se = None

N_RAT = 60


def best(fn, repeat=3, budget=60.0):
    times = []
    start = time.perf_counter()
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
        if time.perf_counter() - start > budget:
            break
    return min(times)


def rational_rows(rng, n, m):
    return [[Fraction(rng.randint(-99, 99), rng.randint(1, 9)) for _ in range(m)] for _ in range(n)]


def low_rank(rng, n, r):
    a, b = rational_rows(rng, n, r), rational_rows(rng, r, n)
    return [[sum(a[i][k] * b[k][j] for k in range(r)) for j in range(n)] for i in range(n)]


def report(title, rows):
    print(f"\n{title}")
    peers = sorted({p for _, _, times in rows for p in times})
    print(f"{'operation':<22}{'ours ms':>10}" + "".join(f"{p + ' ms':>14}{'ratio':>8}" for p in peers))
    for name, ours, times in rows:
        line = f"{name:<22}{ours * 1e3:>10.2f}"
        for p in peers:
            t = times.get(p)
            line += f"{t * 1e3:>14.2f}{t / ours:>8.2f}" if t is not None else f"{'-':>14}{'-':>8}"
        print(line)


def rational_section():
    rng = random.Random(20261214)
    rows = rational_rows(rng, N_RAT, N_RAT)
    singular = low_rank(rng, N_RAT, N_RAT - 10)
    pool = q.ExprPool()
    ours_m = q.Matrix([[pool.rational(v.numerator, v.denominator) for v in r] for r in rows])
    ours_s = q.Matrix([[pool.rational(v.numerator, v.denominator) for v in r] for r in singular])
    ops = {
        "det": lambda: ours_m.det(),
        "inverse": lambda: ours_m.inverse(),
        "rref": lambda: ours_m.rref(),
        "nullspace (rank 50)": lambda: ours_s.nullspace(),
        "charpoly": lambda: ours_m.characteristic_polynomial_lambda_minus_m(),
    }
    peers = {}
    if flint:
        fm = flint.fmpq_mat(N_RAT, N_RAT, [flint.fmpq(v.numerator, v.denominator) for r in rows for v in r])
        fs = flint.fmpq_mat(N_RAT, N_RAT, [flint.fmpq(v.numerator, v.denominator) for r in singular for v in r])
        peers["flint"] = {"det": fm.det, "inverse": fm.inv, "rref": fm.rref, "nullspace (rank 50)": fs.rref,
                          "charpoly": fm.charpoly}
    if sp:
        sm = sp.Matrix([[sp.Rational(v.numerator, v.denominator) for v in r] for r in rows])
        ss = sp.Matrix([[sp.Rational(v.numerator, v.denominator) for v in r] for r in singular])
        peers["sympy"] = {"det": lambda: sm.det(method="domain-ge"), "inverse": lambda: sm.inv(method="DM"),
                          "rref": lambda: sm.rref(), "nullspace (rank 50)": lambda: ss.nullspace(),
                          "charpoly": lambda: sm.charpoly()}
    if se:
        # The Python face of SymEngine's DenseMatrix offers det and inv only.
        em = se.DenseMatrix([[se.Rational(v.numerator, v.denominator) for v in r] for r in rows])
        peers["symengine"] = {"det": em.det, "inverse": em.inv}
    out = []
    for name, fn in ops.items():
        out.append((name, best(fn), {p: best(f[name], budget=30) for p, f in peers.items() if name in f}))
    report(f"{N_RAT} × {N_RAT} random rationals", out)


def symbolic_section():
    pool = q.ExprPool()
    x, y, z = (pool.symbol(n) for n in "xyz")

    def entry(i, j, x, y, z):
        return (x + i - j) ** (1 + (i * j) % 2) + (y if i == j else 0) + z * ((i + 2 * j) % 3) + i * j

    ours_m = q.Matrix([[entry(i, j, x, y, z) for j in range(6)] for i in range(6)])
    ops = {"det": ours_m.det, "inverse": ours_m.inverse, "charpoly": ours_m.characteristic_polynomial_lambda_minus_m}
    peers = {}
    if sp:
        X, Y, Z = sp.symbols("x y z")
        sm = sp.Matrix([[entry(i, j, X, Y, Z) for j in range(6)] for i in range(6)])
        lam = sp.Symbol("lam")
        peers["sympy"] = {"det": lambda: sp.expand(sm.det()), "inverse": lambda: sm.inv(),
                          "charpoly": lambda: sm.charpoly(lam)}
    if se:
        X, Y, Z = se.symbols("x y z")
        em = se.DenseMatrix([[entry(i, j, X, Y, Z) for j in range(6)] for i in range(6)])
        peers["symengine"] = {"det": lambda: se.expand(em.det()), "inverse": em.inv}
    # A peer's call that takes seconds runs once; a quick one (SymEngine's
    # unexpanded inverse) takes the best of three like ours, not a cold first call.
    out = [(name, best(fn), {p: best(f[name], budget=5) for p, f in peers.items() if name in f})
           for name, fn in ops.items()]
    report("6 × 6 symbols and small polynomials", out)


def jordan_rows():
    # P·J·P⁻¹ with a unimodular P: eigenvalues 1, 2, −3 and blocks of sizes 3, 2, 2, 1, 1, 1, 1, 1.
    blocks = [(1, 3), (1, 2), (2, 2), (2, 1), (-3, 1), (-3, 1), (1, 1), (2, 1)]
    n = sum(s for _, s in blocks)
    j = [[0] * n for _ in range(n)]
    d = 0
    for value, size in blocks:
        for k in range(size):
            j[d + k][d + k] = value
            if k + 1 < size:
                j[d + k][d + k + 1] = 1
        d += size
    rng = random.Random(5)
    p = [[int(i == k) for k in range(n)] for i in range(n)]
    for _ in range(30):  # random row operations keep det P = 1
        a, b = rng.sample(range(n), 2)
        c = rng.randint(-2, 2)
        p[a] = [u + c * v for u, v in zip(p[a], p[b])]
    pinv = sp.Matrix(p).inv()
    return [[int(v) for v in row] for row in (sp.Matrix(p) * sp.Matrix(j) * pinv).tolist()]


def integer_section():
    if not sp:
        return
    rows = jordan_rows()
    pool = q.ExprPool()
    ours_m = q.Matrix([[pool.integer(v) for v in r] for r in rows])
    sm = sp.Matrix(rows)
    ops = {"eigenvalues": ours_m.eigenvals, "jordan form": ours_m.jordan_form,
           "minimal polynomial": ours_m.minimal_polynomial, "rational canonical": ours_m.rational_canonical_form}
    # SymPy has no minimal polynomial or rational canonical form of a matrix;
    # python-flint has the minimal polynomial of an integer matrix.
    peers = {"sympy": {"eigenvalues": sm.eigenvals, "jordan form": sm.jordan_form}}
    if flint:
        fm = flint.fmpz_mat(rows)
        peers["flint"] = {"minimal polynomial": fm.minpoly}
    out = []
    for name, fn in ops.items():
        out.append((name, best(fn), {p: best(f[name], repeat=1) for p, f in peers.items() if name in f}))
    report("12 × 12 integer matrix, known Jordan structure", out)


if __name__ == "__main__":
    rational_section()
    symbolic_section()
    integer_section()
