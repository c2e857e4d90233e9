"""integrate_definite between numeric bounds near the integrand's poles. Every singular point is placed against the
bounds exactly, whether a bound is a rational, a float or an exact constant such as log 3: a pole a hair inside the
interval or on a bound is never a finite value, an integrable singularity there is answered, and a pole a hair
outside is answered with the value mpmath's quadrature gives."""
import fractions
import random

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

mpmath.mp.dps = 30
PI = mpmath.pi


def refused(f, x, lo, hi):
    with pytest.raises(q.IntegrationError) as info:
        q.integrate_definite(f, x, lo, hi)
    assert info.value.code == "E-INT-001", str(info.value)


# (integrand of x, lower, upper) in a pool p: the pole lies a hair inside, or exactly on a bound.
DIVERGENT = [
    ("sec_squared_1572", lambda p, x: (1 / q.cos(x) ** 2, p.integer(0), p.rational(1572, 1000))),
    ("sec_squared_355_226", lambda p, x: (1 / q.cos(x) ** 2, p.integer(0), p.rational(355, 226))),
    ("csc_squared_below_zero", lambda p, x: (1 / q.sin(x) ** 2, p.rational(-1, 1000), p.integer(1))),
    ("exp_shift_squared", lambda p, x: (1 / (q.exp(x) - 2) ** 2, p.integer(0), p.rational(6932, 10000))),
    ("one_minus_sin", lambda p, x: (1 / (1 - q.sin(x)), p.integer(0), p.rational(15709, 10000))),
    ("sec_fourth", lambda p, x: (1 / q.cos(x) ** 4, p.integer(0), p.rational(1572, 1000))),
    ("csc_squared_of_double", lambda p, x: (1 / q.sin(2 * x) ** 2, p.integer(1), p.rational(1572, 1000))),
    ("cos_minus_half_squared", lambda p, x: (1 / (q.cos(x) - p.rational(1, 2)) ** 2, p.integer(0),
                                             p.rational(10472, 10000))),
    ("sec_squared_gap_1e-14", lambda p, x: (1 / q.cos(x) ** 2, p.integer(0),
                                            p.rational(157079632679490, 10 ** 14))),
    # On an exact bound, where doubles see a large finite value (e^(log 3) − 3 ≈ 4·10⁻¹⁶).
    ("exp_minus_3_on_log_3", lambda p, x: (1 / (q.exp(x) - 3), p.integer(0), q.log(p.integer(3)))),
    ("exp_minus_5_on_log_5", lambda p, x: (1 / (q.exp(x) - 5), q.log(p.integer(5)), p.integer(3))),
    ("exp_2x_squared_on_half_log_3", lambda p, x: (1 / (q.exp(2 * x) - 3) ** 2, p.integer(0),
                                                   q.log(p.integer(3)) / 2)),
    ("sec_squared_on_half_pi", lambda p, x: (1 / q.cos(x) ** 2, p.integer(0), p.symbol("pi") / 2)),
    ("shifted_square_on_sqrt_2", lambda p, x: (1 / (x - p.integer(2) ** p.rational(1, 2)) ** 2,
                                               p.integer(2) ** p.rational(1, 2), p.integer(2))),
]




def past_rounded_bound(p, x, share):
    """(integrand, 0, b) for b = 10⁹(π − 355/113) + 267, whose double lies 3·10⁻⁷ below it, and an integrand
    (1 + eˣ)/(x + eˣ − K)² whose pole (not located in closed form) sits at share × that gap above the double."""
    with mpmath.workdps(50):
        exact = (mpmath.pi - mpmath.mpf(355) / 113) * 10 ** 9 + 267
        rounded = (float(mpmath.pi) - 355 / 113) * 1e9 + 267
        pole = rounded + (exact - rounded) * share
        k = fractions.Fraction(mpmath.nstr(pole + mpmath.exp(pole), 45))
    f = (1 + q.exp(x)) / (x + q.exp(x) - p.rational(k.numerator, k.denominator)) ** 2
    return f, p.integer(0), (p.symbol("pi") - p.rational(355, 113)) * 10 ** 9 + 267


DIVERGENT += [
    ("sinh_squared_on_a_half_line", lambda p, x: (1 / q.sinh(x - 1) ** 2, p.integer(0), p.pos_infinity())),
    ("exp_shift_on_a_half_line", lambda p, x: (q.exp(-x) / (q.exp(x) - 3) ** 2, p.integer(0), p.pos_infinity())),
    ("pole_between_a_bound_and_its_double", lambda p, x: past_rounded_bound(p, x, fractions.Fraction(1, 2))),
]


@pytest.mark.parametrize("name,build", DIVERGENT, ids=[c[0] for c in DIVERGENT])
def test_pole_inside_or_on_a_bound_is_refused(name, build):
    p = q.ExprPool()
    x = p.symbol("x")
    f, lo, hi = build(p, x)
    refused(f, x, lo, hi)


# Periodic families on a half line: (integrand of x, lower, the first pole past it, or None where every point of the
# family is removable and the value is the quadrature's).
HALF_LINE_FAMILIES = [
    ("sec_squared_damped", lambda p, x: q.exp(-x) / q.cos(x) ** 2, "1.5707963267948966"),
    ("removable_at_zero_pole_at_pi", lambda p, x: q.exp(-x) * (1 - q.cos(x)) / q.sin(x) ** 2, "3.141592653589793"),
    ("sine_of_double_over_sine", lambda p, x: q.exp(-x) * q.sin(2 * x) / q.sin(x), None),
    ("tangent_times_cosine", lambda p, x: q.exp(-x) * q.tan(x) * q.cos(x), None),
]


@pytest.mark.parametrize("name,build,pole", HALF_LINE_FAMILIES, ids=[c[0] for c in HALF_LINE_FAMILIES])
def test_family_on_a_half_line_is_claimed_divergent_only_at_a_pole(name, build, pole):
    p = q.ExprPool()
    x = p.symbol("x")
    f = build(p, x)
    if pole is not None:
        # A blow-up is claimed only at a point that is a pole.
        with pytest.raises(q.IntegrationError) as info:
            q.integrate_definite(f, x, p.integer(0), p.pos_infinity())
        assert info.value.code == "E-INT-001" and f"blows up at x ≈ {pole}" in str(info.value), str(info.value)
        return
    # Every point removable: the integral of the integrand with them cancelled.
    r = q.integrate_definite(f, x, p.integer(0), p.pos_infinity())
    with mpmath.workdps(30):
        ref = mpmath.quad(lambda u: to_mp(f, {"x": u}), [0, mpmath.inf])
        assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -12 * (1 + abs(ref)), (str(r.value), ref)


# (integrand of x, lower, upper) with every pole outside: the value is the quadrature's.
BEYOND = [
    ("shifted_square_past_pi", lambda p, x: (1 / (x - p.symbol("pi")) ** 2, p.integer(4), p.pos_infinity())),
    ("cubic_past_its_root", lambda p, x: (1 / (x ** 3 - 3), p.integer(2), p.pos_infinity())),
    ("sinh_squared_past_one", lambda p, x: (1 / q.sinh(x - 1) ** 2, p.integer(2), p.pos_infinity())),
    ("exp_shift_before_log_3", lambda p, x: (q.exp(x) / (q.exp(x) - 3) ** 2, -p.pos_infinity(), p.integer(0))),
    ("pole_past_a_bound_and_its_double", lambda p, x: past_rounded_bound(p, x, fractions.Fraction(3, 2))),
]


@pytest.mark.parametrize("name,build", BEYOND, ids=[c[0] for c in BEYOND])
def test_pole_outside_a_half_line_or_a_rounded_bound_is_answered(name, build):
    p = q.ExprPool()
    x = p.symbol("x")
    f, lo, hi = build(p, x)
    r = q.integrate_definite(f, x, lo, hi)
    with mpmath.workdps(30):
        ref = mpmath.quad(lambda u: to_mp(f, {"x": u}), [to_mp(e, {"∞": mpmath.inf}) for e in (lo, hi)])
        assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -12 * (1 + abs(ref)), (str(r.value), ref)


@pytest.mark.parametrize("pole", [fractions.Fraction(1, 10), fractions.Fraction(1, 3)], ids=str)
def test_float_bound_next_to_a_rational_pole_is_its_exact_binary_value(pole):
    # The float 0.1 lies 5.55·10⁻¹⁸ above 1/10, the float 1/3 1.85·10⁻¹⁷ below 1/3: the side of the float
    # that holds the pole is refused; the other is finite (about 10¹⁷) although doubles put the pole on the
    # bound.
    p = q.ExprPool()
    x = p.symbol("x")
    f = 1 / (x - p.rational(pole.numerator, pole.denominator)) ** 2
    near = p.float(float(pole))
    above = fractions.Fraction(float(pole)) > pole
    refused(f, x, *((p.integer(0), near) if above else (near, p.integer(1))))
    lo, hi = (near, p.integer(1)) if above else (p.integer(0), near)
    r = q.integrate_definite(f, x, lo, hi)
    with mpmath.workdps(40):
        c = mpmath.mpf(pole.numerator) / pole.denominator
        truth = 1 / (to_mp(lo, {}) - c) - 1 / (to_mp(hi, {}) - c)
        assert abs(to_mp(r.value, {}) - truth) <= mpmath.mpf(10) ** -20 * truth, str(r.value)


# (name, integrand of x, the pole as an exact constant of p, its value, whether ∫ diverges there, the other bound).
KINDS = [
    ("sec_squared", lambda p, x: 1 / q.cos(x) ** 2, lambda p: p.symbol("pi") / 2, PI / 2, True, 0),
    ("sec_fourth", lambda p, x: 1 / q.cos(x) ** 4, lambda p: p.symbol("pi") / 2, PI / 2, True, 0),
    ("tan_squared", lambda p, x: q.tan(x) ** 2, lambda p: p.symbol("pi") / 2, PI / 2, True, 0),
    ("csc_squared_of_double", lambda p, x: 1 / q.sin(2 * x) ** 2, lambda p: p.symbol("pi") / 2, PI / 2, True, 1),
    ("one_minus_sin", lambda p, x: 1 / (1 - q.sin(x)), lambda p: p.symbol("pi") / 2, PI / 2, True, 0),
    ("cos_minus_half_squared", lambda p, x: 1 / (q.cos(x) - p.rational(1, 2)) ** 2, lambda p: p.symbol("pi") / 3,
     PI / 3, True, 0),
    ("sin_minus_third_squared", lambda p, x: 1 / (q.sin(x) - p.rational(1, 3)) ** 2,
     lambda p: q.asin(p.rational(1, 3)), mpmath.asin(mpmath.mpf(1) / 3), True, 0),
    ("exp_shift_squared", lambda p, x: 1 / (q.exp(x) - 2) ** 2, lambda p: q.log(p.integer(2)), mpmath.log(2), True,
     0),
    ("exp_shift", lambda p, x: 1 / (q.exp(x) - 3), lambda p: q.log(p.integer(3)), mpmath.log(3), True, 0),
    ("exp_double_shift_squared", lambda p, x: 1 / (q.exp(2 * x) - 3) ** 2, lambda p: q.log(p.integer(3)) / 2,
     mpmath.log(3) / 2, True, 0),
    ("sinh_squared", lambda p, x: 1 / q.sinh(x - 1) ** 2, lambda p: p.integer(1), mpmath.mpf(1), True, 2),
    ("quartic_in_sqrt_2", lambda p, x: 1 / (x ** 2 - 2) ** 2, lambda p: p.integer(2) ** p.rational(1, 2),
     mpmath.sqrt(2), True, 0),
    ("minus_pi_squared", lambda p, x: 1 / (x - p.symbol("pi")) ** 2, lambda p: p.symbol("pi"), PI, True, 0),
    ("cubic", lambda p, x: 1 / (x ** 3 - 3) ** 2, lambda p: p.integer(3) ** p.rational(1, 3), mpmath.cbrt(3), True,
     1),
    ("rational_pole", lambda p, x: 1 / (3 * x - 1) ** 2, lambda p: p.rational(1, 3), mpmath.mpf(1) / 3, True, 1),
    # Integrable on both sides: a value inside the interval and on a bound alike.
    ("inverse_cube_root", lambda p, x: 1 / p.func("cbrt", [3 * x - 1]), lambda p: p.rational(1, 3),
     mpmath.mpf(1) / 3, False, 1),
]
GAPS = [fractions.Fraction(1, 10 ** k) for k in (2, 6, 12)]


def reference(f, lo, hi, pole):
    """∫ f over [lo, hi] by quadrature, its nodes crowded towards the pole on a bound's side of it."""
    s, (lo, hi) = (1 if lo <= hi else -1), sorted([lo, hi])
    points = [lo, hi]
    if lo < pole < hi:
        points = [lo, pole, hi]
    elif abs(pole - hi) < abs(pole - lo):
        points = [lo] + [hi - (hi - lo) * mpmath.mpf(10) ** -k for k in range(1, 16)] + [hi]
    else:
        points = [lo] + [lo + (hi - lo) * mpmath.mpf(10) ** -k for k in range(15, 0, -1)] + [hi]
    with mpmath.workdps(50):
        return s * mpmath.quad(lambda u: to_mp(f, {"x": u}), points)


def near_bound(p, pole_expr, pole, gap, side, kind):
    """A bound at pole + side·gap (side 0: on the pole), written as a rational, a float or an exact constant."""
    target = pole + side * mpmath.mpf(gap.numerator) / gap.denominator
    if kind == "rational":
        # Rounded away from the pole, so the bound keeps its side of it.
        scaled = target * 10 ** 16
        n = int(mpmath.ceil(scaled) if side > 0 else mpmath.floor(scaled))
        return p.rational(n, 10 ** 16)
    if kind == "float":
        return p.float(float(target))
    return pole_expr + side * p.rational(gap.numerator, gap.denominator) if side else pole_expr


def test_random_numeric_bounds_near_poles_against_quadrature():
    with mpmath.workdps(30):  # the precision the poles above were computed in; other modules change the global one
        numeric_bounds_near_poles_against_quadrature()


def numeric_bounds_near_poles_against_quadrature():
    rng = random.Random(79)
    p = q.ExprPool()
    x = p.symbol("x")
    cases = answered = divergent = 0
    # Each kind once with a bound exactly on its pole, and three times a random gap away on a random side.
    draws = [(kind, 0, fractions.Fraction(0), "exact") for kind in KINDS]
    draws += [(kind, rng.choice([-1, 1]), rng.choice(GAPS), rng.choice(["rational", "float", "exact"]))
              for kind in KINDS for _ in range(3)]
    for (name, build, pole_of, pole, diverges, other), side, gap, kind in draws:
        f = build(p, x)
        bound = near_bound(p, pole_of(p), pole, gap, side, kind)
        lo, hi = (p.integer(other), bound) if rng.random() < 0.5 else (bound, p.integer(other))
        lv, hv = to_mp(lo, {}), to_mp(hi, {})
        reaches_pole = min(lv, hv) <= pole <= max(lv, hv)
        cases += 1
        try:
            r = q.integrate_definite(f, x, lo, hi)
        except q.IntegrationError as e:
            assert e.code == "E-INT-001", (name, str(e))
            divergent += reaches_pole and diverges
            continue
        assert not (reaches_pole and diverges), (name, str(lo), str(hi), str(r.value))
        # A value next to a pole cancels digits (1 − sin b with b 10⁻¹² short of π/2): read it at more.
        with mpmath.workdps(80):
            mine = to_mp(r.value, {})
        ref = reference(f, lv, hv, pole)
        assert abs(mine - ref) <= mpmath.mpf(10) ** -10 * (1 + abs(ref)), (name, str(lo), str(hi), mine, ref)
        answered += 1
    assert cases == 4 * len(KINDS) and answered >= 20 and divergent >= 30, (cases, answered, divergent)


# Cuts and bounds ordered by the sign decider, never by doubles. r₋ and r₊ lie 4.2·10⁻²⁷ below and 5.8·10⁻²⁷ above
# √2, so x − r₋ turns sign inside [0, √2]; 1/3 and 1/3 + 10⁻²⁰ are two cuts with one double; sin 10³⁰ = −0.09 has
# the double +0.009, so [0, sin 10³⁰] is approached from below 0. (integrand of x, lower, upper, the value in
# mpmath at 90 digits.)
R_BELOW, R_ABOVE = (fractions.Fraction(n, 10**26) for n in (141421356237309504880168872, 141421356237309504880168873))


def _exact(p, r):
    return p.rational(r.numerator, r.denominator)


def _mp(r):
    return mpmath.mpf(r.numerator) / r.denominator


def _G(t):  # an antiderivative of 2 − x²
    return 2 * t - t**3 / 3


def _two_close_roots_poly(p, x):
    a, b = p.rational(1, 3), p.rational(10**20 + 3, 3 * 10**20)
    return q.simplify_expanded((x - a) * (x - b)).value


def _two_close_roots():
    a, b = mpmath.mpf(1) / 3, mpmath.mpf(1) / 3 + mpmath.mpf(10) ** -20
    F = lambda t: t**3 / 3 - (a + b) * t**2 / 2 + a * b * t  # noqa: E731
    zero, one = mpmath.mpf(0), mpmath.mpf(1)
    return (F(a) - F(zero)) - (F(b) - F(a)) + (F(one) - F(b))


def _log_power_near_zero(h, k):
    """∫₀ʰ log(t)^k dt for k = 1, 2."""
    L = mpmath.log(h)
    return h * (L - 1) if k == 1 else h * (L**2 - 2 * L + 2)


NEAR_CUTS = [
    ("abs_turning_below_sqrt2", lambda p, x: (q.abs(x - _exact(p, R_BELOW)), p.integer(0), q.sqrt(p.integer(2))),
     lambda: _mp(R_BELOW) ** 2 / 2 + (mpmath.sqrt(2) - _mp(R_BELOW)) ** 2 / 2),
    ("sign_turning_below_sqrt2", lambda p, x: (q.sign(x - _exact(p, R_BELOW)), p.integer(0), q.sqrt(p.integer(2))),
     lambda: mpmath.sqrt(2) - 2 * _mp(R_BELOW)),
    ("heaviside_turning_below_sqrt2",
     lambda p, x: (q.heaviside(x - _exact(p, R_BELOW)), q.sqrt(p.integer(2)), p.integer(0)),
     lambda: _mp(R_BELOW) - mpmath.sqrt(2)),
    ("abs_of_square_from_below_sqrt2", lambda p, x: (q.abs(x**2 - 2), _exact(p, R_BELOW), p.integer(2)),
     lambda: 2 * _G(mpmath.sqrt(2)) - _G(_mp(R_BELOW)) - _G(mpmath.mpf(2))),
    ("abs_with_roots_1e-20_apart", lambda p, x: (q.abs(_two_close_roots_poly(p, x)), p.integer(0), p.integer(1)),
     _two_close_roots),
    # The float 0.1 is 5.55·10⁻¹⁸ above 1/10: x − 1/10 turns sign inside [0, 0.1].
    ("abs_turning_under_a_float_bound", lambda p, x: (q.abs(x - p.rational(1, 10)), p.integer(0), p.float(0.1)),
     lambda: (mpmath.mpf(1) / 10) ** 2 / 2 + (_mp(fractions.Fraction(0.1)) - mpmath.mpf(1) / 10) ** 2 / 2),
    # A singular endpoint's limit taken from inside, the side decided exactly.
    ("log_on_sqrt2_to_just_above", lambda p, x: (q.log(x - q.sqrt(p.integer(2))), q.sqrt(p.integer(2)),
                                                 _exact(p, R_ABOVE)),
     lambda: _log_power_near_zero(_mp(R_ABOVE) - mpmath.sqrt(2), 1)),
    ("log_squared_on_sqrt2_to_just_above", lambda p, x: (q.log(x - q.sqrt(p.integer(2))) ** 2, q.sqrt(p.integer(2)),
                                                         _exact(p, R_ABOVE)),
     lambda: _log_power_near_zero(_mp(R_ABOVE) - mpmath.sqrt(2), 2)),
    ("log_of_minus_x_on_0_to_sin_1e30", lambda p, x: (q.log(-x), p.integer(0), q.sin(p.integer(10**30))),
     lambda: -_log_power_near_zero(-mpmath.sin(mpmath.mpf(10) ** 30), 1)),
]


@pytest.mark.parametrize("name,build,value", NEAR_CUTS, ids=[c[0] for c in NEAR_CUTS])
def test_cuts_and_bounds_a_hair_apart_are_ordered_exactly(name, build, value):
    p = q.ExprPool()
    x = p.symbol("x")
    f, lo, hi = build(p, x)
    r = q.integrate_definite(f, x, lo, hi)
    with mpmath.workdps(90):
        want = value()
        assert abs(to_mp(r.value, {}) - want) <= mpmath.mpf(10) ** -80 * (1 + abs(want)), (str(r.value), want)


def _no_double_bounds(p):
    """Exact bounds whose doubles say nothing: 2 − 1/(e¹⁰⁰⁰ + 1) written as a quotient of huge exponentials
    (inf/inf), the same with 3^(2^60), and an exact zero z whose double is NaN (log(w²) − 2·log(−w), w < 0)."""
    big = q.exp(p.integer(1000))
    huge = p.integer(3) ** (p.integer(2) ** 60)
    w = q.sqrt(p.integer(2)) - p.rational(14142135623730950488016887242097, 10 ** 31)
    return 1 + big / (big + 1), 1 + huge / (huge + 1), q.log(w ** 2) - 2 * q.log(-w)


# (integrand of x, lower, upper) given the two near-2 bounds b, c and the zero z: a pole lies inside every interval.
NO_DOUBLE_DIVERGENT = [
    ("tan_to_exp_quotient", lambda p, x, b, c, z: (q.tan(x), 0, b)),
    ("csc_to_exp_quotient", lambda p, x, b, c, z: (1 / q.sin(x), -1, b)),
    ("reciprocal_log_to_exp_quotient", lambda p, x, b, c, z: (1 / q.log(x), p.rational(1, 2), b)),
    ("tan_to_power_quotient", lambda p, x, b, c, z: (q.tan(x), 0, c)),
    ("reciprocal_log_to_power_quotient", lambda p, x, b, c, z: (1 / q.log(x), p.rational(1, 2), c)),
    ("tan_to_two_plus_zero", lambda p, x, b, c, z: (q.tan(x), 0, 2 + z)),
    ("tan_from_zero", lambda p, x, b, c, z: (q.tan(x), z, 2)),
    ("csc_from_zero_minus_one", lambda p, x, b, c, z: (1 / q.sin(x), z - 1, 1)),
    ("cot_from_zero_minus_one", lambda p, x, b, c, z: (q.cos(x) / q.sin(x), z - 1, 1)),
    ("exp_minus_one_from_zero_minus_one", lambda p, x, b, c, z: (1 / (q.exp(x) - 1), z - 1, 1)),
    ("sec_squared_past_half_pi", lambda p, x, b, c, z: (1 / q.cos(x) ** 2, 1, p.symbol("pi") / 2 + z + p.rational(1, 10 ** 40))),
    ("tan_past_half_pi", lambda p, x, b, c, z: (q.tan(x), 1, p.symbol("pi") / 2 + z + p.rational(1, 10 ** 40))),
]


@pytest.mark.parametrize("name,build", NO_DOUBLE_DIVERGENT, ids=[c[0] for c in NO_DOUBLE_DIVERGENT])
def test_bounds_without_a_double_are_placed_exactly(name, build):
    p = q.ExprPool()
    x = p.symbol("x")
    f, lo, hi = build(p, x, *_no_double_bounds(p))
    lo, hi = (p.integer(e) if isinstance(e, int) else e for e in (lo, hi))
    with pytest.raises(q.IntegrationError) as info:
        q.integrate_definite(f, x, lo, hi)
    assert info.value.code == "E-INT-001"
    assert "pole" in str(info.value), str(info.value)


def test_bounds_without_a_double_still_answer_smooth_integrands():
    p = q.ExprPool()
    x = p.symbol("x")
    b, _, z = _no_double_bounds(p)
    two_minus = 2 - 1 / (mpmath.exp(1000) + 1)
    for f, lo, hi, ref in [(q.cos(x), p.integer(0), b, mpmath.sin(two_minus)), (x, z, p.integer(1), mpmath.mpf(1) / 2)]:
        r = q.integrate_definite(f, x, lo, hi)
        with mpmath.workdps(100):  # w cancels 31 digits
            assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -25, str(r.value)
