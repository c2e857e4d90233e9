"""Antiderivatives as a person uses them on the real line: F(b) − F(a) agrees with a
quadrature of f on every cell of a grid where f is real and continuous, so F has a value
wherever f has one and no jump where f has none."""

from fractions import Fraction

import mpmath
import pytest

import quorvane as q
from curve_checks import assert_antiderivative, continuous_cells, value_or_none

GRID = [-7.0, -4.5, -3.0, -2.2, -1.5, -1.0, -0.6, -0.3, -1e-5, 0.0, 1e-5, 0.4, 0.8, 1.0, 1.7, 2.5, 3.2, 4.0, 5.5, 7.0]


def f_value(f, x, t):
    return value_or_none(f, x, t)


# Each row: name, integrand, the same in mpmath.
INTEGRANDS = [
    ("x_over_root_quartic", lambda p, x: x / q.sqrt(x ** 4 + 1), lambda t: t / mpmath.sqrt(t ** 4 + 1)),
    ("asinh_parametric", lambda p, x: 1 / q.sqrt(x ** 2 + 3), lambda t: 1 / mpmath.sqrt(t ** 2 + 3)),
    ("half_angle", lambda p, x: 1 / (2 + q.cos(x)), lambda t: 1 / (2 + mpmath.cos(t))),
    ("half_angle_sin", lambda p, x: 1 / (3 + q.sin(x)), lambda t: 1 / (3 + mpmath.sin(t))),
    ("half_angle_both", lambda p, x: 1 / (2 + q.sin(x) + q.cos(x)), lambda t: 1 / (2 + mpmath.sin(t) + mpmath.cos(t))),
    ("half_angle_quotient", lambda p, x: q.cos(x) / (2 + q.cos(x)), lambda t: mpmath.cos(t) / (2 + mpmath.cos(t))),
    ("half_angle_shifted", lambda p, x: 1 / (5 - 3 * q.cos(x)), lambda t: 1 / (5 - 3 * mpmath.cos(t))),
    ("tangent_substitution", lambda p, x: 1 / (1 + q.sin(x) ** 2), lambda t: 1 / (1 + mpmath.sin(t) ** 2)),
    ("rational_arctangent", lambda p, x: 1 / (x ** 2 + x + 1), lambda t: 1 / (t ** 2 + t + 1)),
    ("rational_cubic", lambda p, x: x / (x ** 2 + 4) ** 2, lambda t: t / (t ** 2 + 4) ** 2),
    ("root_of_quadratic", lambda p, x: q.sqrt(x ** 2 + 2 * x + 5), lambda t: mpmath.sqrt(t ** 2 + 2 * t + 5)),
    ("root_two_real_roots", lambda p, x: q.sqrt(x ** 2 - x - 3), lambda t: mpmath.sqrt(t ** 2 - t - 3)),
    ("reciprocal_root_outside", lambda p, x: 1 / q.sqrt(x ** 2 - 1), lambda t: 1 / mpmath.sqrt(t ** 2 - 1)),
    ("arcsine", lambda p, x: 1 / q.sqrt(4 - x ** 2), lambda t: 1 / mpmath.sqrt(4 - t ** 2)),
    ("log", lambda p, x: q.log(x ** 2 + 1), lambda t: mpmath.log(t ** 2 + 1)),
    ("log_over_x", lambda p, x: q.log(x) / x, lambda t: mpmath.log(t) / t),
    ("x_log", lambda p, x: x * q.log(x), lambda t: t * mpmath.log(t)),
    ("gaussian", lambda p, x: q.exp(-x ** 2), lambda t: mpmath.exp(-t ** 2)),
    ("erf", lambda p, x: q.erf(x), lambda t: mpmath.erf(t)),
]


@pytest.mark.parametrize("name,build,numeric", INTEGRANDS, ids=[r[0] for r in INTEGRANDS])
def test_differences_agree_with_quadrature_on_every_cell(pool, x, name, build, numeric):
    F = q.integrate(build(pool, x), x).value
    cells = list(continuous_cells(numeric, GRID))
    assert cells
    for a, b in cells:
        Fa, Fb = value_or_none(F, x, a), value_or_none(F, x, b)
        assert Fa is not None and Fb is not None, (F.display_unicode(), a, b)
        want = float(mpmath.quad(numeric, [a, b]))
        assert Fb - Fa == pytest.approx(want, rel=1e-8, abs=1e-12), (F.display_unicode(), a, b)


@pytest.mark.parametrize("name,build,want", [
    ("asinh_parametric", lambda p, x: 1 / q.sqrt(x ** 2 + p.symbol("a") ** 2), "ln(x + √(x² + a²))"),
    ("x_over_root_quartic", lambda p, x: x / q.sqrt(x ** 4 + 1), "½·asinh(x²)"),
    ("gaussian", lambda p, x: q.exp(-x ** 2), "½·√π·erf(x)"),
    ("erf", lambda p, x: q.erf(x), "x·erf(x) + e^(-x²)/√π"),
], ids=lambda v: v if isinstance(v, str) and "(" not in v else None)
def test_answers_read_plainly(pool, x, name, build, want):
    assert q.integrate(build(pool, x), x).value.display_unicode() == want


# Half-angle and tangent substitutions with symbolic coefficients: the arctangent of c·tan(x/2)
# or c·tan x jumps by π where the tangent passes through infinity; the answer is θ plus an
# arctangent with no pole instead, under a stated condition on the parameters (4α − β² > 0 for
# atan(α·t + β)). Each row: name, integrand over (x, a, b), the same in mpmath, parameter values
# (both signs where the condition allows), intervals across the former jumps.
SYMBOLIC = [
    ("half_angle_a_plus_cos", lambda x, a, b: 1 / (a + q.cos(x)), lambda t, a, b: 1 / (a + mpmath.cos(t)),
     [(mpmath.mpf(5) / 2, 0), (mpmath.mpf(13) / 10, 0)], [(-4.0, 2.0), (2.0, 4.5), (-1.0, 7.5)]),
    ("half_angle_a_plus_b_cos", lambda x, a, b: 1 / (a + b * q.cos(x)), lambda t, a, b: 1 / (a + b * mpmath.cos(t)),
     [(3, 2), (3, -2), (mpmath.mpf(7) / 4, mpmath.mpf(-3) / 2)], [(-4.0, 2.0), (2.0, 4.5), (-1.0, 7.5)]),
    ("tangent_a_squared_plus_sin_squared", lambda x, a, b: 1 / (a ** 2 + q.sin(x) ** 2),
     lambda t, a, b: 1 / (a ** 2 + mpmath.sin(t) ** 2), [(mpmath.mpf(7) / 10, 0), (mpmath.mpf(-3) / 2, 0)],
     [(1.0, 2.0), (-2.0, -1.0), (-1.0, 5.0)]),
    ("tangent_cos_squared_sin_squared", lambda x, a, b: 1 / (a * q.cos(x) ** 2 + b * q.sin(x) ** 2),
     lambda t, a, b: 1 / (a * mpmath.cos(t) ** 2 + b * mpmath.sin(t) ** 2), [(2, 3), (mpmath.mpf(1) / 2, 4)],
     [(1.0, 2.0), (-2.0, -1.0), (-1.0, 5.0)]),
]


def exact(pool, v):
    f = Fraction(str(v)).limit_denominator(1000)
    return pool.rational(f.numerator, f.denominator)


@pytest.mark.parametrize("name,build,numeric,values,intervals", SYMBOLIC, ids=[r[0] for r in SYMBOLIC])
def test_symbolic_coefficients_give_continuous_arctangents(pool, x, name, build, numeric, values, intervals):
    a, b = pool.symbol("a"), pool.symbol("b")
    F = q.integrate(build(x, a, b), x).value
    for va, vb in values:
        Fv = q.subs(F, {a: exact(pool, va), b: exact(pool, vb)})
        assert_antiderivative(Fv, x, lambda t: numeric(t, va, vb), (-2.9, -0.8, 0.6, 1.7, 3.3), intervals)


# Arctangents of quotients whose denominator passes through 0 where the integrand is finite: the
# answer uses the half-angle form of the angle whose cut the quotient's point does not cross.
# Each row: name, integrand, the same in mpmath, points, intervals across the former jumps.
QUOTIENTS = [
    ("cos_squared_over_root_quartic", lambda x: q.cos(x) ** 2 / q.sqrt(q.cos(x) ** 4 + q.cos(x) ** 2 + 1),
     lambda t: mpmath.cos(t) ** 2 / mpmath.sqrt(mpmath.cos(t) ** 4 + mpmath.cos(t) ** 2 + 1),
     (-2.1, -0.4, 0.3, 1.2, 2.9), [(0.2, 0.8), (-0.8, -0.2), (2.5, 3.9), (-1.0, 5.0)]),
    # The elliptic-logarithm answer's first arctangent turned by π near x = 12.54.
    ("x_over_root_cubic_times_cubic", lambda x: x / (q.sqrt(x ** 3 - 1) * (x ** 3 + 8)),
     lambda t: t / (mpmath.sqrt(t ** 3 - 1) * (t ** 3 + 8)), (1.5, 3.0, 12.0), [(10.0, 15.0)]),
]


@pytest.mark.parametrize("name,build,numeric,points,intervals", QUOTIENTS, ids=[r[0] for r in QUOTIENTS])
def test_arctangents_of_quotients_do_not_jump(pool, x, name, build, numeric, points, intervals):
    assert_antiderivative(q.integrate(build(x), x).value, x, numeric, points, intervals)


# Roots of squares of sines and cosines, circular or hyperbolic, in a denominator: √g = √k·|u|^e,
# and the answer carries sign(u), which must change only where u does, where f is infinite (an
# earlier answer's tan x·|sec x| jumped at ±π/2; √(coth² x − 1) was declined). Each row: name,
# integrand, the same in mpmath, points of both signs, intervals across the former jumps.
ABSOLUTE_ROOTS = [
    ("csch_as_root_of_coth", lambda x: q.sqrt(q.tanh(x) ** -2 - 1), lambda t: mpmath.sqrt(mpmath.tanh(t) ** -2 - 1),
     (-2.3, -0.4, 0.3, 1.9), [(0.3, 2.0), (-2.0, -0.3), (-6.0, -1.0)]),
    ("reciprocal_root_one_minus_cos_2x", lambda x: 1 / q.sqrt(1 - q.cos(2 * x)),
     lambda t: 1 / mpmath.sqrt(1 - mpmath.cos(2 * t)), (-4.0, -1.6, -0.4, 0.7, 1.5, 2.9),
     [(0.5, 2.5), (-2.5, -0.5), (3.5, 6.0)]),
    ("reciprocal_root_sinh_squared", lambda x: 1 / q.sqrt(q.cosh(x) ** 2 - 1),
     lambda t: 1 / mpmath.sqrt(mpmath.cosh(t) ** 2 - 1), (-1.7, -0.2, 0.5, 2.4), [(0.3, 2.0), (-2.0, -0.3)]),
    ("cube_of_reciprocal_root", lambda x: 1 / q.sqrt(1 - q.cos(2 * x)) ** 3, lambda t: (1 - mpmath.cos(2 * t)) ** -1.5, (-1.6, -0.4, 0.7, 2.9),
     [(0.5, 2.5), (-2.5, -0.5)]),
]


@pytest.mark.parametrize("name,build,numeric,points,intervals", ABSOLUTE_ROOTS, ids=[r[0] for r in ABSOLUTE_ROOTS])
def test_roots_of_squares_keep_their_sign_continuous(pool, x, name, build, numeric, points, intervals):
    assert_antiderivative(q.integrate(build(x), x).value, x, numeric, points, intervals)


# A power of |u| with u = sin, cos or sinh of a linear argument is finite where u changes sign;
# sign(u) times an antiderivative of a power of u jumps there, so these are declined (earlier
# answers carried tan x·|sec x|-type factors with that jump).
@pytest.mark.parametrize("build", [
    lambda x: q.sqrt(1 - q.cos(2 * x)),
    lambda x: q.sqrt(1 - q.cos(2 * x)) ** 3,
    lambda x: 3 * q.sqrt(1 - q.sin(x) ** 2),
    lambda x: q.sqrt(q.cosh(x) ** 2 - 1),
    lambda x: 1 / q.sqrt(q.sin(x) ** -2),
], ids=["root_one_minus_cos_2x", "its_cube", "abs_cos", "abs_sinh", "reciprocal_root_of_csc_squared"])
def test_powers_of_absolute_values_that_would_jump_are_declined(pool, x, build):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(x), x)
    assert e.value.code == "E-INT-001"
