"""The algebraic integrator as integrate reaches it: radical integrands go through its cascade, answers of
the square-root integrator agree with mpmath's quadrature on intervals of both signs where the radicand
keeps its sign, refusals are declines (never a claim of non-elementarity without a proof), and a budget
stop inside it stays the budget error."""
import math

import mpmath
import pytest

import quorvane as q
from curve_checks import value_at


# (integrand, the same for mpmath, intervals where the radicand keeps its sign, the method step).
SQRT_CASES = [
    (lambda x: 1 / q.sqrt(x ** 2 + 1), lambda t: 1 / mpmath.sqrt(t ** 2 + 1), [(-3, -1), (-0.5, 2)], "alg_j0_quad"),
    # A radicand that only its coefficients show constant: √P·∫B.
    (lambda x: 3 * q.sqrt((x + 1) ** 2 - x ** 2 - 2 * x + 4), lambda t: 3 * mpmath.sqrt(5), [(-2, -1), (1, 4)],
     "alg_sqrt_const"),
    # A linear radicand is the genus-zero parametrisation's, the first row of the cascade.
    (lambda x: x * q.sqrt(2 * x + 1), lambda t: t * mpmath.sqrt(2 * t + 1), [(-0.45, 0), (0.2, 3)], None),
    (lambda x: q.sqrt(1 - x ** 2), lambda t: mpmath.sqrt(1 - t ** 2), [(-0.9, -0.1), (-0.3, 0.8)], None),
    # deg P ≥ 3: the algebraic part solves the Risch equation over Q(x).
    (lambda x: x ** 2 / q.sqrt(x ** 3 + 1), lambda t: t ** 2 / mpmath.sqrt(t ** 3 + 1), [(-0.9, -0.2), (0.5, 3)],
     "alg_integral_part_sqrt"),
    (lambda x: (3 * x ** 2 + 1) / (2 * q.sqrt(x ** 3 + x)), lambda t: (3 * t ** 2 + 1) / (2 * mpmath.sqrt(t ** 3 + t)),
     [(0.2, 3)], "alg_integral_part_sqrt"),
    # √((x − 1)²(x + 2)) = |x − 1|·√(x + 2): the answer holds on both sides of the double root and across
    # it (the square factor's own row, test_integrate_radical_classes.py).
    (lambda x: q.sqrt(x ** 3 - 3 * x + 2), lambda t: mpmath.sqrt(t ** 3 - 3 * t + 2), [(-1.9, 0.5), (1.2, 3)],
     None),
]


@pytest.mark.parametrize("case", SQRT_CASES, ids=lambda c: c[3] or "rules")
def test_square_root_answers_agree_with_quadrature(pool, x, case):
    make, numeric, intervals, step = case
    f = make(x)
    r = q.integrate(f, x)
    rules = [s["rule"] for s in r.steps]
    if step:
        assert step in rules and rules[-1] == "algebraic_risch", rules
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    for a, b in intervals:
        exact = value_at(r.value, x, b) - value_at(r.value, x, a)
        assert exact == pytest.approx(float(mpmath.quad(numeric, [a, b])), rel=1e-9, abs=1e-9), (str(r.value), a, b)


def test_cancelling_radical_parts_integrate_the_rational_part_only(pool, x):
    f = pool.add([x, q.sqrt(x ** 2 + 1), -1 * q.sqrt(x ** 2 + 1)])
    r = q.integrate(f, x)
    assert [value_at(r.value, x, t) for t in (-3, 2)] == [4.5, 2]
    assert [s["rule"] for s in r.steps][-1] == "algebraic_risch"


# The square-root integrator refuses, and the rules have nothing either: a decline that names what the
# algebraic integrator said, never a claim of non-elementarity.
REFUSALS = [
    # √(x³ + x + 1) and x·√(x⁵ + x + 1) are proved non-elementary now (empty residue divisor, no
    # algebraic part); these still have a logarithmic part that is not decided.
    (lambda pool, x: q.sqrt(x ** 4 + x), "the logarithmic part of ∫ B·sqrt(P) on y² = P (deg P ≥ 3) is not found"),
    (lambda pool, x: 1 / ((x - 1) * q.sqrt(x ** 5 + 1)), "logarithmic part with algebraic residues"),
    (lambda pool, x: q.sqrt(x) / (x ** 2 + q.sqrt(x ** 3 + 2)), "requires exactly one sqrt(P(x)) generator"),
    # The real cube root goes the simple-radical route, as the principal one does (cbrt(x)·x is answered).
    (lambda pool, x: pool.func("cbrt", [x ** 2 + 1]),
     "the Risch differential equation over ℚ(x) for a simple-radical component has no rational solution"),
    # Refused before any gcd of degree 10⁶ is taken (√(x¹⁰⁰⁰⁰⁰⁰ + 1) alone is a binomial Chebyshev decides).
    (lambda pool, x: q.sqrt(x ** (10 ** 6) + x + 1), "with P or B of degree above 512 is not attempted"),
]


@pytest.mark.parametrize("make, said", REFUSALS)
def test_refusals_are_declines_that_say_what_was_tried(pool, x, make, said):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(pool, x), x)
    assert e.value.code == "E-INT-001"
    text = str(e.value).split("\n")[0]
    assert "; the algebraic integrator declined: " in text and said in text, text
    assert "not available in this build" not in text


def test_a_verdict_on_one_part_is_no_verdict_on_the_integrand(pool, x):
    # √(x⁴ + 2x² + 1) = x² + 1, so the integrand is 0; its rational part e^(x²) alone is non-elementary.
    f = q.exp(x ** 2) - q.exp(x ** 2) * q.sqrt(x ** 4 + 2 * x ** 2 + 1) / (x ** 2 + 1)
    try:
        r = q.integrate(f, x)
    except q.IntegrationError as e:
        assert e.code == "E-INT-001", str(e)
    else:
        # An answer is the zero function on the line (x·f is one): its balls' midpoints are 0 up to
        # the rounding of e^(x²)·(x² + 1)/(x² + 1).
        assert all(abs(value_at(r.value, x, t)) < 1e-30 for t in (-1.5, 2)), str(r.value)


@pytest.mark.parametrize("steps", [1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987])
def test_a_budget_stop_inside_the_algebraic_stage_stays_a_budget_error(pool, x, steps):
    # Each limit stops the work at another place of the cascade; wherever it stops, the outcome is the
    # budget error or the unbudgeted answer, never a decline or a verdict.
    f = x ** 2 / q.sqrt(x ** 3 + x + 1) + q.sqrt(x ** 3 + x + 1)
    with pytest.raises(q.IntegrationError) as unbudgeted:
        q.integrate(f, x)
    q.push_budget(max_steps=steps)
    try:
        q.integrate(f, x)
    except q.BudgetExceededError:
        pass
    except q.IntegrationError as e:
        assert str(e) == str(unbudgeted.value)
    finally:
        q.pop_budget()


def test_huge_exponents_are_refused_before_work(pool, x):
    f = x ** (10 ** 12) / q.sqrt(1 - x ** 2)
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(f, x)
    assert e.value.code == "E-INT-001"
