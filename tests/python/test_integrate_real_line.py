"""Antiderivatives as a person uses them on the real line: F(b) − F(a) agrees with a
quadrature of f on every cell of a grid where f is finite and over each run of such cells, so F
has a value wherever f has one and no jump where f has none. Continuity wins over realness: where
f is imaginary on a stretch between two real ones no real F is continuous across it, and F may
differ from a real function by a constant on one of them (log u where u < 0); where f is real on
the whole run, F is real too."""

import re
from fractions import Fraction

import mpmath
import pytest
import sympy

import quorvane as q
from curve_checks import assert_antiderivative, real_finite, real_wherever_finite, value_or_none
from mp_value import to_mp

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
    ("root_real_roots_at_grid_points", lambda p, x: q.sqrt(x ** 2 - x), lambda t: mpmath.sqrt(t ** 2 - t)),
    ("product_of_roots", lambda p, x: q.sqrt(x) * q.sqrt(x - 1), lambda t: mpmath.sqrt(t) * mpmath.sqrt(t - 1)),
    ("product_of_roots_negated", lambda p, x: q.sqrt(-x) * q.sqrt(1 - x), lambda t: mpmath.sqrt(-t) * mpmath.sqrt(1 - t)),
    ("reciprocal_root_outside", lambda p, x: 1 / q.sqrt(x ** 2 - 1), lambda t: 1 / mpmath.sqrt(t ** 2 - 1)),
    ("arcsine", lambda p, x: 1 / q.sqrt(4 - x ** 2), lambda t: 1 / mpmath.sqrt(4 - t ** 2)),
    ("log", lambda p, x: q.log(x ** 2 + 1), lambda t: mpmath.log(t ** 2 + 1)),
    ("log_over_x", lambda p, x: q.log(x) / x, lambda t: mpmath.log(t) / t),
    ("x_log", lambda p, x: x * q.log(x), lambda t: t * mpmath.log(t)),
    ("gaussian", lambda p, x: q.exp(-x ** 2), lambda t: mpmath.exp(-t ** 2)),
    ("erf", lambda p, x: q.erf(x), lambda t: mpmath.erf(t)),
]


def finite(numeric, t):
    """Whether f is finite (real or not) at t."""
    try:
        return mpmath.isfinite(numeric(mpmath.mpf(t)))
    except (ValueError, ZeroDivisionError):
        return False


def finite_cells(numeric, grid):
    """The grid cells on which f is finite (real or not) at the ends and at 32 inner points."""
    for a, b in zip(grid, grid[1:]):
        if all(finite(numeric, a + (b - a) * k / 33) for k in range(34)):
            yield a, b


def branch_points(numeric, a, b):
    """a, b and, between them, every point where f turns from real to imaginary (bisected to the
    working precision), with breaks at most ½ apart: quadrature meets a root's singularity only at
    the end of a piece."""
    ts = [mpmath.mpf(a) + (mpmath.mpf(b) - a) * k / 64 for k in range(65)]
    out = [ts[0]]
    for left, right in zip(ts, ts[1:]):
        if real_finite(numeric, left) != real_finite(numeric, right):
            side, lo, hi = real_finite(numeric, left), left, right
            for _ in range(mpmath.mp.prec + 10):
                mid = (lo + hi) / 2
                lo, hi = (mid, hi) if real_finite(numeric, mid) == side else (lo, mid)
            out.append(lo)
        out.append(right)
    return sorted(set(out))


def runs(cells):
    """The longest intervals the cells cover without a gap."""
    out = []
    for a, b in cells:
        if out and out[-1][1] == a:
            out[-1] = (out[-1][0], b)
        else:
            out.append((a, b))
    return out


@pytest.mark.parametrize("name,build,numeric", INTEGRANDS, ids=[r[0] for r in INTEGRANDS])
def test_differences_agree_with_quadrature_on_every_cell(pool, x, name, build, numeric):
    F = q.integrate(build(pool, x), x).value
    cells = list(finite_cells(numeric, GRID))
    assert cells
    for a, b in cells + runs(cells):
        Fa, Fb = (mpmath.mpc(to_mp(F, {"x": mpmath.mpf(t)})) for t in (a, b))
        assert mpmath.isfinite(Fa) and mpmath.isfinite(Fb), (F.display_unicode(), a, b)
        want = mpmath.quad(lambda t: numeric(t) if finite(numeric, t) else 0, branch_points(numeric, a, b))
        assert abs(Fb - Fa - want) <= 1e-8 * abs(want) + 1e-12, (F.display_unicode(), a, b)
    # Where f is real wherever it is finite, a real continuous F exists: the answer is one.
    if real_wherever_finite(numeric, GRID[0], GRID[-1]):
        for t in GRID:
            if real_finite(numeric, t):
                assert value_or_none(F, x, t) is not None, (F.display_unicode(), t)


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
    # By parts leaves an arctangent of a sum of quotients over one denominator, 0 at x = 0 where
    # the integrand (real for |x| < asinh 1) is finite: it jumped by 2π/3 there.
    ("arcsine_of_sinh_over_cosh_fourth", lambda x: q.asin(q.sinh(x)) / q.cosh(x) ** 4,
     lambda t: mpmath.asin(mpmath.sinh(t)) / mpmath.cosh(t) ** 4, (-0.7, -0.2, 0.3, 0.6),
     [(-0.5, 0.5), (-0.85, 0.1), (0.2, 0.85)]),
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
    # |sin x + cos x|, |sin x − cos x| and √2·|sin x + cos x|: answers through t = tan x held
    # √(1 + tan² x) = |sec x| and jumped at π/2 as well.
    lambda x: q.sqrt(1 + q.sin(2 * x)),
    lambda x: q.sqrt(1 - q.sin(2 * x)),
    lambda x: q.sqrt(2 + 2 * q.sin(2 * x)),
], ids=["root_one_minus_cos_2x", "its_cube", "abs_cos", "abs_sinh", "reciprocal_root_of_csc_squared",
        "root_one_plus_sin_2x", "root_one_minus_sin_2x", "root_two_plus_two_sin_2x"])
def test_powers_of_absolute_values_that_would_jump_are_declined(pool, x, build):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(x), x)
    assert e.value.code == "E-INT-001"


# Answers found in t = tan θ keep t only inside forms with a value where θ passes π/2 + kπ: the
# rational part over cos^M θ and logarithms whose degrees cancel, in sines and cosines (an answer
# through tan(b/2) read tan(π/2) at b = π; log(a + b·tan x) turned its imaginary part by π at
# π/2). Each row: name, integrand over (x, a, b) with a, b positive, the same in mpmath, values
# of (a, b), points, intervals across the former poles (x = ±π, 3π for tan(x/2), π/2 for tan x).
TANGENT_POLES = [
    ("reciprocal_square_two_plus_cos", lambda x, a, b: 1 / (2 + q.cos(x)) ** 2,
     lambda t, a, b: 1 / (2 + mpmath.cos(t)) ** 2, [(0, 0)]),
    ("sine_squared_over_two_plus_cos", lambda x, a, b: q.sin(x) ** 2 / (2 + q.cos(x)),
     lambda t, a, b: mpmath.sin(t) ** 2 / (2 + mpmath.cos(t)), [(0, 0)]),
    ("cosine_squared_over_two_plus_cos", lambda x, a, b: q.cos(x) ** 2 / (2 + q.cos(x)),
     lambda t, a, b: mpmath.cos(t) ** 2 / (2 + mpmath.cos(t)), [(0, 0)]),
    ("sine_squared_over_a_plus_one_plus_cos", lambda x, a, b: q.sin(x) ** 2 / (a + 1 + q.cos(x)),
     lambda t, a, b: mpmath.sin(t) ** 2 / (a + 1 + mpmath.cos(t)), [(1, 0), (mpmath.mpf(1) / 4, 0), (3, 0)]),
    ("reciprocal_square_a_plus_one_plus_cos", lambda x, a, b: 1 / (a + 1 + q.cos(x)) ** 2,
     lambda t, a, b: 1 / (a + 1 + mpmath.cos(t)) ** 2, [(1, 0), (mpmath.mpf(1) / 4, 0), (3, 0)]),
]
HALF_ANGLE_POINTS = (-2.9, -0.8, 0.6, 1.7, 3.3)
HALF_ANGLE_INTERVALS = [(2.0, 4.5), (-4.0, -2.5), (8.5, 10.5), (-1.0, 7.5)]


@pytest.mark.parametrize("name,build,numeric,values", TANGENT_POLES, ids=[r[0] for r in TANGENT_POLES])
def test_half_angle_answers_have_a_value_at_odd_multiples_of_pi(pool, x, name, build, numeric, values):
    a, b = pool.symbol("a", q.Domain.Positive), pool.symbol("b", q.Domain.Positive)
    F = q.integrate(build(x, a, b), x).value
    assert not re.search(r"\btan\(", str(F)), str(F)
    for va, vb in values:
        Fv = q.subs(F, {a: exact(pool, va), b: exact(pool, vb)})
        assert_antiderivative(Fv, x, lambda t: numeric(t, va, vb), HALF_ANGLE_POINTS, HALF_ANGLE_INTERVALS)


@pytest.mark.parametrize("va,vb,intervals", [
    (3, 1, [(0.2, 1.8), (-1.2, 1.5), (2.0, 4.6)]),
    (1, 2, [(0.2, 1.8), (1.0, 2.5), (-0.4, 2.6)]),
])
def test_tangent_answer_is_real_and_continuous_where_the_integrand_is(pool, x, va, vb, intervals):
    # (a·x + b·log|a·cos x + b·sin x|)/(a² + b²): real on both sides of the poles at tan x = −a/b,
    # continuous at π/2.
    a, b = pool.symbol("a", q.Domain.Positive), pool.symbol("b", q.Domain.Positive)
    F = q.integrate(1 / (a + b * q.tan(x)), x).value
    assert not re.search(r"\btan\(", str(F)), str(F)
    Fv = q.subs(F, {a: pool.integer(va), b: pool.integer(vb)})
    points = [t for lo, hi in intervals for t in (lo, hi)]
    assert_antiderivative(Fv, x, lambda t: 1 / (va + vb * mpmath.tan(t)), points, intervals)


@pytest.mark.parametrize("build,a_value,want", [
    (lambda x, a: 1 / (2 + q.cos(x)) ** 2, 0, 2 * mpmath.pi * mpmath.sqrt(3) / 9),
    (lambda x, a: q.sin(x) ** 2 / (a + 1 + q.cos(x)), 1, mpmath.pi * (2 - mpmath.sqrt(3))),
], ids=["reciprocal_square_two_plus_cos", "sine_squared_over_a_plus_one_plus_cos"])
def test_definite_integral_to_a_symbolic_bound_has_its_value_at_pi(pool, x, build, a_value, want):
    a, b = pool.symbol("a", q.Domain.Positive), pool.symbol("b", q.Domain.Positive)
    v = q.integrate_definite(build(x, a), x, pool.integer(0), b).value
    r = q.evaluate(v, {a: q.ArbBall(a_value), b: q.ArbBall(float(mpmath.pi))})
    assert r.status == "ok", str(v)
    assert float(r.value.mid) == pytest.approx(float(want), rel=1e-9)


def condition_holds(text, values):
    """Whether a side condition "e > 0" or "e ≠ 0" holds at the given symbol values (e real)."""
    for suffix, test in ((" > 0", lambda v: v.real > 0), (" ≠ 0", lambda v: v != 0)):
        if text.endswith(suffix):
            e = sympy.sympify(text.removesuffix(suffix).replace("^", "**"))
            v = complex(e.subs({sympy.Symbol(k): sympy.nsimplify(w) for k, w in values.items()}).evalf())
            return abs(v.imag) < 1e-12 and test(v)
    raise AssertionError(text)


# The continuous form of atan(α·tan θ + β) is θ + atan(N/D) for α > 0 and its negation for α < 0;
# the sign of α is taken from the domains where they decide it ((b − a)/√(a² − b²) is negative
# where it is real, for positive a, b: an answer had the never-true condition "α > 0" and jumped
# by π/√(a² − b²) where D passed 0), and is stated as a condition where they do not. Each row:
# name, integrand over (x, a, b), the same in mpmath, the domain of a and b, values of (a, b)
# (both signs where the domain allows), intervals across the former jumps.
ORIENTATIONS = [
    ("a_plus_b_cos_2x", lambda x, a, b: 1 / (a + b * q.cos(2 * x)), lambda t, a, b: 1 / (a + b * mpmath.cos(2 * t)),
     q.Domain.Positive, [(3, 1), (5, mpmath.mpf(9) / 2), (mpmath.mpf(3) / 2, mpmath.mpf(1) / 5)],
     [(0.8, 0.95), (2.2, 2.35), (-1.0, 1.0), (-3.0, 3.0)]),
    ("five_plus_b_cos_2x", lambda x, a, b: 1 / (5 + b * q.cos(2 * x)), lambda t, a, b: 1 / (5 + b * mpmath.cos(2 * t)),
     q.Domain.Positive, [(0, 1), (0, mpmath.mpf(49) / 10)], [(0.5, 1.2), (-3.0, 3.0)]),
    ("a_plus_b_cos_2x_undeclared", lambda x, a, b: 1 / (a + b * q.cos(2 * x)),
     lambda t, a, b: 1 / (a + b * mpmath.cos(2 * t)), q.Domain.Complex, [(3, 1), (3, -1), (mpmath.mpf(3) / 2, mpmath.mpf(-6) / 5)],
     [(0.8, 0.95), (2.2, 2.35), (-3.0, 3.0)]),
    ("a_plus_two_cos_2x", lambda x, a, b: 1 / (a + 2 * q.cos(2 * x)), lambda t, a, b: 1 / (a + 2 * mpmath.cos(2 * t)),
     q.Domain.Positive, [(3, 0), (mpmath.mpf(5) / 2, 0)], [(0.5, 1.2), (-3.0, 3.0)]),
    ("a_plus_b_cos_4x", lambda x, a, b: 1 / (a + b * q.cos(4 * x)), lambda t, a, b: 1 / (a + b * mpmath.cos(4 * t)),
     q.Domain.Positive, [(3, 1)], [(0.3, 0.5), (-3.0, 3.0)]),
    ("a_plus_b_sin_plus_cos_undeclared", lambda x, a, b: 1 / (a + b * q.sin(x) + q.cos(x)),
     lambda t, a, b: 1 / (a + b * mpmath.sin(t) + mpmath.cos(t)), q.Domain.Complex,
     [(3, 1), (3, -1), (2, mpmath.mpf(1) / 2), (mpmath.mpf(11) / 10, mpmath.mpf(2) / 5), (mpmath.mpf(11) / 10, mpmath.mpf(-2) / 5)],
     HALF_ANGLE_INTERVALS),
]


@pytest.mark.parametrize("name,build,numeric,domain,values,intervals", ORIENTATIONS, ids=[r[0] for r in ORIENTATIONS])
def test_continuous_arctangents_take_the_sign_of_their_slope(pool, x, name, build, numeric, domain, values, intervals):
    a, b = pool.symbol("a", domain), pool.symbol("b", domain)
    r = q.integrate(build(x, a, b), x)
    conditions = r.verification["side_conditions"]
    for va, vb in values:
        assert all(condition_holds(c, {"a": va, "b": vb}) for c in conditions), (conditions, va, vb)
        Fv = q.subs(r.value, {a: exact(pool, va), b: exact(pool, vb)})
        assert_antiderivative(Fv, x, lambda t: numeric(t, va, vb), (-2.9, -0.8, 0.6, 1.7, 3.3), intervals)


def test_a_degenerate_quadratic_in_the_half_angle_is_excluded(pool, x):
    # At a = 1, (a − 1)·t² + 2b·t + a + 1 is linear: the arctangent form has no value there (it
    # read atan(−i)), and a stated condition says so.
    a, b = pool.symbol("a"), pool.symbol("b")
    conditions = q.integrate(1 / (a + b * q.sin(x) + q.cos(x)), x).verification["side_conditions"]
    assert not all(condition_holds(c, {"a": 1, "b": mpmath.mpf(1) / 2}) for c in conditions), conditions
