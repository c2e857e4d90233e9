"""Antiderivatives found through t = tan θ (the half-angle and tangent substitutions) and arctangents
of quotients, at the points where such an answer is apt to have no value or to jump though the
integrand is finite there: tan(x/2) at x = π, tan x at π/2, an arctangent whose quotient has a pole.
Each answer must have a value on a ball around every such point (a ball holds the point itself, so a
removable gap is caught, which a float near the point would miss), match quadrature across it, give
back the integrand at exact points, and state conditions on the parameters only."""

import math
import random
import re
from fractions import Fraction

import mpmath
import pytest

import quorvane as q

PI = mpmath.pi
# Balls of this radius around the float nearest a point hold the point itself.
AROUND = 1e-12
# Exact points (binary fractions) where F′ is compared with f.
DERIVATIVE_POINTS = (-2.5, -0.625, -0.125, 0.375, 0.75, 1.25, 2.75)


def exact(pool, v):
    f = Fraction(v)
    return pool.rational(f.numerator, f.denominator)


def mp(v):
    f = Fraction(v)
    return mpmath.mpf(f.numerator) / f.denominator


def ball_value(e, x, at, radius):
    r = q.evaluate(e, {x: q.ArbBall(float(at), radius)})
    assert r.status == "ok", (str(e), float(at))
    return r.value


def assert_continuous_antiderivative(F, f, x, numeric, points, intervals):
    """F has a value around each point; F′ − f is 0 on balls at exact points; F(b) − F(a) is the quadrature."""
    for t in points:
        ball_value(F, x, t, AROUND)
    residual = q.diff(F, x).value - f
    checked = 0
    for t in DERIVATIVE_POINTS:
        v = mpmath.mpc(numeric(mpmath.mpf(t)))
        if v.imag != 0 or abs(v) > 1e6:
            continue
        r = ball_value(residual, x, t, 0.0)
        assert abs(float(r.mid)) + float(r.rad) < 1e-25, (str(F), t)
        checked += 1
    assert checked >= 3
    for a, b in intervals:
        want = mpmath.quad(numeric, mpmath.linspace(a, b, 2 + int(abs(b - a) * 2)))
        got = float(ball_value(F, x, b, 0.0).mid) - float(ball_value(F, x, a, 0.0).mid)
        assert got == pytest.approx(float(want), rel=1e-9, abs=1e-12), (str(F), a, b)


def mentions(condition, name):
    return re.search(rf"\b{name}\b", condition) is not None


HALF_PI = PI / 2
HALF_ANGLE_POINTS = (PI, -PI, 3 * PI)
HALF_ANGLE_INTERVALS = [(2.5, 3.8), (-3.5, -2.9), (0.0, float(PI)), (8.5, 10.5)]
POSITIVE, ANY = q.Domain.Positive, None

# Each row: name, integrand over (x, a, b), the same in mpmath, the domain of a and b, values of
# (a, b), points where F must have a value, intervals checked against quadrature.
ROWS = [
    ("reciprocal_square_two_plus_cos", lambda x, a, b: 1 / (2 + q.cos(x)) ** 2,
     lambda t, a, b: 1 / (2 + mpmath.cos(t)) ** 2, ANY, [(0, 0)], HALF_ANGLE_POINTS, HALF_ANGLE_INTERVALS),
    ("sine_squared_over_two_plus_cos", lambda x, a, b: q.sin(x) ** 2 / (2 + q.cos(x)),
     lambda t, a, b: mpmath.sin(t) ** 2 / (2 + mpmath.cos(t)), ANY, [(0, 0)], HALF_ANGLE_POINTS, HALF_ANGLE_INTERVALS),
    ("cosine_squared_over_two_plus_cos", lambda x, a, b: q.cos(x) ** 2 / (2 + q.cos(x)),
     lambda t, a, b: mpmath.cos(t) ** 2 / (2 + mpmath.cos(t)), ANY, [(0, 0)], HALF_ANGLE_POINTS, HALF_ANGLE_INTERVALS),
    ("sine_squared_over_a_plus_one_plus_cos", lambda x, a, b: q.sin(x) ** 2 / (a + 1 + q.cos(x)),
     lambda t, a, b: mpmath.sin(t) ** 2 / (a + 1 + mpmath.cos(t)), POSITIVE, [(1, 0), (Fraction(1, 4), 0), (3, 0)],
     HALF_ANGLE_POINTS, HALF_ANGLE_INTERVALS),
    ("reciprocal_square_a_plus_one_plus_cos", lambda x, a, b: 1 / (a + 1 + q.cos(x)) ** 2,
     lambda t, a, b: 1 / (a + 1 + mpmath.cos(t)) ** 2, POSITIVE, [(1, 0), (Fraction(1, 4), 0), (3, 0)],
     HALF_ANGLE_POINTS, HALF_ANGLE_INTERVALS),
    # A denominator of odd degree in tan(x/2): 2/(1 − tan(x/2)) had no value at π, and
    # (1 + sin x)/cos x, its usual form, none at −π/2.
    ("reciprocal_one_minus_sin", lambda x, a, b: 1 / (1 - q.sin(x)), lambda t, a, b: 1 / (1 - mpmath.sin(t)), ANY,
     [(0, 0)], (PI, -PI, -HALF_PI), [(2.0, 4.5), (-3.5, 0.5)]),
    ("reciprocal_square_one_plus_sin", lambda x, a, b: 1 / (1 + q.sin(x)) ** 2,
     lambda t, a, b: 1 / (1 + mpmath.sin(t)) ** 2, ANY, [(0, 0)], (PI, HALF_PI, 0), [(2.0, 4.0), (-1.0, 3.0)]),
    ("one_plus_sin_times_two_plus_cos", lambda x, a, b: 1 / ((1 + q.sin(x)) * (2 + q.cos(x))),
     lambda t, a, b: 1 / ((1 + mpmath.sin(t)) * (2 + mpmath.cos(t))), ANY, [(0, 0)], (PI, 0), [(2.0, 4.5), (-1.0, 3.0)]),
    # t = tan x: log(a + b·tan x) turned its imaginary part at π/2, a rational part of odd degree
    # had no value there.
    ("a_plus_b_tan", lambda x, a, b: 1 / (a + b * q.tan(x)), lambda t, a, b: 1 / (a + b * mpmath.tan(t)), POSITIVE,
     [(3, 1), (1, 2)], (HALF_PI, -HALF_PI), [(1.2, 1.85), (-1.9, -1.3)]),
    ("reciprocal_square_one_plus_tan", lambda x, a, b: 1 / (1 + q.tan(x)) ** 2,
     lambda t, a, b: 1 / (1 + mpmath.tan(t)) ** 2, ANY, [(0, 0)], (HALF_PI, -HALF_PI), [(1.2, 2.0), (-2.0, -1.0)]),
    # The continuous arctangent takes the sign of its slope from the domains: at a = 3, b = 1 an
    # answer jumped by π/√(a² − b²) near ±0.87 and ±2.27.
    ("a_plus_b_cos_2x", lambda x, a, b: 1 / (a + b * q.cos(2 * x)), lambda t, a, b: 1 / (a + b * mpmath.cos(2 * t)),
     POSITIVE, [(3, 1), (5, Fraction(9, 2))], (0.87, 2.27, HALF_PI), [(0.8, 0.95), (2.2, 2.35), (-3.0, 3.0)]),
    ("five_plus_b_cos_2x", lambda x, a, b: 1 / (5 + b * q.cos(2 * x)), lambda t, a, b: 1 / (5 + b * mpmath.cos(2 * t)),
     POSITIVE, [(0, 1), (0, Fraction(49, 10))], (0.87, HALF_PI), [(0.5, 1.2), (-3.0, 3.0)]),
    ("a_plus_b_cos_2x_undeclared", lambda x, a, b: 1 / (a + b * q.cos(2 * x)),
     lambda t, a, b: 1 / (a + b * mpmath.cos(2 * t)), ANY, [(3, 1), (3, -1)], (0.87, 2.27, HALF_PI),
     [(0.8, 0.95), (2.2, 2.35), (-3.0, 3.0)]),
    ("a_plus_b_sin_plus_cos_undeclared", lambda x, a, b: 1 / (a + b * q.sin(x) + q.cos(x)),
     lambda t, a, b: 1 / (a + b * mpmath.sin(t) + mpmath.cos(t)), ANY,
     [(3, 1), (3, -1), (2, Fraction(1, 2)), (Fraction(11, 10), Fraction(-2, 5))], HALF_ANGLE_POINTS, HALF_ANGLE_INTERVALS),
    # By parts leaves an arctangent of a quotient whose denominator touches 0 at x = 0: it jumped
    # by 2π/3 there, and once without the jump it still had no value at 0.
    ("arcsine_of_sinh_over_cosh_fourth", lambda x, a, b: q.asin(q.sinh(x)) / q.cosh(x) ** 4,
     lambda t, a, b: mpmath.asin(mpmath.sinh(t)) / mpmath.cosh(t) ** 4, ANY, [(0, 0)], (0, 0.5, -0.5),
     [(-0.5, 0.5), (-0.85, 0.1), (0.2, 0.85)]),
]


@pytest.mark.parametrize("name,build,numeric,domain,values,points,intervals", ROWS, ids=[r[0] for r in ROWS])
def test_answers_have_a_value_and_no_jump_where_the_integrand_is_finite(pool, x, name, build, numeric, domain, values,
                                                                        points, intervals):
    a, b = (pool.symbol("a", domain), pool.symbol("b", domain)) if domain else (pool.symbol("a"), pool.symbol("b"))
    f = build(x, a, b)
    r = q.integrate(f, x)
    conditions = r.verification["side_conditions"]
    assert not any(mentions(c, "x") for c in conditions), conditions
    for va, vb in values:
        at = {a: exact(pool, va), b: exact(pool, vb)}
        assert_continuous_antiderivative(q.subs(r.value, at), q.subs(f, at), x, lambda t: numeric(t, mp(va), mp(vb)),
                                         points, intervals)


# At a = 1 the half-angle quadratic of a + b·sin x + cos x is linear: the general answer is refused
# there by its condition, and the integrand itself answers log(1 + b·tan(x/2))/b, between the poles
# at tan(x/2) = −1/b and x = π.
@pytest.mark.parametrize("vb,intervals", [
    (Fraction(1, 2), [(-2.0, 3.0), (3.3, 4.0)]),
    (-2, [(-3.0, 0.8), (1.1, 3.0)]),
])
def test_a_plus_b_sin_plus_cos_at_a_equal_to_one(pool, x, vb, intervals):
    b = pool.symbol("b")
    f = 1 / (1 + b * q.sin(x) + q.cos(x))
    F = q.integrate(f, x).value
    at = {b: exact(pool, vb)}
    assert_continuous_antiderivative(q.subs(F, at), q.subs(f, at), x,
                                     lambda t: 1 / (1 + mp(vb) * mpmath.sin(t) + mpmath.cos(t)), (), intervals)


# ∫₀ᵇ at b = π, where an answer through tan(b/2) read tan(π/2): the value on a ball around π (a = 1)
# against quadrature.
@pytest.mark.parametrize("build,numeric", [
    (lambda x, a: 1 / (2 + q.cos(x)) ** 2, lambda t: 1 / (2 + mpmath.cos(t)) ** 2),
    (lambda x, a: q.sin(x) ** 2 / (2 + q.cos(x)), lambda t: mpmath.sin(t) ** 2 / (2 + mpmath.cos(t))),
    (lambda x, a: q.cos(x) ** 2 / (2 + q.cos(x)), lambda t: mpmath.cos(t) ** 2 / (2 + mpmath.cos(t))),
    (lambda x, a: q.sin(x) ** 2 / (a + 1 + q.cos(x)), lambda t: mpmath.sin(t) ** 2 / (2 + mpmath.cos(t))),
    (lambda x, a: 1 / (a + 1 + q.cos(x)) ** 2, lambda t: 1 / (2 + mpmath.cos(t)) ** 2),
    (lambda x, a: 1 / (1 + q.sin(x)) ** 2, lambda t: 1 / (1 + mpmath.sin(t)) ** 2),
    (lambda x, a: 1 / ((1 + q.sin(x)) * (a + 1 + q.cos(x))), lambda t: 1 / ((1 + mpmath.sin(t)) * (2 + mpmath.cos(t)))),
], ids=["reciprocal_square_two_plus_cos", "sine_squared_over_two_plus_cos", "cosine_squared_over_two_plus_cos",
        "sine_squared_over_a_plus_one_plus_cos", "reciprocal_square_a_plus_one_plus_cos",
        "reciprocal_square_one_plus_sin", "one_plus_sin_times_a_plus_one_plus_cos"])
def test_definite_integral_to_a_symbolic_bound_at_pi(pool, x, build, numeric):
    a, b = pool.symbol("a", q.Domain.Positive), pool.symbol("b", q.Domain.Positive)
    v = q.integrate_definite(build(x, a), x, pool.integer(0), b).value
    r = q.evaluate(v, {a: q.ArbBall(1.0, 0.0), b: q.ArbBall(float(PI), AROUND)})
    assert r.status == "ok", str(v)
    assert float(r.value.mid) == pytest.approx(float(mpmath.quad(numeric, [0, PI])), rel=1e-9)


def test_random_half_angle_integrands_have_values_at_every_multiple_of_half_pi():
    # num/(p + c·cos x + s·sin x)^k (times a second such factor at times), p > √(c² + s²): f is
    # finite everywhere, so F must have a value around every k·π/2 and match quadrature across π.
    rng = random.Random(79)
    cases, checked = 40, 0
    for _ in range(cases):
        pool = q.ExprPool()
        x = pool.symbol("x")
        n0, n1, n2, m = rng.randint(-2, 2), rng.randint(-2, 2), rng.randint(-2, 2), rng.randint(1, 2)
        f = pool.integer(n0) + pool.integer(n1) * q.cos(x) + pool.integer(n2) * q.sin(x) ** m
        factors = []
        for power in [rng.randint(1, 2)] + ([1] if rng.random() < 0.4 else []):
            c, s = rng.randint(-3, 3), rng.randint(-3, 3)
            factors.append((math.isqrt(c * c + s * s) + rng.randint(1, 3), c, s, power))
            f = f / (pool.integer(factors[-1][0]) + pool.integer(c) * q.cos(x) + pool.integer(s) * q.sin(x)) ** power

        def numeric(t, n0=n0, n1=n1, n2=n2, m=m, factors=tuple(factors)):
            v = n0 + n1 * mpmath.cos(t) + n2 * mpmath.sin(t) ** m
            for p, c, s, power in factors:
                v /= (p + c * mpmath.cos(t) + s * mpmath.sin(t)) ** power
            return v

        try:
            F = q.integrate(f, x).value
        except q.IntegrationError:
            continue
        for k in range(-3, 4):
            ball_value(F, x, k * PI / 2, AROUND)
        for a, b in [(2.5, 3.8), (-3.8, -2.5), (-1.0, 7.5)]:
            want = mpmath.quad(numeric, mpmath.linspace(a, b, 2 + int((b - a) * 2)))
            got = float(ball_value(F, x, b, 0.0).mid) - float(ball_value(F, x, a, 0.0).mid)
            assert got == pytest.approx(float(want), rel=1e-8, abs=1e-10), (str(f), a, b)
        checked += 1
    # All but a few answered, each checked at 7 points and on 3 intervals.
    assert checked >= 36, checked
