"""integrate_definite places the integrand's singular points against the bounds exactly, numeric and parametric
bounds alike: a pole a hair inside the interval is refused, one a hair outside is not, and an answer with parameters
holds under conditions that keep every singular point out. Values are compared with mpmath quadrature at parameter
values on both sides of each pole."""
import fractions

import mpmath
import pytest

import quorvane as q
from mp_value import conditions_hold as holds, to_mp

mpmath.mp.dps = 30
PI = mpmath.pi


def conditions_of(r, var):
    return [c for s in r.steps for c in s["side_conditions"] if var not in c]


def quad(f, var, lo, hi, values, breaks=()):
    with mpmath.workdps(40):
        ends = sorted([to_mp(lo, values), to_mp(hi, values)])
        points = [ends[0], *(c for c in breaks if ends[0] < c < ends[1]), ends[1]]
        value = mpmath.quad(lambda u: to_mp(f, {var: u, **values}), points, maxdegree=10)
        return value if to_mp(lo, values) <= to_mp(hi, values) else -value


def family_between(lo, hi, shift, step=PI):
    """Whether a point shift + k·step lies in [lo, hi]."""
    lo, hi = sorted([lo, hi])
    return mpmath.floor((hi - shift) / step) >= mpmath.ceil((lo - shift) / step)


def checked_samples(r, f, var, lo, hi, samples, poles_between, tol=mpmath.mpf(10) ** -12, breaks=()):
    """At every sample where r's conditions hold no pole lies between the bounds and the value is the quadrature's;
    at a sample with a pole between the bounds the conditions fail. Returns how many samples were compared."""
    conditions, checked = conditions_of(r, var), 0
    for values in samples:
        ends = [to_mp(lo, values), to_mp(hi, values)]
        if not holds(conditions, values):
            continue
        assert not poles_between(*ends, values), (str(f), str(lo), str(hi), conditions, values, str(r.value))
        mine, ref = to_mp(r.value, values), quad(f, var, lo, hi, values, breaks)
        assert abs(mpmath.im(mine)) <= tol * (1 + abs(ref)), (str(f), str(r.value), values)
        assert abs(mine - ref) <= tol * (1 + abs(ref)), (str(f), str(r.value), values, mine, ref)
        checked += 1
    return checked


def refused(f, var, lo, hi):
    with pytest.raises(q.IntegrationError) as info:
        q.integrate_definite(f, var, lo, hi)
    assert info.value.code == "E-INT-001"
    return str(info.value)


def just_past(value, digits, above):
    """A rational within 10^-digits of value, above or below it."""
    scaled = value * mpmath.mpf(10) ** digits
    n = int(mpmath.ceil(scaled)) if above else int(mpmath.floor(scaled))
    return fractions.Fraction(n, 10 ** digits)


# (name, integrand of x, the pole its bound comes near, the other bound, integrand in mpmath for the reference)
NEAR_POLE = [
    ("sec_squared", lambda x: 1 / q.cos(x) ** 2, PI / 2, 0),
    ("sec_fourth", lambda x: 1 / q.cos(x) ** 4, PI / 2, 0),
    ("csc_squared_of_double", lambda x: 1 / q.sin(2 * x) ** 2, PI / 2, 1),
    ("exp_shift_squared", lambda x: 1 / (q.exp(x) - 2) ** 2, mpmath.log(2), 0),
    ("one_minus_sin", lambda x: 1 / (1 - q.sin(x)), PI / 2, 0),
    ("cos_minus_half_squared", lambda x: 1 / (q.cos(x) - fractions.Fraction(1, 2)) ** 2, PI / 3, 0),
]


def bound(p, fr):
    return p.rational(fr.numerator, fr.denominator)


@pytest.mark.parametrize("digits", [3, 6, 10, 14])
@pytest.mark.parametrize("name,build,pole,other", NEAR_POLE, ids=[c[0] for c in NEAR_POLE])
def test_pole_a_hair_inside_numeric_bounds_is_refused_and_one_outside_answered(name, build, pole, other, digits):
    p = q.ExprPool()
    x = p.symbol("x")
    f = build(x)
    text = refused(f, x, p.integer(other), bound(p, just_past(pole, digits, above=True)))
    assert "pole" in text, text
    # Just below the pole the integral is finite and large: the answer is the quadrature's.
    if digits <= 6:
        below = just_past(pole, digits, above=False)
        r = q.integrate_definite(f, x, p.integer(other), bound(p, below))
        ref = quad(f, "x", p.integer(other), bound(p, below), {})
        assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -12 * abs(ref), (name, str(r.value), ref)


def test_pole_below_the_lower_bound_by_a_hair_is_refused():
    p = q.ExprPool()
    x = p.symbol("x")
    refused(1 / q.sin(x) ** 2, x, p.rational(-1, 1000), p.integer(1))
    refused(1 / q.sin(x) ** 2, x, p.rational(-1, 10 ** 14), p.integer(1))


@pytest.mark.parametrize("with_pi", [False, True], ids=["rational", "irrational"])
def test_a_large_bounded_integrand_is_no_blow_up(with_pi):
    # 1/(x² + c) with c = 10⁻²⁰ (or π·10⁻²⁰) is at most 1/c and has no real pole.
    p = q.ExprPool()
    x = p.symbol("x")
    c = p.rational(1, 10 ** 20) * (p.symbol("pi") if with_pi else 1)
    r = q.integrate_definite(1 / (x ** 2 + c), x, p.integer(-1), p.integer(1))
    cv = to_mp(c, {})
    truth = 2 / mpmath.sqrt(cv) * mpmath.atan(1 / mpmath.sqrt(cv))
    assert abs(to_mp(r.value, {}) - truth) <= mpmath.mpf(10) ** -20 * truth, str(r.value)


A_VALUES = [mpmath.mpf(v) for v in ("0.1", "0.19", "0.2", "0.5", "1", "2.5", "3", "6", "15.6", "15.8", "20", "40")]


def poles_of_scaled(shift):
    """Poles of T(a·x) at a·x = shift + kπ."""
    return lambda lo, hi, values: family_between(values["a"] * lo, values["a"] * hi, shift)


# Parameters in the integrand, numeric bounds: (name, integrand of (x, a), lower, upper, poles_between, answered).
SCALED = [
    ("tan_squared_scaled", lambda x, a: q.tan(a * x) ** 2, (0, 1), (1, 10), poles_of_scaled(PI / 2), True),
    ("csc_squared_scaled", lambda x, a: 1 / q.sin(a * x) ** 2, (1, 1), (7, 5), poles_of_scaled(0), True),
    ("sec_squared_scaled", lambda x, a: 1 / q.cos(a * x) ** 2, (1, 1), (6, 5), poles_of_scaled(PI / 2), True),
    ("tan_scaled", lambda x, a: q.tan(a * x), (1, 1), (6, 5), poles_of_scaled(PI / 2), True),
    # Its condition a < π/16 holds at none of the usual instances: it is confirmed at a smaller one.
    ("tan_steep", lambda x, a: q.tan(8 * a * x), (0, 1), (1, 1), poles_of_scaled(PI / 2), True),
    # The argument's value at 0 is a number inside the range it sweeps.
    ("cot_through_0", lambda x, a: q.cos(a * x - 1) / q.sin(a * x - 1), (-1, 1), (1, 2), poles_of_scaled(1), True),
    ("tan_through_its_root", lambda x, a: q.tan(a * x - a), (0, 1), (3, 1), lambda lo, hi, v: family_between(
        v["a"] * (lo - 1), v["a"] * (hi - 1), PI / 2), True),
    ("tan_shifted_by_a", lambda x, a: q.tan(x + a), (0, 1), (1, 2), lambda lo, hi, v: family_between(
        lo + v["a"], hi + v["a"], PI / 2), True),
]


@pytest.mark.parametrize("name,build,lo,hi,poles_between,answered", SCALED, ids=[c[0] for c in SCALED])
def test_parameter_in_the_argument_with_numeric_bounds(name, build, lo, hi, poles_between, answered):
    p = q.ExprPool()
    x, a = p.symbol("x"), p.symbol("a", q.Domain.Positive)
    f, lo, hi = build(x, a), p.rational(*lo), p.rational(*hi)
    try:
        r = q.integrate_definite(f, x, lo, hi)
    except q.IntegrationError as e:
        assert e.code == "E-INT-001" and not answered, (name, str(e))
        return
    assert conditions_of(r, "x"), (name, str(r.value))
    assert checked_samples(r, f, "x", lo, hi, [{"a": v} for v in A_VALUES], poles_between) >= 2


# A family moved through both bounds by the parameter: (name, integrand, lower(a), upper(a), shift of the family).
BOTH_BOUNDS = [
    ("csc_squared_unit", lambda x: 1 / q.sin(x) ** 2, lambda p, a: a, lambda p, a: a + 1, 0),
    ("sec_squared_half", lambda x: 1 / q.cos(x) ** 2, lambda p, a: a + p.rational(1, 2), lambda p, a: a + 1, PI / 2),
    ("cot_unit", lambda x: q.cos(x) / q.sin(x), lambda p, a: a, lambda p, a: a + 1, 0),
    ("csc_unit", lambda x: 1 / q.sin(x), lambda p, a: a, lambda p, a: a + 1, 0),
    ("csc_half", lambda x: 1 / q.sin(x), lambda p, a: a, lambda p, a: a + p.rational(1, 2), 0),
    ("sec_longer_than_a_period", lambda x: 1 / q.cos(x), lambda p, a: a, lambda p, a: a + 4, PI / 2),
]
BOTH_VALUES = [mpmath.mpf(v) for v in ("0.375", "0.5", "1", "1.2", "2.5", "3", "3.05", "4", "6", "7")]


@pytest.mark.parametrize("name,build,lower,upper,shift", BOTH_BOUNDS, ids=[c[0] for c in BOTH_BOUNDS])
def test_family_moved_through_both_bounds(name, build, lower, upper, shift):
    p = q.ExprPool()
    x, a = p.symbol("x"), p.symbol("a", q.Domain.Positive)
    f, lo, hi = build(x), lower(p, a), upper(p, a)
    if name == "sec_longer_than_a_period":
        refused(f, x, lo, hi)
        return
    r = q.integrate_definite(f, x, lo, hi)
    assert conditions_of(r, "x"), (name, str(r.value))
    poles = lambda l, h, v: family_between(l, h, shift)  # noqa: E731
    assert checked_samples(r, f, "x", lo, hi, [{"a": v} for v in BOTH_VALUES], poles) >= 4


def unlocated_cases(p, t, a, b):
    return [
        # (integrand, lower, upper, poles_between(lo, hi, values))
        (1 / (q.exp(t) - a - 100), p.integer(0), b,
         lambda lo, hi, v: lo <= mpmath.log(v["a"] + 100) <= hi),
        (2 * t / q.cos(t ** 2) ** 2, p.integer(0), b / 10,
         lambda lo, hi, v: family_between(lo ** 2, hi ** 2, PI / 2)),
        ((1 + q.exp(t)) / (t + q.exp(t)) ** 2, -b / 10, p.integer(0),
         lambda lo, hi, v: lo <= -mpmath.lambertw(1).real <= hi),
    ]


@pytest.mark.parametrize("which", range(3))
def test_singular_points_not_placed_are_no_sampled_guess(which):
    p = q.ExprPool()
    t, a, b = p.symbol("t"), p.symbol("a", q.Domain.Positive), p.symbol("b", q.Domain.Positive)
    f, lo, hi, poles = unlocated_cases(p, t, a, b)[which]
    samples = [{"a": va, "b": vb} for va in (mpmath.mpf(1), mpmath.mpf("0.375"), mpmath.mpf(7))
               for vb in (mpmath.mpf(v) for v in ("0.5", "3", "5", "7", "13"))]
    try:
        r = q.integrate_definite(f, t, lo, hi)
    except q.IntegrationError as e:
        assert e.code == "E-INT-001"
        return
    assert checked_samples(r, f, "t", lo, hi, samples, poles) >= 1


@pytest.mark.parametrize("domain", [q.Domain.Positive, q.Domain.NonNegative, q.Domain.NonZero, q.Domain.Real])
def test_variable_ranges_over_the_interval_whatever_its_domain(domain):
    p = q.ExprPool()
    xp, a, b = p.symbol("xp", domain), p.symbol("a", q.Domain.Positive), p.symbol("b", q.Domain.Positive)
    f, lo, hi = 3 * xp ** 2 / (xp ** 3 + a) ** 2, -b, p.integer(0)
    r = q.integrate_definite(f, xp, lo, hi)
    # The pole −∛a is kept out by a condition: it holds at b = 1/2 and 0.999999, not at b = 1.000001 or 2.
    samples = [{"a": mpmath.mpf(1), "b": mpmath.mpf(v)} for v in ("0.5", "0.999999", "1.000001", "2")]
    assert checked_samples(r, f, "xp", lo, hi, samples, lambda l, h, v: l <= -mpmath.cbrt(v["a"]) <= h) == 2
    # Between numeric bounds the declared domain hides no pole either.
    x = p.symbol("x", domain)
    assert "pole" in refused(1 / (x + 1) ** 2, x, p.integer(-2), p.integer(0))


# Poles at the zeros of a binomial with a parameter: (integrand of (x, a, b), lower, upper, poles_between).
BINOMIALS = [
    ("even_power_minus", lambda x, a, b: (4 * x ** 3 / (x ** 4 - a) ** 2, 0, b),
     lambda lo, hi, v: lo <= v["a"] ** mpmath.mpf(0.25) <= hi),
    ("scaled_odd_power", lambda x, a, b: (5 * x ** 4 / (2 * x ** 5 + a) ** 2, -b, 1),
     lambda lo, hi, v: lo <= -mpmath.root(v["a"] / 2, 5) <= hi),
    ("even_power_plus", lambda x, a, b: (4 * x ** 3 / (x ** 4 + a) ** 2, -b, b), lambda lo, hi, v: False),
]


@pytest.mark.parametrize("name,build,poles_between", BINOMIALS, ids=[c[0] for c in BINOMIALS])
def test_binomial_poles_with_a_parameter_are_placed(name, build, poles_between):
    p = q.ExprPool()
    x, a, b = p.symbol("x"), p.symbol("a", q.Domain.Positive), p.symbol("b", q.Domain.Positive)
    f, lo, hi = build(x, a, b)
    lo, hi = (e if not isinstance(e, int) else p.integer(e) for e in (lo, hi))
    r = q.integrate_definite(f, x, lo, hi)
    samples = [{"a": mpmath.mpf(va), "b": mpmath.mpf(vb)} for va in ("0.3", "2", "5") for vb in ("0.2", "0.9", "1.3")]
    assert checked_samples(r, f, "x", lo, hi, samples, poles_between) >= 3


# A parameter in the integrand and an infinite bound: (integrand of (x, s), lower, upper, poles_between) with s
# real; None for an integral that diverges at every value.
TO_INFINITY = [
    ("shifted_square_from_1", lambda x, s: 1 / (x - s) ** 2, 1, "oo", lambda lo, hi, v: lo <= v["s"]),
    ("shifted_square_from_0", lambda x, s: 1 / (x + s) ** 2, 0, "oo", lambda lo, hi, v: lo <= -v["s"]),
    ("shifted_square_to_0", lambda x, s: 1 / (x - s) ** 2, "-oo", 0, lambda lo, hi, v: v["s"] <= hi),
    ("shifted_square_whole_line", lambda x, s: 1 / (x - s) ** 2, "-oo", "oo", None),
    ("difference_of_squares_whole_line", lambda x, s: 1 / (x ** 2 - s ** 2), "-oo", "oo", None),
    ("damped_shifted_square", lambda x, s: q.exp(-x) / (x - s ** 2) ** 2, 0, "oo", None),
    # Quadratics that factor with the parameter: poles 0 and −s, and ±s.
    ("factored_quadratic_from_1", lambda x, s: 1 / (x ** 2 + s * x), 1, "oo", lambda lo, hi, v: lo <= -v["s"]),
    ("difference_of_squares_from_2", lambda x, s: 1 / (x ** 2 - s ** 2), 2, "oo", lambda lo, hi, v: lo <= abs(v["s"])),
]


@pytest.mark.parametrize("name,build,lo,hi,poles_between", TO_INFINITY, ids=[c[0] for c in TO_INFINITY])
def test_parameter_in_the_integrand_up_to_an_infinite_bound(name, build, lo, hi, poles_between):
    p = q.ExprPool()
    x, s = p.symbol("x"), p.symbol("s")
    ends = {"oo": (p.pos_infinity(), mpmath.inf), "-oo": (-p.pos_infinity(), -mpmath.inf)}
    (lo, lo_mp), (hi, hi_mp) = (ends[e] if e in ends else (p.integer(e), mpmath.mpf(e)) for e in (lo, hi))
    f = build(x, s)
    if poles_between is None:
        refused(f, x, lo, hi)
        return
    r = q.integrate_definite(f, x, lo, hi)
    checked = 0
    for v in ("-2.5", "-0.000001", "0.000001", "0.7", "0.999999", "1.000001", "3"):
        values = {"s": mpmath.mpf(v)}
        if not holds(conditions_of(r, "x"), values):
            continue
        assert not poles_between(lo_mp, hi_mp, values), (name, conditions_of(r, "x"), v)
        with mpmath.workdps(40):
            ref = mpmath.quad(lambda u: to_mp(f, {"x": u, **values}), [lo_mp, hi_mp])
        assert abs(to_mp(r.value, values) - ref) <= mpmath.mpf(10) ** -12 * (1 + abs(ref)), (name, v, str(r.value))
        checked += 1
    assert checked >= 2, (name, conditions_of(r, "x"))


@pytest.mark.parametrize("shift,lo,hi", [(3, -1, 0), (-1, -1, "pi - 3")])
def test_a_pole_kept_out_by_a_constant_and_the_domains_needs_no_condition(shift, lo, hi):
    # The pole a + π − 3 (a + 1) lies past the bound 0 (π − 3) for every a > 0: π − 3 > 0 by balls, a > 0 by its
    # domain, so the sum's sign is decided and no condition is stated.
    p = q.ExprPool()
    x, a, pi = p.symbol("x"), p.symbol("a", q.Domain.Positive), p.symbol("pi")
    pole = a + pi - 3 if shift == 3 else a + 1
    f = 1 / (x - pole) ** 2
    lo, hi = p.integer(lo), (pi - 3 if hi == "pi - 3" else p.integer(hi))
    r = q.integrate_definite(f, x, lo, hi)
    assert conditions_of(r, "x") == [], conditions_of(r, "x")
    samples = [{"a": mpmath.mpf(v)} for v in ("0.01", "1", "30")]
    assert checked_samples(r, f, "x", lo, hi, samples, lambda l, h, v: False) == 3


def test_family_index_next_to_a_float_bound_is_exact():
    # The double nearest π/2 lies below it: the pole −π/2 is the one −b may pass. The integral up to 6·10⁻¹⁷
    # below a pole is past what a quadrature enclosure confirms, so a refusal is allowed; an answer must keep
    # −π/2 out.
    p = q.ExprPool()
    t, b = p.symbol("t"), p.symbol("b", q.Domain.Positive)
    f, lo, hi = 1 / q.cos(t) ** 2, -b, p.float(1.5707963267948966)
    try:
        r = q.integrate_definite(f, t, lo, hi)
    except q.IntegrationError as e:
        assert e.code == "E-INT-001" and "pi * 1/2" in str(e), str(e)
        return
    conditions = conditions_of(r, "t")
    assert not holds(conditions, {"b": mpmath.mpf("1.6")}), conditions
    assert holds(conditions, {"b": mpmath.mpf("1.5")}), conditions


# A removable singular point inside numeric bounds stays no obstacle when the integrand holds parameters.
REMOVABLE = [
    ("sinc_scaled", lambda x, a: q.sin(a * x) / x),
    ("exp_difference_quotient", lambda x, a: (q.exp(a * x) - 1) / x),
    ("one_minus_cos_scaled", lambda x, a: (1 - q.cos(a * x)) / x ** 2),
]


@pytest.mark.parametrize("name,build", REMOVABLE, ids=[c[0] for c in REMOVABLE])
def test_removable_point_with_parameters_between_numeric_bounds(name, build):
    p = q.ExprPool()
    x, a = p.symbol("x"), p.symbol("a", q.Domain.Positive)
    f, lo, hi = build(x, a), p.integer(-1), p.integer(1)
    r = q.integrate_definite(f, x, lo, hi)
    samples = [{"a": mpmath.mpf(v)} for v in ("0.5", "2", "7")]
    # The quadrature is split at 0, where the integrand's own formula has no value.
    assert checked_samples(r, f, "x", lo, hi, samples, lambda l, h, v: False, breaks=(0,)) == 3


@pytest.mark.parametrize("lo,hi", [(0, 1), (1, 2), (-1, 1)])
def test_a_sum_of_squares_vanishes_only_where_its_parameter_does(lo, hi):
    # x² + c² for c real has a real zero only at c = 0, x = 0: the placement says so instead of giving up.
    p = q.ExprPool()
    x, c = p.symbol("x"), p.symbol("c")
    f = 1 / (x ** 2 + c ** 2)
    r = q.integrate_definite(f, x, p.integer(lo), p.integer(hi))
    for cv in ["0.3", "-2.5"]:
        with mpmath.workdps(30):
            ref = mpmath.quad(lambda u: 1 / (u ** 2 + mpmath.mpf(cv) ** 2), [lo, hi])
        got = to_mp(r.value, {"c": mpmath.mpf(cv)})
        assert abs(got - ref) < mpmath.mpf(10) ** -20 * (1 + abs(ref)), (lo, hi, cv, got)
