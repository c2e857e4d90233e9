"""Sums over roots with a function of x in the body (u = cos x, sin x, e^x over a quintic or cubic the
answer does not write out, or over a binomial it writes in real radicals): the answer leaves the gate, its derivative is the integrand at real
points, and on every grid cell where f is continuous F is real and F(b) − F(a) agrees with a
quadrature. The balls do not evaluate a sum over roots, so the values here are double ones."""
import math
import random

import mpmath
import pytest

import quorvane as q
from curve_checks import continuous_cells

TRIG_GRID = [-7.0, -5.9, -4.6, -3.3, -2.1, -0.9, 0.0, 0.7, 1.6, 2.8, 3.9, 5.2, 6.4, 7.0]
EXP_GRID = [-4.0, -2.5, -1.3, -0.4, 0.0, 0.3, 0.9, 1.6, 2.4]

# name, integrand, the same in mpmath, grid, whether the sum stays whole (a binomial
# tⁿ + c has its roots written in real radicals; the other polynomials have none).
ANSWERED = [
    ("sin_cubed_over_cos_quintic", lambda x: q.sin(x) ** 3 / (2 + q.cos(x) ** 2 + q.cos(x) ** 5),
     lambda t: mpmath.sin(t) ** 3 / (2 + mpmath.cos(t) ** 2 + mpmath.cos(t) ** 5), TRIG_GRID, True),
    ("sin_over_cos_quintic", lambda x: q.sin(x) / (2 + q.cos(x) ** 5),
     lambda t: mpmath.sin(t) / (2 + mpmath.cos(t) ** 5), TRIG_GRID, False),
    # Every real pole above the range [−1, 1] of cos x: the logarithms are taken of the other side.
    ("sin_over_cos_quintic_minus", lambda x: q.sin(x) / (q.cos(x) ** 5 - 2),
     lambda t: mpmath.sin(t) / (mpmath.cos(t) ** 5 - 2), TRIG_GRID, False),
    ("cos_over_sin_quintic", lambda x: q.cos(x) / (q.sin(x) ** 5 + q.sin(x) ** 2 + 3),
     lambda t: mpmath.cos(t) / (mpmath.sin(t) ** 5 + mpmath.sin(t) ** 2 + 3), TRIG_GRID, True),
    ("exp_over_exp_quintic", lambda x: q.exp(x) / (q.exp(5 * x) + 2),
     lambda t: mpmath.exp(t) / (mpmath.exp(5 * t) + 2), EXP_GRID, False),
    ("exp_over_exp_cubic", lambda x: q.exp(x) / (q.exp(3 * x) + q.exp(x) + 1),
     lambda t: mpmath.exp(t) / (mpmath.exp(3 * t) + mpmath.exp(t) + 1), EXP_GRID, True),
]

# A real pole of the integrand in t inside the range of u: a sum over roots with principal
# logarithms is not real on both sides of it, so the answer is declined or is real on every cell
# without the pole.
SINE_POLE = float(mpmath.asin(mpmath.findroot(lambda s: s ** 5 + s + 1, -0.75)))
POLE_INSIDE = [
    ("cos_over_sin_quintic_with_pole", lambda x: q.cos(x) / (q.sin(x) ** 5 + q.sin(x) + 1),
     lambda t: mpmath.cos(t) / (mpmath.sin(t) ** 5 + mpmath.sin(t) + 1), TRIG_GRID,
     [p + 2 * math.pi * k for k in (-1, 0, 1) for p in (SINE_POLE, math.pi - SINE_POLE)]),
    ("exp_over_exp_quintic_with_pole", lambda x: q.exp(x) / (q.exp(5 * x) - 2),
     lambda t: mpmath.exp(t) / (mpmath.exp(5 * t) - 2), EXP_GRID, [math.log(2) / 5]),
]


def value(e, x, t):
    """The double value of e at x = t, or None where it has no real finite one."""
    try:
        v = q.eval_expr(e, {x: t})
    except ValueError:
        return None
    return v if math.isfinite(v) else None


def has_root_sum(e):
    return "RootSum" in str(e)


def assert_real_antiderivative(F, x, numeric, grid, poles=()):
    dF = q.diff(F, x).value
    for t in [-2.71, -0.83, 0.37, 1.19, 2.06]:
        want = numeric(t)
        assert value(dF, x, t) == pytest.approx(float(want), rel=1e-9, abs=1e-12), (str(F), t)
    cells = list(continuous_cells(numeric, grid, poles))
    assert cells
    for a, b in cells:
        Fa, Fb = value(F, x, a), value(F, x, b)
        assert Fa is not None and Fb is not None, (str(F), a, b)
        want = float(mpmath.quad(numeric, [a, b]))
        assert Fb - Fa == pytest.approx(want, rel=1e-8, abs=1e-12), (str(F), a, b)


@pytest.mark.parametrize("name,build,numeric,grid,whole", ANSWERED, ids=[r[0] for r in ANSWERED])
def test_root_sum_of_a_function_of_x_is_answered_and_real(pool, x, name, build, numeric, grid, whole):
    F = q.integrate(build(x), x).value
    assert has_root_sum(F) == whole, str(F)
    assert_real_antiderivative(F, x, numeric, grid)


@pytest.mark.parametrize("name,build,numeric,grid,poles", POLE_INSIDE, ids=[r[0] for r in POLE_INSIDE])
def test_a_pole_inside_the_range_never_gives_an_answer_that_is_not_real(pool, x, name, build, numeric, grid, poles):
    try:
        F = q.integrate(build(x), x).value
    except q.IntegrationError:
        return
    assert_real_antiderivative(F, x, numeric, grid, poles)


def random_exp_quotients(count, seed=6701):
    """e^x/(e^(5x) + a·e^(2x) + b·e^x + c) with positive a, b, c: every real pole of 1/(t⁵ + a·t² + b·t + c)
    is negative, outside the range (0, ∞) of t = e^x, so the answer is real on the whole line."""
    rng = random.Random(seed)
    return [tuple(rng.randint(1, 9) for _ in range(3)) for _ in range(count)]


@pytest.mark.parametrize("a,b,c", random_exp_quotients(4))
def test_random_exp_quotients_agree_with_mpmath(pool, x, a, b, c):
    e = q.exp(x)
    F = q.integrate(e / (q.exp(5 * x) + a * e ** 2 + b * e + c), x).value
    assert_real_antiderivative(F, x, lambda t: mpmath.exp(t) / (mpmath.exp(5 * t) + a * mpmath.exp(2 * t)
                                                             + b * mpmath.exp(t) + c), EXP_GRID)


def random_cosine_quotients(count, seed=6702):
    """sin³x/(cos⁵x + a·cos x + b) with b > a + 1 > 1: the one real pole of 1/(t⁵ + a·t + b) lies below −1,
    outside the range of t = cos x."""
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        a = rng.randint(1, 6)
        out.append((a, a + rng.randint(2, 6)))
    return out


@pytest.mark.parametrize("a,b", random_cosine_quotients(3))
def test_random_cosine_quotients_agree_with_mpmath(pool, x, a, b):
    F = q.integrate(q.sin(x) ** 3 / (q.cos(x) ** 5 + a * q.cos(x) + b), x).value
    assert_real_antiderivative(F, x, lambda t: mpmath.sin(t) ** 3 / (mpmath.cos(t) ** 5 + a * mpmath.cos(t) + b),
                               TRIG_GRID)
