"""Pseudo-elliptic integrands on genus-one curves y² = P whose residues sit at places over the roots θ of an
irreducible quadratic: the places and the residues live in Q(√d) (with √k in front when P(θ) is k times a
square there). Their logarithm is built by Miller's construction over Q(√d) and written real: a norm
logarithm for the component fixed by √d ↦ −√d, an arctangent (d < 0) or a logarithm with √d (d > 0) for the
other. Each answer is checked by differentiation and against mpmath's quadrature on intervals where P > 0, on
both sides of the origin."""
import mpmath
import pytest

import quorvane as q
from curve_checks import assert_antiderivative, interval_points
from risch_checks import assert_budget_stops_give_the_answer


# (integrand, the same for mpmath, a function the answer must contain, intervals where P > 0 and the answer
# is continuous).
PSEUDO_ELLIPTIC = [
    # (1/√2)·atan(√2·x/√(1 + x⁴)): places over x = ±i with y = ±√2, residues ∓i/√2.
    (lambda x: (1 - x ** 2) / ((1 + x ** 2) * q.sqrt(1 + x ** 4)),
     lambda t: (1 - t ** 2) / ((1 + t ** 2) * mpmath.sqrt(1 + t ** 4)), "atan",
     [(-3, -1.2), (-0.9, 0.9), (1.2, 3)]),
    # atan(y/(x + 1)) on y² = x³ − 4x − 1: places over x = 0, 1, −2, where P < 0, with y = ±ρ·i. The
    # answer's arctangent jumps by π where the denominator of its argument vanishes (x ≈ −1.77, −0.36, 3.1).
    (lambda x: (x ** 3 + 3 * x ** 2 + 4 * x - 2) / (2 * (x ** 3 + x ** 2 - 2 * x) * q.sqrt(x ** 3 - 4 * x - 1)),
     lambda t: (t ** 3 + 3 * t ** 2 + 4 * t - 2) / (2 * (t ** 3 + t ** 2 - 2 * t) * mpmath.sqrt(t ** 3 - 4 * t - 1)),
     "atan", [(-1.75, -1.0), (-0.9, -0.4), (2.2, 3.0), (3.2, 5)]),
    # u = x + 2/x takes it to (u + 1)/((u² − 8)·√(u² + 1)) du: places over x = ±√2 whose residues have both a
    # rational and a √2 coordinate.
    (lambda x: (x ** 2 + x + 2) / ((x ** 2 - 2) * q.sqrt(x ** 4 + 5 * x ** 2 + 4)),
     lambda t: (t ** 2 + t + 2) / ((t ** 2 - 2) * mpmath.sqrt(t ** 4 + 5 * t ** 2 + 4)), "log",
     [(-3, -1.5), (-1.3, -0.2), (0.2, 1.3), (1.5, 3)]),
    # (√2/2)·log((√2·y − 2x)/(√2·y + 2x)) on y² = x³ + 1: one √2 for the places over x = 1 (P = 2) and over
    # the roots of x² − x − 1 (y = ∓√2·θ, in Q(√5)·√2).
    (lambda x: (x ** 3 - 2) / ((x - 1) * (x ** 2 - x - 1) * q.sqrt(x ** 3 + 1)),
     lambda t: (t ** 3 - 2) / ((t - 1) * (t ** 2 - t - 1) * mpmath.sqrt(t ** 3 + 1)), "log",
     [(-0.9, -0.7), (-0.5, 0.9), (1.1, 1.5), (1.8, 4)]),
    # log((a + √P)/(a − √P))/2 with a² − P = (x + 1)·(x² − 2x − 2)·…: rational residues ±1/2 at places over
    # the roots of x² − 2x − 2, where √P(θ) = ±a(θ) lies in Q(√3).
    (lambda x: -(x ** 3 + 6 * x ** 2 - 4) / (2 * (x + 1) * (x ** 2 - 2 * x - 2) * q.sqrt(x ** 3 + 2)),
     lambda t: -(t ** 3 + 6 * t ** 2 - 4) / (2 * (t + 1) * (t ** 2 - 2 * t - 2) * mpmath.sqrt(t ** 3 + 2)), "log",
     [(-1.2, -1.05), (-0.6, 0.6), (3, 5)]),
    (lambda x: -x * (x ** 2 - 6 * x + 1) / (2 * (x - 1) * (x ** 2 + 3) * q.sqrt(x ** 3 - x + 1)),
     lambda t: -t * (t ** 2 - 6 * t + 1) / (2 * (t - 1) * (t ** 2 + 3) * mpmath.sqrt(t ** 3 - t + 1)), "log",
     [(-1.2, -0.2), (0.2, 0.8), (1.5, 4)]),
    (lambda x: -(4 * x ** 4 + 4 * x ** 3 - 2 * x - 3) / (2 * x * (x + 1) * (x ** 2 - x - 3) * q.sqrt(x ** 4 + x + 1)),
     lambda t: -(4 * t ** 4 + 4 * t ** 3 - 2 * t - 3) / (2 * t * (t + 1) * (t ** 2 - t - 3) * mpmath.sqrt(t ** 4 + t + 1)),
     "log", [(-3, -1.7), (-0.8, -0.2), (0.2, 1.5), (2.6, 4)]),
]
IDS = ["arctangent_over_i", "arctangent_over_rational_x", "root2_component", "rational_and_quadratic_places_share_root2", "cubic_x3p2", "cubic_x3mxp1", "quartic_x4pxp1"]


@pytest.mark.parametrize("make, numeric, head, intervals", PSEUDO_ELLIPTIC, ids=IDS)
def test_places_over_quadratic_irrationals_get_a_real_logarithmic_part(pool, x, make, numeric, head, intervals):
    r = q.integrate(make(x), x)
    step = next(s for s in r.steps if s["rule"] == "genus1_elliptic_log")
    text = str(r.value)
    assert head in text and "Elliptic" not in text and "I" not in text.replace("Integral", ""), text
    # An arctangent jumps by ±π where the denominator of its argument vanishes: the answer says so.
    assert ("atan" in text) == any(c.endswith("≠ 0") for c in step["side_conditions"]), step["side_conditions"]
    assert_antiderivative(r.value, x, numeric, interval_points(intervals), intervals)


# The residue divisor of 2/((1 + x²)·√(1 + x⁴)) is that of the arctangent case, but the integrand differs from
# it by 1/√(1 + x⁴), an elliptic integral of the first kind: no logarithm may be returned for it.
def test_a_torsion_divisor_next_to_a_first_kind_part_gets_no_logarithm(pool, x):
    try:
        r = q.integrate(2 / ((1 + x ** 2) * q.sqrt(1 + x ** 4)), x)
    except q.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)
        return
    assert "genus1_elliptic_log" not in [s["rule"] for s in r.steps]
    assert "Elliptic" in str(r.value), str(r.value)


def test_budget_stops_over_the_quadratic_field_are_budget_errors(pool, x):
    """At any step count the arctangent case gets the unbudgeted answer or the budget error, never a decline."""
    f = (1 - x ** 2) / ((1 + x ** 2) * q.sqrt(1 + x ** 4))
    assert_budget_stops_give_the_answer(f, x, range(1, 600, 7))


def test_an_arctangent_answer_does_not_jump_at_the_pole_of_its_argument(pool, x):
    """atan(y/(x + 1)) on y² = x³ − 4x − 1 is found as an arctangent whose argument has a pole near −0.36,
    where the integrand is finite: the answer leaves in a half-angle form without the jump of π/2."""
    make, numeric = PSEUDO_ELLIPTIC[1][:2]
    r = q.integrate(make(x), x)
    F = lambda t: float(q.evaluate(r.value, {x: q.ArbBall(t)}).value.mid)
    assert F(-0.3) - F(-0.4) == pytest.approx(float(mpmath.quad(numeric, [-0.4, -0.3])), rel=1e-9)
    root = mpmath.findroot(lambda t: t ** 3 - t ** 2 - 6 * t - 2, -0.36)
    assert -0.4 < root < -0.3
