"""∫ B·√P for cubic and quartic P through EllipticF, EllipticE and EllipticPi (mpmath's (φ, m) convention):
F(b) − F(a) against mpmath.quad at 30 digits on intervals where P > 0, the interval the answer states, and the
declines that leave the other routes their say."""
import re

import mpmath
import pytest

import quorvane as q
from risch_checks import assert_budget_stops_give_the_answer

mpmath.mp.dps = 30

MPMATH_NAMES = {"EllipticF": "ellipf", "EllipticE": "ellipe", "EllipticPi": "ellippi", "sqrt": "sqrt",
                "acos": "acos", "asin": "asin", "atan": "atan", "log": "log", "sin": "sin"}


def at_30_digits(e, t):
    """The value of a printed answer at t in mpmath, every integer read exactly."""
    text = re.sub(r"\b[A-Za-z]+\b", lambda m: "mp." + MPMATH_NAMES[m.group()] if m.group() in MPMATH_NAMES
                  else m.group(), str(e))
    text = re.sub(r"(?<![\w.])(\d+)(?![\w.])", r"mp.mpf(\1)", text).replace("^", "**")
    return eval(text, {"mp": mpmath, "x": mpmath.mpf(t)})


def stated_interval(conditions):
    """The interval that conditions "e > 0" with e linear in x state, ends as floats (None: unbounded)."""
    lo, hi = None, None
    for c in conditions:
        e, zero = c.rsplit(" > ", 1)
        assert zero == "0", c
        v0, v1 = at_30_digits(e, 0), at_30_digits(e, 1)
        end = float(-v0 / (v1 - v0))
        if v1 > v0:
            lo = end if lo is None else max(lo, end)
        else:
            hi = end if hi is None else min(hi, end)
    return lo, hi


# (name, integrand builder, the integrand for mpmath, rule, stated interval (None: unbounded), intervals to
# compare on)
CASES = [
    ("cubic_one_real_root", lambda x: 1 / q.sqrt(x ** 3 + 1), lambda t: 1 / mpmath.sqrt(t ** 3 + 1),
     "genus1_elliptic_firstkind_output", (-1, None), [(-0.9, 0.5), (0.2, 7)]),
    ("cubic_three_real_roots", lambda x: 1 / q.sqrt(x ** 3 - x), lambda t: 1 / mpmath.sqrt(t ** 3 - t),
     "genus1_elliptic_firstkind_output", (1, None), [(1.1, 3), (2, 9)]),
    ("quartic_four_real_roots", lambda x: 1 / q.sqrt((1 - x ** 2) * (1 - 4 * x ** 2)),
     lambda t: 1 / mpmath.sqrt((1 - t ** 2) * (1 - 4 * t ** 2)), "genus1_elliptic_higherkind_output",
     (-0.5, 0.5), [(-0.45, 0.3), (0, 0.49)]),
    ("second_kind_between_roots", lambda x: q.sqrt(1 - x ** 4), lambda t: mpmath.sqrt(1 - t ** 4),
     "genus1_elliptic_higherkind_output", (-1, 1), [(-0.95, 0.2), (0.1, 0.99)]),
    ("second_kind_outside_roots", lambda x: x ** 2 / q.sqrt(x ** 4 - 1), lambda t: t ** 2 / mpmath.sqrt(t ** 4 - 1),
     "genus1_elliptic_higherkind_output", (1, None), [(1.05, 2), (1.5, 6)]),
    ("third_kind", lambda x: 1 / ((x - 2) * q.sqrt(x ** 3 - x)), lambda t: 1 / ((t - 2) * mpmath.sqrt(t ** 3 - t)),
     "genus1_elliptic_higherkind_output", (1, None), [(2.5, 4), (3, 10)]),
    ("linear_weight", lambda x: x / q.sqrt(x ** 3 - x), lambda t: t / mpmath.sqrt(t ** 3 - t),
     "genus1_elliptic_higherkind_output", (1, None), [(1.2, 2.5)]),
    # Negative leading coefficient, P > 0 between its two real roots 0 and 2.
    ("quartic_two_real_roots_negative", lambda x: 1 / q.sqrt(-(x - 2) * x * (4 * x ** 2 - 4 * x + 5)),
     lambda t: 1 / mpmath.sqrt(-(t - 2) * t * (4 * t ** 2 - 4 * t + 5)), None, (0, 2), [(0.3, 1.7)]),
    ("quartic_four_real_roots_scaled",
     lambda x: 1 / q.sqrt((x - 3) * (x - 1) * (2 * x + 1) * (x + 2)),
     lambda t: 1 / mpmath.sqrt((t - 3) * (t - 1) * (2 * t + 1) * (t + 2)), None, (-0.5, 1), [(-0.4, 0.9)]),
    # Rational coefficients and surd roots ±1/√2, each confirmed before it enters the answer.
    ("cubic_surd_roots", lambda x: 1 / q.sqrt(x ** 3 - x / 2), lambda t: 1 / mpmath.sqrt(t ** 3 - t / 2),
     "genus1_elliptic_firstkind_output", (2 ** -0.5, None), [(0.8, 3)]),
    # Two conjugate pairs: the interval starts at the pole of the substitution's tangent.
    ("two_conjugate_pairs", lambda x: 1 / q.sqrt((x ** 2 + 1) * (x ** 2 + 4)),
     lambda t: 1 / mpmath.sqrt((t ** 2 + 1) * (t ** 2 + 4)), None, (0, None), [(0.1, 5)]),
    ("two_conjugate_pairs_unit", lambda x: 1 / q.sqrt(x ** 4 + 1), lambda t: 1 / mpmath.sqrt(t ** 4 + 1),
     "genus1_elliptic_firstkind_output", (-1, None), [(-0.5, 3)]),
    ("cubic_one_real_root_shifted", lambda x: 1 / q.sqrt((x - 1) * (x ** 2 + 1)),
     lambda t: 1 / mpmath.sqrt((t - 1) * (t ** 2 + 1)), None, (1, None), [(1.1, 4)]),
]


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_answers_agree_with_quadrature_at_30_digits(pool, x, case):
    _, build, integrand, rule, interval, pieces = case
    r = q.integrate(build(x), x)
    rules = [s["rule"] for s in r.steps]
    assert any(name.startswith("genus1_elliptic_") for name in rules), rules
    if rule:
        assert rule in rules
    stated = stated_interval(r.verification["side_conditions"])
    assert [e is None for e in stated] == [e is None for e in interval]
    assert [e for e in stated if e is not None] == pytest.approx([e for e in interval if e is not None], abs=1e-14)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    for a, b in pieces:
        exact = mpmath.quad(integrand, [a, b])
        got = at_30_digits(r.value, b) - at_30_digits(r.value, a)
        assert abs(got - exact) <= mpmath.mpf(10) ** -25 * (1 + abs(exact)), (str(r.value), a, b)


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_no_constant_read_from_a_double_stays_a_double(pool, x, case):
    # A coefficient the fit leaves unsnapped would enter as the exact value of a double, a fraction with
    # a denominator near 2^52; every constant of a right answer is small.
    r = q.integrate(case[1](x), x)
    assert max(len(n) for n in re.findall(r"\d+", str(r.value))) <= 4, str(r.value)


# Once the elliptic output declines, the square-root integrator may still prove the integral
# non-elementary (no residues, no algebraic part): that verdict is its own, not the elliptic output's.
SQRT_INTEGRATOR_PROOF = "certified-complete empty residue divisor"


@pytest.mark.parametrize("build", [
    # Degree 5: no elliptic integral.
    lambda x: 1 / q.sqrt(x ** 5 + 1),
    # Two conjugate pairs at fourth roots of −3/2: no constant of the substitution is recognised, and the
    # answer built on their doubles fails the 128-bit check.
    lambda x: 1 / q.sqrt(2 * x ** 4 + 3),
    # Roots that are no recognised constants (x³ + x + 1 has an irrational real root).
    lambda x: 1 / q.sqrt(x ** 3 + x + 1),
    # A repeated root lowers the genus.
    lambda x: 1 / q.sqrt(x ** 2 * (x + 1)),
], ids=["quintic", "irrational_pairs", "irrational_roots", "repeated_root"])
def test_the_elliptic_output_declines_and_never_claims_non_elementarity(pool, x, build):
    try:
        r = q.integrate(build(x), x)
    except q.IntegrationError as e:
        assert e.code == "E-INT-001" or SQRT_INTEGRATOR_PROOF in str(e), str(e)
    else:
        assert not any(s["rule"].startswith("genus1_elliptic_") for s in r.steps)


def test_a_rational_part_keeps_the_elliptic_routes_out(pool, x):
    f = 1 / (x + 3) + 1 / q.sqrt(x ** 3 - x)
    try:
        r = q.integrate(f, x)
    except q.IntegrationError as e:
        assert e.code == "E-INT-001" or SQRT_INTEGRATOR_PROOF in str(e), str(e)
    else:
        assert not any(s["rule"].startswith("genus1_elliptic_") for s in r.steps)


@pytest.mark.parametrize("steps", [1, 3, 8, 21, 55, 144, 377, 987, 2584])
def test_a_budget_stop_inside_the_elliptic_output_is_a_budget_error(pool, x, steps):
    f = x ** 2 / q.sqrt(x ** 4 - 1)
    assert_budget_stops_give_the_answer(f, x, [steps])
