"""Dense univariate integer polynomials from Python: multiply, gcd, factor and real-root
isolation, beside python-flint and SymPy when installed, on the same input (python-flint
has no real-root isolation, so it sits those rows out).

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/poly_python.py
Prints microseconds per operation and the peer's time divided by ours (above 1: we are faster).
"""
import importlib
import random
import timeit

import quorvane as q

MUL_DEGREE = 500
GCD_DEGREE = 100
FACTOR_PARTS = (10, 10, 10)
BINOMIALS = (720, 4096)  # cyclotomic products: the worst case of the generic factoriser
COEFF_BITS = 60
ROOTS_INTEGER = 40
ROOTS_CHEBYSHEV = 60
ROOTS_RANDOM = 200


def random_coeffs(rng, degree):
    cs = [rng.randrange(-2**COEFF_BITS, 2**COEFF_BITS) for _ in range(degree + 1)]
    cs[-1] = cs[-1] or 1
    return cs


def poly_product(factors):
    acc = [1]
    for f in factors:
        out = [0] * (len(acc) + len(f) - 1)
        for i, u in enumerate(acc):
            for j, v in enumerate(f):
                out[i + j] += u * v
        acc = out
    return acc


def chebyshev(n):
    """T_n: n simple real roots in (-1, 1), coefficients of about n bits."""
    t0, t1 = [1], [0, 1]
    for _ in range(n - 1):
        t2 = [0] + [2 * c for c in t1]
        for i, c in enumerate(t0):
            t2[i] -= c
        t0, t1 = t1, t2
    return t1


def root_inputs(rng):
    return {
        f"real_roots {ROOTS_INTEGER} int roots": poly_product([[-k, 1] for k in range(1, ROOTS_INTEGER + 1)]),
        f"real_roots T_{ROOTS_CHEBYSHEV}": chebyshev(ROOTS_CHEBYSHEV),
        f"real_roots random deg {ROOTS_RANDOM}": random_coeffs(rng, ROOTS_RANDOM),
    }


def inputs():
    rng = random.Random(20261214)
    a, b = random_coeffs(rng, MUL_DEGREE), random_coeffs(rng, MUL_DEGREE)
    g1, g2, g3 = (random_coeffs(rng, GCD_DEGREE) for _ in range(3))
    parts = [random_coeffs(rng, d) for d in FACTOR_PARTS]
    return a, b, (g1, g2, g3), parts, root_inputs(rng)


def ours(a, b, gcd_parts, factor_parts, roots):
    pool = q.ExprPool()
    x = pool.symbol("x")
    up = lambda cs: q.UniPoly.from_coefficients(cs, x)  # noqa: E731
    pa, pb = up(a), up(b)
    g1, g2, g3 = map(up, gcd_parts)
    u, v = g1 * g3, g2 * g3
    f = up(factor_parts[0])
    for part in factor_parts[1:]:
        f = f * up(part)
    return {
        f"mul deg {MUL_DEGREE}": lambda: pa * pb,
        f"gcd deg {2 * GCD_DEGREE}": lambda: u.gcd(v),
        f"factor deg {sum(FACTOR_PARTS)}": lambda: f.factor_z(),
    } | {
        f"factor x^{n} - 1": (lambda p=up([-1] + [0] * (n - 1) + [1]): p.factor_z().factor_list()) for n in BINOMIALS
    } | {
        label: (lambda e=pool.add([pool.integer(c) * x ** i for i, c in enumerate(cs) if c]): q.real_roots(e, x))
        for label, cs in roots.items()
    }


def flint_peer(module, a, b, gcd_parts, factor_parts, roots):
    P = module.fmpz_poly
    pa, pb = P(a), P(b)
    g1, g2, g3 = map(P, gcd_parts)
    u, v = g1 * g3, g2 * g3
    f = P(factor_parts[0])
    for part in factor_parts[1:]:
        f = f * P(part)
    return {
        f"mul deg {MUL_DEGREE}": lambda: pa * pb,
        f"gcd deg {2 * GCD_DEGREE}": lambda: u.gcd(v),
        f"factor deg {sum(FACTOR_PARTS)}": lambda: f.factor(),
    } | {f"factor x^{n} - 1": (lambda p=P([-1] + [0] * (n - 1) + [1]): p.factor()) for n in BINOMIALS}


def sympy_peer(module, a, b, gcd_parts, factor_parts, roots):
    x = module.Symbol("x")
    P = lambda cs: module.Poly(list(reversed(cs)), x, domain="ZZ")  # noqa: E731
    pa, pb = P(a), P(b)
    g1, g2, g3 = map(P, gcd_parts)
    u, v = g1 * g3, g2 * g3
    f = P(factor_parts[0])
    for part in factor_parts[1:]:
        f = f * P(part)
    return {
        f"mul deg {MUL_DEGREE}": lambda: pa * pb,
        f"gcd deg {2 * GCD_DEGREE}": lambda: u.gcd(v),
        f"factor deg {sum(FACTOR_PARTS)}": lambda: f.factor_list(),
    } | {label: (lambda p=P(cs): p.intervals()) for label, cs in roots.items()}


def per_call_us(fn):
    timer = timeit.Timer(fn)
    number, _ = timer.autorange()
    best = min(timer.repeat(repeat=3, number=number))
    return best / number * 1e6


def main():
    data = inputs()
    cases = ours(*data)
    peers = {}
    for label, module_name, build in (("python-flint", "flint", flint_peer), ("sympy", "sympy", sympy_peer)):
        try:
            peers[label] = build(importlib.import_module(module_name), *data)
        except ImportError:
            print(f"({label} not installed)")
    header = f"{'operation':28} {'quorvane us':>12}" + "".join(f" {n + ' us':>16} {'ratio':>7}" for n in peers)
    print(header)
    for op, fn in cases.items():
        mine = per_call_us(fn)
        row = f"{op:28} {mine:12.1f}"
        for table in peers.values():
            if op not in table:
                row += f" {'-':>16} {'-':>7}"
                continue
            theirs = per_call_us(table[op])
            row += f" {theirs:16.1f} {theirs / mine:7.2f}"
        print(row, flush=True)


if __name__ == "__main__":
    main()
