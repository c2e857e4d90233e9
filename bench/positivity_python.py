"""Positivity certificates: success rate and time of sos_decompose against
cvxpy's default SDP solver on the same Gram problems.

Ours is exact (every certificate is re-expanded here with SymPy and compared
with the target); cvxpy's answer is numeric only (a solver status, no
certificate). The random targets are the earlier benchmark's: sums of one to
three weighted squares of random polynomials, degree ≤ 6, ≤ 4 variables.
Prints success counts and the time ratio peer / ours for the same run.
"""
import itertools
import random
import re
import time
from fractions import Fraction

import sympy

import quorvane as q

try:
    import cvxpy as cp
except ImportError:  # the peer is optional
    cp = None

NAMES = "xyzw"
BUDGET_MS = 30000


def expr_of(pool, vs, poly):
    e = pool.integer(0)
    for exps, c in poly.items():
        t = pool.integer(c.numerator) / pool.integer(c.denominator) if c.denominator != 1 else pool.integer(c.numerator)
        for v, k in zip(vs, exps):
            if k:
                t = t * v**k
        e = e + t
    return e


def padd(a, b, s=1):
    r = dict(a)
    for k, v in b.items():
        r[k] = r.get(k, 0) + s * v
        if r[k] == 0:
            del r[k]
    return r


def pmul(a, b):
    r = {}
    for (ka, va), (kb, vb) in itertools.product(a.items(), b.items()):
        k = tuple(x + y for x, y in zip(ka, kb))
        r[k] = r.get(k, 0) + va * vb
        if r[k] == 0:
            del r[k]
    return r


def random_sos(rng):
    n = rng.randint(1, 4)
    target = {}
    for _ in range(rng.randint(1, 3)):
        sq = {(0,) * n: Fraction(rng.randint(-2, 2))}
        for i in range(n):
            c = Fraction(rng.randint(-2, 2))
            e = [0] * n
            e[i] = rng.randint(1, 3)
            sq = padd(sq, {tuple(e): c})
        sq = {k: v for k, v in sq.items() if v}
        weight = rng.randint(1, 3)
        target = padd(target, {k: v * weight for k, v in pmul(sq, sq).items()})
    return n, target


def sympy_poly(n, poly):
    xs = sympy.symbols(",".join(NAMES[:n]), seq=True)
    return sum(sympy.Rational(c.numerator, c.denominator) * sympy.prod([v**k for v, k in zip(xs, e)])
               for e, c in poly.items()), xs


def exact_check(cert, n, poly):
    """The certificate's right-hand side equals σ·p exactly, σ = (Σx²)^N from its log."""
    p, xs = sympy_poly(n, poly)
    m = re.search(r"succeeded at N=(\d+)", " ".join(cert.log))
    sigma = sum(v**2 for v in xs) ** int(m.group(1)) if m else 1
    rhs = sympy.sympify(str(cert.expression).replace("^", "**"), locals={s.name: s for s in xs})
    return sympy.expand(rhs - sigma * p) == 0


def ours(n, poly):
    pool = q.ExprPool()
    vs = [pool.symbol(c) for c in NAMES[:n]]
    t = time.perf_counter()
    q.push_budget(wall_ms=BUDGET_MS)
    try:
        cert = q.sos_decompose(expr_of(pool, vs, poly), vs)
    except (q.SosError, q.BudgetExceededError) as e:
        return False, time.perf_counter() - t, str(e).split("\n")[0][:60]
    finally:
        q.pop_budget()
    elapsed = time.perf_counter() - t
    ok = exact_check(cert, n, poly)
    assert ok, "a certificate failed the exact re-check"
    return True, elapsed, cert.log[-1][:60]


def gram_problem_cvxpy(n, poly):
    """Feasibility of p = mᵀXm, X ⪰ 0, over all monomials of degree ≤ d/2."""
    if not poly:
        return True, 0.0
    d = max(sum(e) for e in poly)
    if d % 2:
        return False, 0.0
    h = d // 2
    basis = [e for e in itertools.product(range(h + 1), repeat=n) if sum(e) <= h]
    X = cp.Variable((len(basis), len(basis)), symmetric=True)
    groups = {}
    for i, a in enumerate(basis):
        for j, b in enumerate(basis):
            groups.setdefault(tuple(x + y for x, y in zip(a, b)), []).append((i, j))
    cons = [X >> 0]
    for mu, entries in groups.items():
        cons.append(sum(X[i, j] for i, j in entries) == float(poly.get(mu, 0)))
    if any(mu not in groups for mu in poly):
        return False, 0.0
    t = time.perf_counter()
    prob = cp.Problem(cp.Minimize(0), cons)
    try:
        prob.solve()
    except cp.error.SolverError:
        return False, time.perf_counter() - t
    return prob.status in ("optimal", "optimal_inaccurate"), time.perf_counter() - t


def main():
    named = {
        "Motzkin": (2, {(4, 2): Fraction(1), (2, 4): Fraction(1), (2, 2): Fraction(-3), (0, 0): Fraction(1)}),
        "Robinson": (3, None),
        "Choi-Lam S": (3, {(4, 2, 0): Fraction(1), (0, 4, 2): Fraction(1), (2, 0, 4): Fraction(1),
                           (2, 2, 2): Fraction(-3)}),
        "AM-GM 4": (4, {(4, 0, 0, 0): Fraction(1), (0, 4, 0, 0): Fraction(1), (0, 0, 4, 0): Fraction(1),
                        (0, 0, 0, 4): Fraction(1), (1, 1, 1, 1): Fraction(-4)}),
        "(x+y+z)^2": (3, {(2, 0, 0): Fraction(1), (0, 2, 0): Fraction(1), (0, 0, 2): Fraction(1),
                          (1, 1, 0): Fraction(2), (1, 0, 1): Fraction(2), (0, 1, 1): Fraction(2)}),
    }
    x, y, z = sympy.symbols("x y z")
    rob = (x**6 + y**6 + z**6 - (x**4 * y**2 + x**2 * y**4 + x**4 * z**2 + x**2 * z**4 + y**4 * z**2 + y**2 * z**4)
           + 3 * x**2 * y**2 * z**2)
    named["Robinson"] = (3, {e: Fraction(int(c)) for e, c in sympy.Poly(rob, x, y, z).terms()})
    print("named problems (ours exact; cvxpy numeric feasibility of the plain Gram problem):")
    for name, (n, poly) in named.items():
        ok, t, note = ours(n, poly)
        peer = gram_problem_cvxpy(n, poly) if cp else (None, 0.0)
        print(f"  {name:12s} ours: {'certified' if ok else 'none':9s} {t:7.3f}s  [{note}]"
              f"   cvxpy: {peer[0]} {peer[1]:.3f}s")
    rng = random.Random(6)
    cases = [random_sos(rng) for _ in range(50)]
    found = peer_found = 0
    t_ours = t_peer = t_ours_ok = t_peer_ok = 0.0
    for n, poly in cases:
        ok, t, _ = ours(n, poly)
        found += ok
        t_ours += t
        if cp:
            pok, pt = gram_problem_cvxpy(n, poly)
            peer_found += pok
            t_peer += pt
            if ok:
                t_ours_ok += t
                t_peer_ok += pt
    print(f"random SOS (degree ≤ 6, ≤ 4 variables): ours {found}/50 certified exactly in {t_ours:.2f}s "
          f"(failures run to the {BUDGET_MS // 1000}s budget or to the end of the search)")
    if cp:
        solver = cp.installed_solvers()[0] if cp.installed_solvers() else "?"
        print(f"  cvxpy ({solver} default): {peer_found}/50 numerically feasible in {t_peer:.2f}s; "
              f"time ratio cvxpy/ours {t_peer / t_ours:.2f} overall, "
              f"{t_peer_ok / max(t_ours_ok, 1e-9):.2f} on the {found} targets we certify")


if __name__ == "__main__":
    main()
