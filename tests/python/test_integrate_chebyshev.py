"""Binomial integrands x^p·(a + b·x^r)^q against Chebyshev's theorem: the antiderivative is
elementary exactly when q, (p+1)/r or (p+1)/r + q is an integer. Every answer must be right and
every verdict must agree with the theorem; a decline is allowed."""
from fractions import Fraction as Fr
import itertools
import math
import random

import pytest

import quorvane as q

SPECIAL_HEADS = ("Elliptic", "hyper", "erf", "gamma", "Ei", "li(", "Si(", "Ci(", "dilog", "fresnel")


def chebyshev_elementary(p, r, qq):
    s = (p + 1) / r
    return qq.denominator == 1 or s.denominator == 1 or (s + qq).denominator == 1


def binomials():
    rng = random.Random(49)
    out = []
    for p, r, qq in itertools.product([Fr(0), Fr(1), Fr(2), Fr(-1), Fr(1, 2)], [Fr(1), Fr(2), Fr(3)],
                                      [Fr(1, 2), Fr(-1, 2), Fr(1, 3), Fr(-1, 3), Fr(3, 2), Fr(-2, 3)]):
        a, b = rng.choice([1, 2, -1]), rng.choice([1, -1, 3])
        if a < 0 and b < 0:  # keep a stretch of x > 0 where the radicand is positive
            b = -b
        out.append((p, r, qq, a, b))
    return out


def build(pool, x, p, r, qq, a, b):
    frac = lambda v: pool.integer(v.numerator) if v.denominator == 1 else pool.rational(v.numerator, v.denominator)
    return x ** frac(p) * (pool.integer(a) + pool.integer(b) * x ** frac(r)) ** frac(qq)


def derivative_agrees(F, f, x, a, b, r):
    """F' = f at points x > 0 where the radicand is positive; False if any point disagrees."""
    compared = 0
    for t in (0.15, 0.4, 0.75, 1.1, 1.6, 2.3, 3.1):
        if a + b * t ** float(r) <= 0.05:
            continue
        d = q.evaluate(q.diff(F, x).value, {x: t}, mode="complex")
        v = q.evaluate(f, {x: t}, mode="complex")
        if d.status != "ok" or v.status != "ok":
            continue
        u, w = complex(d.value), complex(v.value)
        if not (math.isfinite(abs(u)) and math.isfinite(abs(w))):
            continue
        assert abs(u - w) <= 1e-7 * (1 + abs(w)), (t, u, w)
        compared += 1
    return compared


@pytest.mark.parametrize("p, r, qq, a, b", binomials(), ids=lambda v: str(v))
def test_binomial_answers_and_verdicts_agree_with_chebyshev(p, r, qq, a, b):
    pool = q.ExprPool()
    x = pool.symbol("x", domain="positive")
    f = build(pool, x, p, r, qq, a, b)
    elementary = chebyshev_elementary(p, r, qq)
    q.push_budget(wall_ms=5000)
    try:
        F = q.integrate(f, x).value
    except q.IntegrationError as e:
        # A proof of non-elementarity must be one the theorem agrees with.
        assert e.code != "E-INT-004" or not elementary, str(f)
        return
    except q.BudgetExceededError:
        return
    finally:
        q.pop_budget()
    if not elementary:
        assert any(h in str(F) for h in SPECIAL_HEADS), (str(f), str(F))
    assert derivative_agrees(F, f, x, a, b, r) >= 2, (str(f), str(F))
