"""The genus-one logarithmic part of the square-root integrator: pseudo-elliptic integrands on y² = P,
P squarefree of degree 3 or 4, are answered with a logarithm that differentiates back to the integrand
where P > 0 on both sides of the origin and agrees with mpmath's quadrature there; integrals that are
not elementary, or whose logarithm this route does not build, are declines that claim nothing."""
import mpmath
import pytest

import quorvane as q
from curve_checks import assert_antiderivative, interval_points
from risch_checks import assert_budget_stops_give_the_answer


# (integrand, the same for mpmath, intervals where P > 0 on both sides of the origin).
PSEUDO_ELLIPTIC = [
    # No rational root: the model goes through the point (−4, 27); the places at infinity carry the residues.
    (lambda x: x / q.sqrt(x ** 4 + 10 * x ** 2 - 96 * x - 71),
     lambda t: t / mpmath.sqrt(t ** 4 + 10 * t ** 2 - 96 * t - 71), [(-5.7, -1.3), (4.6, 7.9)]),
    # d/dx of log(y − x² + 2x − 3)/2, odd part, on the same curve: residues at (−4, 27), (5, 18), (−1, 6),
    # their negatives, and (−4, 27) is the point the model is built through.
    (lambda x: ((x ** 2 - 2 * x + 3) * (4 * x ** 3 + 20 * x - 96) - 2 * (2 * x - 2) * (x ** 4 + 10 * x ** 2 - 96 * x - 71))
     / (2 * (4 * x ** 3 - 84 * x - 80) * q.sqrt(x ** 4 + 10 * x ** 2 - 96 * x - 71)),
     lambda t: ((t * t - 2 * t + 3) * (4 * t ** 3 + 20 * t - 96) - 2 * (2 * t - 2) * (t ** 4 + 10 * t ** 2 - 96 * t - 71))
     / (2 * (4 * t ** 3 - 84 * t - 80) * mpmath.sqrt(t ** 4 + 10 * t ** 2 - 96 * t - 71)),
     [(-5.7, -4.3), (-3.7, -1.3), (5.4, 7.9)]),
    # (0, ±1) has order 3 on y² = x³ + 1.
    (lambda x: 1 / (x * q.sqrt(x ** 3 + 1)), lambda t: 1 / (t * mpmath.sqrt(t ** 3 + 1)), [(-0.9, -0.2), (0.5, 3)]),
    (lambda x: x / q.sqrt(x ** 4 + 1), lambda t: t / mpmath.sqrt(t ** 4 + 1), [(-3, -0.5), (0.2, 2)]),
    (lambda x: 1 / (x * q.sqrt(x ** 4 + 1)), lambda t: 1 / (t * mpmath.sqrt(t ** 4 + 1)), [(-3, -0.5), (0.3, 2)]),
    (lambda x: (x ** 2 - 1) / (x * q.sqrt(x ** 4 + x ** 2 + 1)),
     lambda t: (t ** 2 - 1) / (t * mpmath.sqrt(t ** 4 + t ** 2 + 1)), [(-3, -0.4), (0.3, 2)]),
]
IDS = ["no_rational_root", "residue_at_the_model_point", "cubic_order_3", "quartic_root_0", "quartic_pole_at_0", "quartic_both_poles"]


@pytest.mark.parametrize("make, numeric, intervals", PSEUDO_ELLIPTIC, ids=IDS)
def test_pseudo_elliptic_integrands_get_a_logarithm(request, pool, x, make, numeric, intervals):
    f = make(x)
    r = q.integrate(f, x)
    rules = [s["rule"] for s in r.steps]
    # x/√(x⁴ + 1): the curve's logarithm has no value at 0, where ½·asinh(x²) has one.
    if request.node.callspec.id == "quartic_root_0":
        assert "alg_power_pullback" in rules and str(r.value) == "(1/2 * asinh(x^2))", (rules, str(r.value))
        return
    assert "genus1_elliptic_log" in rules, rules
    assert "log" in str(r.value)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert_antiderivative(r.value, x, numeric, interval_points(intervals), intervals)


# ∫dx/√(x³ + 1) is an elliptic integral of the first kind, the others have no logarithm either: no
# logarithmic part is built for them, and the elliptic output answers.
NOT_PSEUDO_ELLIPTIC = [
    lambda x: 1 / q.sqrt(x ** 3 + 1),
    lambda x: 1 / q.sqrt(x ** 4 + 1),
    lambda x: q.sqrt(x ** 3 - x),
]


@pytest.mark.parametrize("make", NOT_PSEUDO_ELLIPTIC, ids=["first_kind_cubic", "first_kind_quartic", "second_kind"])
def test_integrals_without_a_logarithm_take_elliptic_functions(pool, x, make):
    r = q.integrate(make(x), x)
    rules = [s["rule"] for s in r.steps]
    assert "genus1_elliptic_log" not in rules and "Elliptic" in str(r.value), (rules, str(r.value))


def test_budget_stops_inside_the_genus_one_route_are_budget_errors(pool, x):
    """At any step count the answer is the unbudgeted one or the budget error, never a decline."""
    f = x / q.sqrt(x ** 4 + 1)
    assert_budget_stops_give_the_answer(f, x, range(1, 2000, 37))
