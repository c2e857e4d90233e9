"""Pseudo-elliptic integrands on genus-one curves y² = P whose residues are quadratic irrationals: places
(x₀, ±ρ·√k) over rational x₀ carry residues ±u·ρ·√k. Their logarithm is built on the twisted curve
Y² = k·P, where the places are rational points, and the answer is checked against mpmath's quadrature on
intervals where P > 0 on both sides of the poles. Integrals without an elementary antiderivative are never
answered with one."""
import mpmath
import pytest

import quorvane as q
from curve_checks import assert_antiderivative, interval_points
from risch_checks import assert_budget_stops_give_the_answer


# (integrand, the same for mpmath, intervals where P > 0 and no pole lies inside).
PSEUDO_ELLIPTIC = [
    # Euler's integral: residues ±1/√2 at (±1, ±√2).
    (lambda x: (1 + x ** 2) / ((1 - x ** 2) * q.sqrt(1 + x ** 4)),
     lambda t: (1 + t ** 2) / ((1 - t ** 2) * mpmath.sqrt(1 + t ** 4)), [(-0.9, 0.9), (1.2, 3), (-3, -1.2)]),
    # d/dx of (√2/2)·log((a + b√2·y)/(a − b√2·y)) with a = −x − 1, b = 1 on y² = x³ + 1: places over
    # x = 1 (P = 2) and x = 1/2 (P = 2·(3/4)²) share the one √2.
    (lambda x: (x ** 2 + 2 * x - 2) / ((x - 1) * (2 * x - 1) * q.sqrt(x ** 3 + 1)),
     lambda t: (t ** 2 + 2 * t - 2) / ((t - 1) * (2 * t - 1) * mpmath.sqrt(t ** 3 + 1)),
     [(-0.9, 0.4), (0.6, 0.9), (1.2, 3)]),
    # √3 on a quartic without a rational root: places over x = ±1 (P = 3).
    (lambda x: 3 * (x ** 2 + 1) / ((x ** 2 - 1) * q.sqrt(x ** 4 + x ** 2 + 1)),
     lambda t: 3 * (t ** 2 + 1) / ((t ** 2 - 1) * mpmath.sqrt(t ** 4 + t ** 2 + 1)), [(-0.9, 0.9), (1.2, 3), (-3, -1.2)]),
    # √3 over x = 0 (P = 3) and x = 1/3 (P = 3·(8/9)²).
    (lambda x: -3 * (x ** 2 - 9 * x + 2) / (2 * x * (3 * x - 1) * q.sqrt(x ** 3 - 2 * x + 3)),
     lambda t: -3 * (t ** 2 - 9 * t + 2) / (2 * t * (3 * t - 1) * mpmath.sqrt(t ** 3 - 2 * t + 3)),
     [(-1.5, -0.1), (0.1, 0.3), (0.4, 3)]),
    # A rational component (residues at the places at infinity) next to the √2 one: one logarithm each.
    # The model of the rational one goes through (0, 1), where the answer has a removable singularity.
    (lambda x: (1 + x ** 2) / ((1 - x ** 2) * q.sqrt(1 + x ** 4)) + x / q.sqrt(1 + x ** 4),
     lambda t: (1 + t ** 2) / ((1 - t ** 2) * mpmath.sqrt(1 + t ** 4)) + t / mpmath.sqrt(1 + t ** 4),
     [(-0.9, -0.1), (0.1, 0.9), (1.2, 3)]),
]
IDS = ["euler", "cubic_two_places_one_root", "quartic_sqrt3", "cubic_sqrt3_at_zero", "rational_and_sqrt2_components"]


@pytest.mark.parametrize("make, numeric, intervals", PSEUDO_ELLIPTIC, ids=IDS)
def test_quadratic_irrational_residues_get_a_logarithm(pool, x, make, numeric, intervals):
    r = q.integrate(make(x), x)
    assert "genus1_elliptic_log" in [s["rule"] for s in r.steps]
    assert "log" in str(r.value) and "Elliptic" not in str(r.value)
    assert_antiderivative(r.value, x, numeric, interval_points(intervals), intervals)


# No elementary antiderivative: on y² = x³ + 1 the places (1, ±√2) become (1, ±2) on Y² = 2x³ + 2, of
# infinite order; half of Euler's integrand plus half of 1/√(1 + x⁴) has a torsion residue divisor but
# keeps an elliptic integral of the first kind.
NOT_ELEMENTARY = [
    lambda x: q.sqrt(x ** 3 + 1) / (x - 1),
    lambda x: 1 / ((1 - x ** 2) * q.sqrt(1 + x ** 4)),
]


@pytest.mark.parametrize("make", NOT_ELEMENTARY, ids=["twisted_point_of_infinite_order", "torsion_but_first_kind"])
def test_non_elementary_integrands_get_no_logarithm(pool, x, make):
    try:
        r = q.integrate(make(x), x)
    except q.IntegrationError:
        return
    assert "genus1_elliptic_log" not in [s["rule"] for s in r.steps]
    assert "Elliptic" in str(r.value), str(r.value)


NON_TORSION = "Trager ℚ-basis criterion: a residue component is non-torsion ⇒ no elementary logarithmic part"


# Rational places only, on genus-one curves: (0, ±1) on y² = x³ + x + 1 and (1, ±3) on y² = x³ + 8 are of
# infinite order (2·(0, 1) = (1/4, −9/8) and 2·(1, 3) = (−7/4, −13/8) are not integral: Nagell–Lutz).
RATIONAL_NON_TORSION = [
    lambda x: 1 / (x * q.sqrt(x ** 3 + x + 1)),
    lambda x: 1 / ((x - 1) * q.sqrt(x ** 3 + 8)),
]


@pytest.mark.parametrize("make", RATIONAL_NON_TORSION, ids=["cubic_at_0", "cubic_at_1"])
def test_rational_residue_divisors_of_infinite_order_are_proofs(pool, x, make):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(x), x)
    assert e.value.code == "E-INT-004" and "non-torsion (FIND-ORDER)" in str(e.value), str(e.value)

# Places of degree 2 over the roots of a quadratic with √P(θ) outside Q(θ): the residues live in a quartic
# or octic field, and one coordinate of them is a divisor of infinite order, found by reduction modulo
# primes (the point (1 + √3, √(8 + 6√3)) of y² = x³ − 2 has orders 6 at 11, 2 at 109, 61 at 61).
TRAGER_PROOFS = [
    lambda x: (2 * x - 2) * q.sqrt(x ** 3 - 2) / (x ** 2 - 2 * x - 2),
    lambda x: q.sqrt(x ** 3 - x + 2) / (x ** 2 - 2),
    lambda x: x / ((x ** 2 - 2) * q.sqrt(x ** 3 + 1)),
    # A quartic: its rational root 0 moves to infinity, the places in their field with it, and the
    # residues ∓8 at the places at infinity become points there.
    lambda x: (2 * x - 2) * q.sqrt(x ** 4 - x) / (x ** 2 - 2 * x - 2),
]


@pytest.mark.parametrize("make", TRAGER_PROOFS, ids=["octic_cubic", "quartic_field", "octic_x", "quartic_curve"])
def test_non_torsion_coordinates_over_quartic_and_octic_fields_are_proofs(pool, x, make):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(make(x), x)
    assert e.value.code == "E-INT-004" and NON_TORSION in str(e.value), str(e.value)


# d/dx of log((a + √P)/(a − √P))/2: a² − P has a quadratic factor over whose roots √P = ±a lies in Q(θ),
# so the places there have degree 2 and rational residues ±1/2. Next to the rational places over the
# linear factor, no component may be claimed of infinite order.
ELEMENTARY = [
    (lambda x: -(x ** 3 + 6 * x ** 2 - 4) / (2 * (x + 1) * (x ** 2 - 2 * x - 2) * q.sqrt(x ** 3 + 2)),
     lambda t: -(t ** 3 + 6 * t ** 2 - 4) / (2 * (t + 1) * (t ** 2 - 2 * t - 2) * mpmath.sqrt(t ** 3 + 2)),
     lambda t: t + 2, lambda t: t ** 3 + 2),
    (lambda x: -x * (x ** 2 - 6 * x + 1) / (2 * (x - 1) * (x ** 2 + 3) * q.sqrt(x ** 3 - x + 1)),
     lambda t: -t * (t ** 2 - 6 * t + 1) / (2 * (t - 1) * (t ** 2 + 3) * mpmath.sqrt(t ** 3 - t + 1)),
     lambda t: t - 2, lambda t: t ** 3 - t + 1),
    (lambda x: -(4 * x ** 4 + 4 * x ** 3 - 2 * x - 3) / (2 * x * (x + 1) * (x ** 2 - x - 3) * q.sqrt(x ** 4 + x + 1)),
     lambda t: -(4 * t ** 4 + 4 * t ** 3 - 2 * t - 3) / (2 * t * (t + 1) * (t ** 2 - t - 3) * mpmath.sqrt(t ** 4 + t + 1)),
     lambda t: 2 * t + 1, lambda t: t ** 4 + t + 1),
]


@pytest.mark.parametrize("make, numeric, a, P", ELEMENTARY, ids=["cubic_x3p2", "cubic_x3mxp1", "quartic"])
def test_degree_two_places_with_rational_residues_are_never_claimed_impossible(pool, x, make, numeric, a, P):
    def antiderivative(t):
        return mpmath.log((a(t) + mpmath.sqrt(P(t))) / (a(t) - mpmath.sqrt(P(t)))) / 2
    for t in (3.5, 4.25, 6.0):
        assert mpmath.diff(antiderivative, t) == pytest.approx(numeric(t), rel=1e-10)
    try:
        r = q.integrate(make(x), x)
    except q.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
    else:
        assert "log" in str(r.value)


def test_budget_stops_on_the_twisted_curve_are_budget_errors(pool, x):
    """At any step count Euler's integral gets the unbudgeted answer or the budget error, never a decline."""
    f = (1 + x ** 2) / ((1 - x ** 2) * q.sqrt(1 + x ** 4))
    assert_budget_stops_give_the_answer(f, x, range(1, 400, 3))
