"""Dense univariate integer polynomials from Python: multiply, gcd and factor,
beside python-flint and SymPy when installed, on the same random input.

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
COEFF_BITS = 60


def random_coeffs(rng, degree):
    cs = [rng.randrange(-2**COEFF_BITS, 2**COEFF_BITS) for _ in range(degree + 1)]
    cs[-1] = cs[-1] or 1
    return cs


def inputs():
    rng = random.Random(20261214)
    a, b = random_coeffs(rng, MUL_DEGREE), random_coeffs(rng, MUL_DEGREE)
    g1, g2, g3 = (random_coeffs(rng, GCD_DEGREE) for _ in range(3))
    parts = [random_coeffs(rng, d) for d in FACTOR_PARTS]
    return a, b, (g1, g2, g3), parts


def ours(a, b, gcd_parts, factor_parts):
    x = q.ExprPool().symbol("x")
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
    }


def flint_peer(module, a, b, gcd_parts, factor_parts):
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
    }


def sympy_peer(module, a, b, gcd_parts, factor_parts):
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
    }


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
    header = f"{'operation':20} {'quorvane us':>12}" + "".join(f" {n + ' us':>16} {'ratio':>7}" for n in peers)
    print(header)
    for op, fn in cases.items():
        mine = per_call_us(fn)
        row = f"{op:20} {mine:12.1f}"
        for table in peers.values():
            theirs = per_call_us(table[op])
            row += f" {theirs:16.1f} {theirs / mine:7.2f}"
        print(row, flush=True)


if __name__ == "__main__":
    main()
