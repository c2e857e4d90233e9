"""Random integrands whose roots have radicands taking every sign pattern over random intervals, some with exact
bounds whose doubles say nothing (quotients of huge exponentials, exact zeros written with logarithms of negative
numbers, huge multiples of such zeros): every answer of integrate_definite equals mpmath's quadrature of the
principal complex value, split at the radicands' zeros, and every other outcome is a coded refusal."""
import fractions
import random

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

F = fractions.Fraction


def exact(p, r):
    return p.rational(r.numerator, r.denominator)


def zero_with_nan_double(p):
    """log(w²) − 2·log(−w) = 0 for w = √2 − 1.4142…097 < 0, 10⁻³² from 0: its double is NaN."""
    w = q.sqrt(p.integer(2)) - p.rational(14142135623730950488016887242097, 10 ** 31)
    return q.log(w ** 2) - 2 * q.log(-w)


def shifted(p, r, kind):
    """The rational r written as an exact bound whose double is r (plain), NaN, inf/inf or far off."""
    if kind == "plain":
        return exact(p, r)
    if kind == "zero":
        return exact(p, r) + zero_with_nan_double(p)
    if kind == "huge_zero":
        return exact(p, r) + p.integer(10) ** 40 * zero_with_nan_double(p)
    # r − 1 + e^1000/(e^1000 + 1) − 1/(e^1000 + 1) = r, written so that its double is inf/inf.
    big = q.exp(p.integer(1000))
    return exact(p, r) - 1 + big / (big + 1) + 1 / (big + 1)


def factor(p, x, rng, roots):
    """A root of a radicand with a random rational zero and sign: √(±(x − r)), (±(x − r))^(1/3) or
    √(±(x − r)(x − s))."""
    r = F(rng.randint(-8, 8), rng.choice([1, 2, 4]))
    s = rng.choice([1, -1])
    roots.append(r)
    shape = rng.randrange(4)
    if shape == 0:
        return q.sqrt(s * (x - exact(p, r)))
    if shape == 1:
        return (s * (x - exact(p, r))) ** p.rational(1, 3)
    if shape == 2:
        other = r + F(rng.randint(1, 6), 2)
        roots.append(other)
        return q.sqrt(s * (x - exact(p, r)) * (x - exact(p, other)))
    return (s * (x - exact(p, r))) ** p.rational(3, 2)


def draw(p, x, rng):
    roots = []
    f = factor(p, x, rng, roots)
    if rng.random() < 0.6:
        g = factor(p, x, rng, roots)
        f = f * g if rng.random() < 0.7 else f / (g + 3)
    if rng.random() < 0.3:
        f = f * (x + rng.randint(-2, 2))
    lo, hi = sorted(rng.sample([F(k, 2) for k in range(-20, 21)], 2))
    if rng.random() < 0.2:
        lo, hi = hi, lo
    kinds = ["plain", "plain", "zero", "huge_zero", "exp_quotient"]
    return f, roots, (lo, rng.choice(kinds)), (hi, rng.choice(kinds))


def reference(f, lo, hi, roots):
    with mpmath.workdps(40):
        a, b = sorted([mpmath.mpf(lo.numerator) / lo.denominator, mpmath.mpf(hi.numerator) / hi.denominator])
        cuts = sorted({mpmath.mpf(r.numerator) / r.denominator for r in roots})
        points = [a, *(c for c in cuts if a < c < b), b]
        value = mpmath.quad(lambda t: to_mp(f, {"x": t}), points)
        return value if lo < hi else -value


def test_principal_values_against_quadrature_on_both_sides_of_every_zero():
    rng = random.Random(8717)
    compared = answered = 0
    wrong, refusals = [], []
    for _ in range(60):
        p = q.ExprPool()
        x = p.symbol("x")
        f, roots, (lo, lo_kind), (hi, hi_kind) = draw(p, x, rng)
        compared += 1
        try:
            r = q.integrate_definite(f, x, shifted(p, lo, lo_kind), shifted(p, hi, hi_kind))
        except q.IntegrationError as e:
            refusals.append(e.code)
            continue
        answered += 1
        ref = reference(f, lo, hi, roots)
        with mpmath.workdps(120):  # the zeros cancel 32 digits, the huge ones 72
            mine = to_mp(r.value, {})
        if not abs(mine - ref) <= mpmath.mpf(10) ** -15 * (1 + abs(ref)):
            wrong.append((str(f), str(lo), lo_kind, str(hi), hi_kind, str(r.value), mine, ref))
    assert wrong == []
    # A refusal is coded: not implemented, or a proof that no elementary antiderivative exists.
    assert set(refusals) <= {"E-INT-001", "E-INT-004"}, refusals
    assert compared == 60
    assert answered >= 26, answered
