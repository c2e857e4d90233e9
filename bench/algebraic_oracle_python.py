"""Antidifferentiation oracle for integrands with radicals: F random, f = F′; integrate(f) must
answer (its derivative is checked at random real points of both signs where every radicand is
positive) or decline. A proof of non-elementarity (E-INT-004) for f is a bug.

Two families:
  algebraic  F from polynomials, rational functions and one square or cube root of a polynomial of
             degree ≤ 2, with logarithms and arctangents of such terms;
  risch      F from exp, log, polynomials, rational functions and one or two radicals (square and
             cube roots) of polynomials of degree 1–3.

Run with the module on the path:
  PYTHONPATH=build/dev/python python3 bench/algebraic_oracle_python.py [algebraic|risch] [count]
Prints the counts of answers and declines by code, the share answered, and any false proof or
wrong answer.
"""
import cmath
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quorvane as q  # noqa: E402
from risch_oracle_python import run_oracle  # noqa: E402


def random_poly(rng, x, degree):
    while True:
        coeffs = [rng.randint(-3, 3) for _ in range(degree + 1)]
        if coeffs[-1] != 0:
            return sum(c * x ** k for k, c in enumerate(coeffs)), coeffs


def random_radical(rng, pool, x, degrees):
    """A square or cube root of a non-square polynomial, with the polynomial's coefficients."""
    p, coeffs = random_poly(rng, x, rng.choice(degrees))
    index = rng.choice([2, 2, 3])
    root = q.sqrt(p) if index == 2 else p ** pool.rational(1, 3)
    return root, coeffs


def algebraic_F(rng, pool, x):
    g, coeffs = random_radical(rng, pool, x, [1, 2])
    a, _ = random_poly(rng, x, rng.randint(0, 2))
    b, _ = random_poly(rng, x, rng.randint(0, 1))
    shapes = [
        lambda: a * g,
        lambda: a * g / b,
        lambda: g ** 3 / b,
        lambda: q.log(b + g),
        lambda: q.atan(g),
        lambda: a + b * g,
        lambda: q.log(a * g + b),
    ]
    return rng.choice(shapes)(), [coeffs]


def risch_F(rng, pool, x):
    radicals = [random_radical(rng, pool, x, [1, 2, 3]) for _ in range(rng.choice([1, 1, 2]))]
    g = radicals[0][0]
    a, _ = random_poly(rng, x, rng.randint(0, 2))
    shapes = [
        lambda: q.exp(x) * g,
        lambda: q.exp(a) * g,
        lambda: q.log(x ** 2 + 1) * g,
        lambda: q.exp(g),
        lambda: g * q.exp(g),
        lambda: q.log(g + 1) * a,
        lambda: q.exp(x) * radicals[-1][0] + a * g,
    ]
    return rng.choice(shapes)(), [c for _, c in radicals]


def radicands_positive(coeff_lists, t):
    return all(sum(c * t ** k for k, c in enumerate(cs)) > 0.05 for cs in coeff_lists)


def derivative_matches(F, f, x, coeff_lists):
    """True or False at two or more points where everything evaluates; None when fewer do."""
    rng = random.Random(7)
    agreeing = 0
    for _ in range(40):
        t = rng.uniform(-4.0, 4.0)
        if not radicands_positive(coeff_lists, t):
            continue
        d = q.evaluate(q.diff(F, x).value, {x: t}, mode="complex")
        v = q.evaluate(f, {x: t}, mode="complex")
        if d.status != "ok" or v.status != "ok":
            continue
        a, b = complex(d.value), complex(v.value)
        if not (cmath.isfinite(a) and cmath.isfinite(b)):
            continue
        if abs(a - b) > 1e-7 * (1 + abs(b)):
            return False
        agreeing += 1
        if agreeing >= 6:
            break
    return True if agreeing >= 2 else None


def main(family, count):
    pool = q.ExprPool()
    x = pool.symbol("x")
    build = algebraic_F if family == "algebraic" else risch_F
    counts = run_oracle(count, x, lambda rng: build(rng, pool, x),
                        lambda F, f, coeff_lists: derivative_matches(F, f, x, coeff_lists),
                        budget_ms=3000, label=f"{family}: ")
    answered = counts["answered"] + counts["answered, too few finite points to check here"]
    print(f"answered {answered}/{count} = {answered / count:.1%}")


if __name__ == "__main__":
    family = sys.argv[1] if len(sys.argv) > 1 else "algebraic"
    if family not in ("algebraic", "risch"):
        sys.exit("family: algebraic or risch")
    main(family, int(sys.argv[2]) if len(sys.argv) > 2 else 1000)
