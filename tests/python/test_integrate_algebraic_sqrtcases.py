"""Closed forms of ∫ B·√P for linear and quadratic radicands and the algebraic part of higher ones, through
`integrate`: F(b) − F(a) against mpmath quadrature on intervals where P keeps its sign, on both sides of 0 and
on both components of P > 0, with the answer real at every sampled point."""
import fractions

import mpmath
import pytest

import quorvane as q
from curve_checks import complex_value, real_wherever_finite
from curve_checks import value_or_none as value_at
from risch_checks import assert_budget_stops_give_the_answer


def poly(x, coeffs):
    return sum(c * x ** k for k, c in enumerate(coeffs))


def horner(coeffs, t):
    return sum(c * t ** k for k, c in enumerate(coeffs))


# Weights as (name, builder of B from x and P, its value from t and P(t)).
WEIGHTS = [
    ("constant", lambda x, P: 5 + 0 * x, lambda t, pt: 5),
    ("linear", lambda x, P: 2 + 3 * x, lambda t, pt: 2 + 3 * t),
    ("reciprocal", lambda x, P: P ** -1, lambda t, pt: 1 / pt),
    ("scaled_reciprocal", lambda x, P: 7 * P ** -1, lambda t, pt: 7 / pt),
    ("power", lambda x, P: P, lambda t, pt: pt),
    ("scaled_power", lambda x, P: -3 * P, lambda t, pt: -3 * pt),
]
LINEAR_WEIGHTS = WEIGHTS + [
    ("quadratic", lambda x, P: 3 * x ** 2 - 1, lambda t, pt: 3 * t * t - 1),
    ("inverse_cube", lambda x, P: P ** -3, lambda t, pt: pt ** -3),
]

# Radicands (constant term first) with intervals on which they stay positive.
QUADRATIC = [
    ("no_real_root", [1, 0, 1], [(-3, 2)]),
    ("two_roots", [2, -3, 1], [(-3, 0.5), (2.5, 5)]),
    ("square", [1, -2, 1], [(-3, 0.5), (1.5, 4)]),
    ("negative_leading", [4, 0, -1], [(-1.5, 1.5)]),
    ("two_negative_roots", [1, 3, 2], [(-4, -1.5), (0, 3)]),
    ("negative_leading_shifted", [3, 1, -2], [(-0.8, 1.2)]),
]
LINEAR = [
    ("rising", [1, 2], [(-0.4, 0.3), (0, 3)]),
    ("falling", [2, -3], [(-4, -0.5), (-0.3, 0.5)]),
]


def check_against_quadrature(pool, x, coeffs, intervals, weight):
    _, build, value = weight
    P = poly(x, coeffs)
    f = build(x, P) * q.sqrt(P)
    F = q.integrate(f, x).value
    numeric = lambda t: value(t, horner(coeffs, t)) * mpmath.sqrt(horner(coeffs, t))  # noqa: E731
    # A radicand negative between two real roots leaves no F real on both sides and continuous:
    # the continuous one is complex by a constant on one side.
    real = real_wherever_finite(numeric)
    for a, b in intervals:
        for t in (a, (a + b) / 2, b):
            assert mpmath.isfinite(complex_value(F, x, t)), (str(F), t)
            assert not real or value_at(F, x, t) is not None, (str(F), t)
        exact = mpmath.quad(numeric, [a, b])
        got = complex_value(F, x, b) - complex_value(F, x, a)
        assert abs(got - exact) <= 1e-8 * abs(exact) + 1e-8, (str(F), a, b)


@pytest.mark.parametrize("radicand", QUADRATIC, ids=[r[0] for r in QUADRATIC])
@pytest.mark.parametrize("weight", WEIGHTS, ids=[w[0] for w in WEIGHTS])
def test_quadratic_radicands(pool, x, radicand, weight):
    check_against_quadrature(pool, x, radicand[1], radicand[2], weight)


@pytest.mark.parametrize("radicand", LINEAR, ids=[r[0] for r in LINEAR])
@pytest.mark.parametrize("weight", LINEAR_WEIGHTS, ids=[w[0] for w in LINEAR_WEIGHTS])
def test_linear_radicands(pool, x, radicand, weight):
    check_against_quadrature(pool, x, radicand[1], radicand[2], weight)


def test_the_road_of_the_inverse_root(pool, x):
    r = q.integrate(1 / q.sqrt(x ** 2 + 1), x)
    assert "alg_j0_quad" in [s["rule"] for s in r.steps]
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")


@pytest.mark.parametrize("build, intervals", [
    # The algebraic part b·√P of a cubic and a quintic radicand, with and without a pole of b.
    (lambda x: (3 * x ** 2 + 1) / q.sqrt(x ** 3 + x + 1), [(-0.5, 2)]),
    (lambda x: ((x ** 2 + 1) * (3 * x ** 2 + 1) + 4 * x * (x ** 3 + x + 1)) / (2 * q.sqrt(x ** 3 + x + 1)),
     [(-0.6, 1.5)]),
    (lambda x: (x ** 5 - 2 - 5 * x ** 5 / 2) / (x ** 2 * q.sqrt(x ** 5 - 2)) , [(1.2, 3)]),
], ids=["cubic", "cubic_polynomial_part", "quintic_with_pole"])
def test_algebraic_part_of_higher_radicands(pool, x, build, intervals):
    f = build(x)
    F = q.integrate(f, x).value
    for a, b in intervals:
        exact = mpmath.quad(lambda t: value_at(f, x, float(t)), [a, b])
        assert value_at(F, x, b) - value_at(F, x, a) == pytest.approx(float(exact), rel=1e-8), str(F)


def test_budget_stops_inside_the_square_root_integrator_are_budget_errors(pool, x):
    """At any step count the answer is the unbudgeted one or the budget error, never a decline."""
    f = ((x ** 2 + 1) * (3 * x ** 2 + 1) + 4 * x * (x ** 3 + x + 1)) / (2 * q.sqrt(x ** 3 + x + 1))
    assert_budget_stops_give_the_answer(f, x, range(1, 600, 7))


@pytest.mark.parametrize("build", [
    lambda x: x ** (10 ** 12) * q.sqrt(x + 1),
    lambda x: x ** (10 ** 12) * q.sqrt(x ** 2 + 1),
    lambda x: x ** (10 ** 12) / q.sqrt(1 - x ** 2),
], ids=["linear", "quadratic", "arcsine"])
def test_huge_weight_degrees_are_refused_before_work(pool, x, build):
    # A step budget far above what a refusal costs: an expansion would exhaust it.
    q.push_budget(max_steps=10 ** 6)
    try:
        with pytest.raises(q.IntegrationError) as e:
            q.integrate(build(x), x)
        assert e.value.code == "E-INT-001"
    finally:
        q.pop_budget()


def test_a_huge_power_of_the_radicand_is_a_closed_form(pool, x):
    r = q.integrate((x + 1) ** (10 ** 12) * q.sqrt(x + 1), x)
    assert "alg_p_power_linear" in [s["rule"] for s in r.steps]


@pytest.mark.parametrize("build, points", [
    (lambda x, a: a * q.sqrt(x ** 2 - 3 * x + 2), (-2.5, -0.4, 2.6, 4.1)),
    (lambda x, a: a / q.sqrt(4 - x ** 2), (-1.7, -0.3, 0.9)),
    (lambda x, a: a * (x + 1) ** 2 * q.sqrt(x + 1), (-0.7, 0.4, 3.0)),
], ids=["two_roots", "negative_leading", "linear_power"])
def test_weights_with_a_parameter_of_either_sign(pool, x, build, points):
    a = pool.symbol("a")
    f = build(x, a)
    F = q.integrate(f, x).value
    h = 1e-6
    for av in (-1.5, 2.25):
        for t in points:
            def at(e, s):
                r = q.evaluate(e, {x: q.ArbBall(s), a: q.ArbBall(av)})
                assert r.status == "ok", (str(e), s, av)
                return float(r.value.mid)
            assert (at(F, t + h) - at(F, t - h)) / (2 * h) == pytest.approx(at(f, t), rel=1e-6, abs=1e-6)
