"""Logarithmic parts on y² = P of genus two and more: integrands whose residue divisor is torsion in the
Jacobian are answered with the logarithm of a function built for that divisor, which differentiates back
to the integrand where P > 0 on both sides of the origin and agrees with mpmath's quadrature; integrals
that are not elementary are never answered, and are proved so only by a non-torsion divisor.

The answered integrands are built as the odd part of d log(y − a(x)) on P = a² − R, R of degree 2g + 1
with rational roots: y − a vanishes at the points (r, a(r)) over the roots r of R, so the residue divisor
is torsion, and ½·log((y − a)/(y + a)) is an antiderivative."""
import mpmath
import pytest

import quorvane as q
from curve_checks import assert_antiderivative
from risch_checks import assert_budget_stops_give_the_answer


def p1(x):  # a = x² + 1, R = −x⁵
    return x ** 5 + x ** 4 + 2 * x ** 2 + 1


def p2(x):  # a = x + 2, R = −(x − 1)²(x + 1)³
    return x ** 5 + x ** 4 - 2 * x ** 3 - x ** 2 + 5 * x + 5


def p3(x):  # a = 2x² − 1, R = −3x(x − 2)⁴: not monic
    return 3 * x ** 5 - 20 * x ** 4 + 72 * x ** 3 - 100 * x ** 2 + 48 * x + 1


def p4(x):  # a = x³ + x − 1, R = −x⁷: genus three
    return x ** 7 + x ** 6 + 2 * x ** 4 - 2 * x ** 3 + x ** 2 - 2 * x + 1


def p5(x):  # a = x² + x + 3, R = −2(x − 1)³(x + 2)²
    return 2 * x ** 5 + 3 * x ** 4 - 8 * x ** 3 + 5 * x ** 2 + 22 * x + 1


def order_five(x, sqrt):
    return (x ** 2 + 5) / (2 * x * sqrt(p1(x)))


# (name, integrand over (x, sqrt) so that one definition serves quorvane and mpmath,
#  points of both signs where P > 0 for the derivative, intervals where the answer is real for the quadrature).
ELEMENTARY = [
    ("order_five", order_five, [-1.3, -0.4, 0.3, 1.4, 2.7], [(0.3, 2.5)]),
    ("a_third_of_it", lambda x, s: (x ** 2 + 5) / (6 * x * s(p1(x))), [-1.3, -0.4, 0.3, 1.4], [(0.5, 3)]),
    ("two_points", lambda x, s: 3 * x * (x + 3) / (2 * (x - 1) * (x + 1) * s(p2(x))), [-0.7, -0.2, 0.4, 1.6, 3.1],
     [(1.5, 4)]),
    ("not_monic", lambda x, s: (2 * x ** 3 + 12 * x ** 2 - 5 * x + 2) / (2 * x * (x - 2) * s(p3(x))),
     [-0.01, 0.3, 1.1, 3.5], [(0.2, 1.5), (2.5, 4)]),
    ("genus_three", lambda x, s: (x ** 3 + 5 * x - 7) / (2 * x * s(p4(x))), [-1.1, -0.3, 0.4, 1.8], [(0.5, 2.5)]),
    ("order_one_with_multiplicities",
     lambda x, s: (x ** 3 + 3 * x ** 2 + 25 * x + 16) / (2 * (x - 1) * (x + 2) * s(p5(x))), [-0.02, 0.5, 1.7, 3.3],
     [(1.5, 3.5)]),
    # a = 2x² − 2x, R = −(x − 3)⁵: the function has a pole of order 7 over x = 3, near the gate's sample 2.81,
    # where (x − 3)⁷ multiplied out loses its value to cancellation.
    ("power_of_a_linear_factor",
     lambda x, s: (x ** 2 + 9 * x - 6) / ((x - 3) * s(x ** 5 - 11 * x ** 4 + 82 * x ** 3 - 266 * x ** 2 + 405 * x - 243)),
     [1.9, 2.5, 2.81, 3.5, 5], [(3.2, 5)]),
    # a = 3x² − x + 2, R = x⁷, leading coefficient −1: y − a vanishes to order 7 over x = 0, next to the
    # gate's sample 0.0617, where it is a difference of nearly equal values.
    ("zero_of_order_seven",
     lambda x, s: (9 * x ** 2 - 5 * x + 14) / (2 * x * s(-x ** 7 + 9 * x ** 4 - 6 * x ** 3 + 13 * x ** 2 - 4 * x + 4)),
     [-1.9, -0.5, -0.0617, 0.0617, 0.3, 1.4, 1.9], [(-1.5, -0.05)]),
    # (0, ±1) on y² = x⁵ + 1: y − 1 vanishes to order 5 there.
    ("x5_plus_1", lambda x, s: 1 / (x * s(x ** 5 + 1)), [-0.9, -0.3, 0.4, 2.2], [(0.5, 3)]),
    # An algebraic part with poles at finite places, split off by the Hermite reduction on the curve.
    ("with_algebraic_part",
     lambda x, s: order_five(x, s) + (x * (5 * x ** 4 + 4 * x ** 3 + 4 * x) / 2 - p1(x)) / (x ** 2 * s(p1(x))),
     [-1.3, -0.4, 0.3, 1.4, 2.7], [(0.3, 2.5)]),
]


@pytest.mark.parametrize("make, points, intervals", [c[1:] for c in ELEMENTARY], ids=[c[0] for c in ELEMENTARY])
def test_torsion_divisors_get_a_checked_logarithm(pool, x, make, points, intervals):
    r = q.integrate(make(x, q.sqrt), x)
    rules = [s["rule"] for s in r.steps]
    assert "genus2_coates_torsion_log" in rules, rules
    assert "log" in str(r.value)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    # F real at every point: on both signs of the function whose logarithm it is.
    assert_antiderivative(r.value, x, lambda t: make(mpmath.mpf(t), mpmath.sqrt), points, intervals)


GENUS_TWO = "on y² = P, deg P = 5 squarefree ⇒ genus 2"

# (name, integrand, error code, start of the message). None of these has an elementary antiderivative, or
# none that this system can certify: the answer is a proof only with E-INT-004.
NOT_ANSWERED = [
    # No residues, and the algebraic part provably does not exist.
    ("first_kind", lambda x: 1 / q.sqrt(x ** 5 + 1), "E-INT-004", "∫ B·√P over a genus ≥ 1 curve"),
    # (1, ±2) on y² = x⁵ + x + 2: the divisor (1, 2) − (1, −2) is of infinite order.
    ("non_torsion", lambda x: 1 / ((x - 1) * q.sqrt(x ** 5 + x + 2)), "E-INT-004",
     "residue divisor is non-torsion (FIND-ORDER)"),
    ("non_torsion_at_0", lambda x: 1 / (x * q.sqrt(x ** 5 + x + 1)), "E-INT-004",
     "residue divisor is non-torsion (FIND-ORDER)"),
    # The divisor is torsion, but 1/(x·√P1) = (x² + 5)/(5x·√P1) − x/(5·√P1), and the last term is a
    # differential of the first kind: the logarithm fails the check and nothing is claimed.
    ("torsion_with_first_kind_rest", lambda x: 1 / (x * q.sqrt(p1(x))), "E-INT-001",
     "NotDecided: torsion logarithmic part " + GENUS_TWO + ": the residue divisor is torsion (FIND-ORDER order 5)"),
]


@pytest.mark.parametrize("make, code, message", [c[1:] for c in NOT_ANSWERED], ids=[c[0] for c in NOT_ANSWERED])
def test_non_elementary_integrals_are_not_answered(pool, x, make, code, message):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(x), x)
    assert e.value.code == code, str(e.value)
    assert message in str(e.value)


def test_even_degree_is_not_built(pool, x):
    """Two points at infinity: the construction is not run, and the decline claims nothing."""
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(1 / (x * q.sqrt(x ** 6 + x + 1)), x)
    assert e.value.code == "E-INT-001"
    assert "NotDecided: " in str(e.value)


def test_budget_stops_inside_the_construction_are_budget_errors(pool, x):
    """At any step count the answer is the unbudgeted one or the budget error, never a decline."""
    f = order_five(x, q.sqrt)
    assert_budget_stops_give_the_answer(f, x, range(1, 3000, 61))
