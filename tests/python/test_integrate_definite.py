"""integrate_definite: closed forms compared with mpmath quadrature at 30 digits, refusals that say what was found."""
import fractions
import random

import mpmath
import pytest

import quorvane as q
from mp_value import conditions_hold, to_mp

mpmath.mp.dps = 40


def quad(f, a, b, params=None, maxdegree=6):
    params = params or {}

    def fn(t):
        try:
            return to_mp(f, {"x": t, **params})
        except ZeroDivisionError:  # a removable singularity, met exactly by a node
            return to_mp(f, {"x": t + mpmath.mpf(10) ** -35, **params})

    ends = [to_mp(a, {}) if not is_inf(a) else sign_inf(a) * mpmath.inf,
            to_mp(b, {}) if not is_inf(b) else sign_inf(b) * mpmath.inf]
    with mpmath.workdps(60):
        return mpmath.quad(fn, ends, maxdegree=maxdegree)


def is_inf(e):
    return "∞" in str(e)


def sign_inf(e):
    return -1 if "-" in str(e) else 1


@pytest.fixture()
def env():
    p = q.ExprPool()
    return p, p.symbol("x"), p.pos_infinity()


def R(p, n, d=1):
    return p.rational(n, d) if d != 1 else p.integer(n)


# Each row: name, integrand, lower, upper. Every value is checked against quadrature.
VALUES = [
    # Values at an infinite bound and at a singular finite bound are limits.
    ("exp_decay", lambda p, x: q.exp(-x), "0", "inf"),
    ("x_exp_decay", lambda p, x: x * q.exp(-2 * x), "0", "inf"),
    ("log_at_zero", lambda p, x: q.log(x), "0", "1"),
    ("x_log_at_zero", lambda p, x: x * q.log(x), "0", "1"),
    ("inverse_sqrt_at_zero", lambda p, x: 1 / q.sqrt(x), "0", "1"),
    ("lorentz", lambda p, x: 1 / (x ** 2 + 1), "-inf", "inf"),
    ("quartic_half", lambda p, x: 1 / (1 + x ** 4), "0", "inf"),
    ("cube_of_lorentz", lambda p, x: 1 / (x ** 2 + 1) ** 3, "-inf", "inf"),
    ("x2_over_quartic", lambda p, x: x ** 2 / (x ** 4 + 1), "-inf", "inf"),
    ("shifted_quadratic", lambda p, x: 1 / (x ** 2 + x + 1), "-inf", "inf"),
    ("scaled_quadratic", lambda p, x: 3 / (2 * x ** 2 + 8), "-inf", "inf"),
    ("surd_quadratic", lambda p, x: 1 / (x ** 2 + 2), "-inf", "inf"),
    ("surd_quartic", lambda p, x: 1 / (x ** 4 + 2), "-inf", "inf"),
    ("sextic", lambda p, x: 1 / (x ** 6 + 1), "-inf", "inf"),
    ("three_lorentz", lambda p, x: 1 / ((x ** 2 + 1) * (x ** 2 + 4) * (x ** 2 + 9)), "-inf", "inf"),
    ("negative_leading", lambda p, x: 1 / (-x ** 2 - 1), "-inf", "inf"),
    ("cancelling_root", lambda p, x: (x - 1) / ((x - 1) * (x ** 2 + 1)), "-inf", "inf"),
    ("odd_numerator", lambda p, x: (x ** 3 + x + 1) / (x ** 2 + 1) ** 3, "-inf", "inf"),
    ("rational_coefficients", lambda p, x: 1 / (x ** 2 + R(p, 1, 4)), "-inf", "inf"),
    ("half_line_sextic", lambda p, x: x ** 2 / (x ** 6 + 1), "0", "inf"),
    ("reversed_half_line", lambda p, x: 1 / (x ** 2 + 4), "inf", "0"),
    ("left_half_line", lambda p, x: 1 / (x ** 2 + 4) ** 2, "-inf", "0"),
    ("sin_squared", lambda p, x: q.sin(x) ** 2, "0", "pi"),
    ("cos_squared", lambda p, x: q.cos(x) ** 2, "0", "pi/2"),
    ("sin_cos", lambda p, x: q.sin(x) * q.cos(x), "0", "1"),
    ("beta_2_3", lambda p, x: x ** 2 * (1 - x) ** 3, "0", "1"),
    ("beta_1_1", lambda p, x: x * (1 - x), "0", "1"),
    ("beta_4_2", lambda p, x: x ** 4 * (1 - x) ** 2, "0", "1"),
    ("beta_0_5", lambda p, x: (1 - x) ** 5, "0", "1"),
    ("beta_3_3", lambda p, x: x ** 3 * (1 - x) ** 3, "0", "1"),
    ("polynomial", lambda p, x: 3 * x ** 2 - 2 * x + 7, "-2", "3"),
    ("reversed_bounds", lambda p, x: x ** 3, "2", "-1"),
    ("reciprocal_off_zero", lambda p, x: 1 / x, "1", "e2"),
    ("pole_outside", lambda p, x: 1 / (2 * x + 1), "0", "1"),
    ("arctan_derivative", lambda p, x: 1 / (x ** 2 + 1), "0", "1"),
    ("exp", lambda p, x: q.exp(x), "0", "1"),
    ("exp_decay_finite", lambda p, x: q.exp(-2 * x), "0", "3"),
    ("x_exp", lambda p, x: x * q.exp(x), "0", "1"),
    ("log_from_one", lambda p, x: q.log(x), "1", "2"),
    ("x_log", lambda p, x: x * q.log(x), "1", "3"),
    ("sqrt", lambda p, x: q.sqrt(x), "0", "4"),
    ("inverse_sqrt", lambda p, x: 1 / q.sqrt(x), "0", "1"),
    ("x_sin", lambda p, x: x * q.sin(x), "0", "pi"),
    ("cosh", lambda p, x: q.cosh(x), "-1", "1"),
    ("partial_fractions", lambda p, x: (x + 3) / (x ** 2 - 3 * x + 2), "3", "5"),
    ("rational_half_bound", lambda p, x: 1 / (x - R(p, 1, 2)) ** 2, "1", "2"),
    ("tan_before_pole", lambda p, x: q.tan(x), "0", "1"),
    ("sin_over_x", lambda p, x: q.sin(x) / x, "-1", "1"),
    ("shifted_exp", lambda p, x: q.exp(3 * x + 1), "-1", "0"),
    ("beta_5_4", lambda p, x: x ** 5 * (1 - x) ** 4, "0", "1"),
    ("gamma_like_finite", lambda p, x: x ** 2 * q.exp(-x), "0", "2"),
    ("product_to_sum", lambda p, x: q.sin(2 * x) * q.cos(3 * x), "0", "pi"),
    ("arctan", lambda p, x: q.atan(x), "0", "1"),
    ("squared_lorentz_finite", lambda p, x: 1 / (1 + x ** 2) ** 2, "0", "1"),
    ("log_derivative", lambda p, x: x / (x ** 2 + 1), "0", "2"),
    ("cosh_shifted", lambda p, x: q.cosh(2 * x - 1), "0", "1"),
    ("poles_outside", lambda p, x: 1 / (x ** 2 - 4), "-1", "1"),
    ("sin_cubed", lambda p, x: q.sin(x) ** 3, "0", "pi"),
    ("x2_cos", lambda p, x: x ** 2 * q.cos(x), "0", "pi/2"),
    ("two_shifted_quadratics", lambda p, x: 1 / ((x ** 2 + x + 3) * (x ** 2 - x + R(p, 5, 2))), "-inf", "inf"),
    ("quartic_half_line", lambda p, x: 1 / (x ** 4 + x ** 2 + 1), "0", "inf"),
    ("shifted_half_line", lambda p, x: 1 / (x ** 2 + x + 1), "0", "inf"),
    ("inverse_square_tail", lambda p, x: 1 / x ** 2, "1", "inf"),
    ("reversed_tail", lambda p, x: 1 / (x + 1) ** 2, "inf", "0"),
    ("cubic_half_line", lambda p, x: 1 / (x ** 3 + 1), "0", "inf"),
    ("tail_past_poles", lambda p, x: 1 / (x ** 2 - 4), "3", "inf"),
    ("left_tail", lambda p, x: x / (x ** 2 + 1) ** 2, "-inf", "-1"),
    # The antiderivative through tan(x/2) jumps at odd multiples of pi: the
    # increments are subtracted (F(2 pi) - F(0) alone is 0).
    ("weierstrass_one_jump", lambda p, x: q.cos(2 * x) / (q.cos(x) + 3), "0", "2pi"),
    ("weierstrass_two_jumps", lambda p, x: q.cos(2 * x) / (q.cos(x) + 3), "0", "4pi"),
    ("weierstrass_reversed", lambda p, x: q.cos(2 * x) / (q.cos(x) + 3), "2pi", "0"),
    ("weierstrass_pole_at_bound", lambda p, x: q.cos(2 * x) / (q.cos(x) + 3), "0", "pi"),
    ("weierstrass_poles_at_both_bounds", lambda p, x: q.cos(2 * x) / (q.cos(x) + 3), "pi", "3pi"),
    ("weierstrass_off_pi", lambda p, x: 1 / (2 + q.sin(x)), "-1", "5"),
    # Rational functions of sin and cos over a full period: t = tan(x/2) and the
    # residue route over the real line.
    ("period_square_of_sine", lambda p, x: 1 / (3 + q.sin(x)) ** 2, "0", "2pi"),
    ("period_cube_of_cosine", lambda p, x: 1 / (2 + q.cos(x)) ** 3, "-pi", "pi"),
    ("period_mixed", lambda p, x: (1 + q.sin(x) * q.cos(x)) / (7 + 2 * q.cos(x) + q.sin(x)), "0", "2pi"),
    ("period_tangent", lambda p, x: 1 / (2 + q.sin(x) * q.cos(x)), "0", "2pi"),
    ("period_trig_polynomial", lambda p, x: q.sin(x) ** 2 * q.cos(x) ** 4, "0", "2pi"),
    # Poles 0.14 off the line: sums of a few points do not settle, and the
    # closed form is held against a rigorous enclosure instead.
    ("period_poles_near_the_line", lambda p, x: 1 / (R(p, 101, 100) + q.cos(x)), "-pi", "pi"),
    # Rational functions of exp(i·x) with complex coefficients over a full
    # period: the real and imaginary parts take the residue route separately.
    ("period_exp_pole_outside", lambda p, x: 1 / (q.exp(p.imaginary_unit() * x) - 2), "0", "2pi"),
    ("period_exp_pole_inside", lambda p, x: 1 / (4 * q.exp(p.imaginary_unit() * x) - 1), "-pi", "pi"),
    ("period_exp_double_pole", lambda p, x: q.exp(2 * p.imaginary_unit() * x) / (q.exp(p.imaginary_unit() * x) - 3) ** 2,
     "0", "2pi"),
    ("period_exp_negative_frequency", lambda p, x: 1 / (q.exp(-p.imaginary_unit() * x) + 2 * p.imaginary_unit()),
     "0", "2pi"),
    ("period_complex_trig", lambda p, x: 1 / (2 + q.cos(x) + p.imaginary_unit() * q.sin(x) / 2), "0", "2pi"),
    ("period_exp_over_real_trig", lambda p, x: q.exp(p.imaginary_unit() * x) / (3 + q.sin(x)), "pi", "3pi"),
    # The antiderivative is a constant times erf, whose limit at infinity is classical.
    ("gaussian_half_line", lambda p, x: q.exp(-x ** 2), "0", "inf"),
    ("gaussian_line", lambda p, x: q.exp(-x ** 2), "-inf", "inf"),
    # Even moments have no elementary antiderivative: x^n·e^(−x²) reduces by parts to erf.
    ("gaussian_second_moment", lambda p, x: x ** 2 * q.exp(-x ** 2), "0", "inf"),
    ("shifted_gaussian_first_moment", lambda p, x: x * q.exp(-(x - 1) ** 2), "-inf", "inf"),
    ("off_centre_gaussian_fourth_moment", lambda p, x: 3 * x ** 4 * q.exp(-2 * x ** 2 + x), "-inf", "inf"),
    # Antiderivatives through dilog(x), dilog(-x), dilog(1 - x): its values at 0, 1
    # and -1 are exact multiples of pi^2, and at a bound where log(1 - x) is
    # infinite the value is the one-sided limit of the sum.
    ("dilog_at_one", lambda p, x: q.log(1 - x) / x, "0", "1"),
    ("dilog_limit_at_one", lambda p, x: q.log(x) / (1 - x), "0", "1"),
    ("dilog_at_minus_one", lambda p, x: q.log(1 + x) / x, "0", "1"),
    ("dilog_left_of_zero", lambda p, x: q.log(1 + x) / x, "-1", "0"),
    # Powers of a constant base: exp(x·log 2) for the integrator and the limits.
    ("constant_base_logistic", lambda p, x: 1 / (p.integer(2) ** (2 * x / 3) + 1), "0", "inf"),
    ("constant_base_decay", lambda p, x: x * p.integer(3) ** (-x), "0", "inf"),
    ("constant_base_finite", lambda p, x: 1 / (p.integer(2) ** x + 1), "-1", "2"),
]


def bound(p, text, inf):
    pi = p.symbol("pi")
    return {"inf": inf, "-inf": -inf, "-1": p.integer(-1), "pi": pi, "pi/2": pi / 2, "2pi": 2 * pi, "3pi": 3 * pi,
            "4pi": 4 * pi, "e2": q.exp(p.integer(2)), "-pi": -pi}.get(text) or p.integer(int(text))


@pytest.mark.parametrize("name,build,lo,hi", VALUES, ids=[v[0] for v in VALUES])
def test_values_agree_with_quadrature(env, name, build, lo, hi):
    p, x, inf = env
    f = build(p, x)
    a, b = bound(p, lo, inf), bound(p, hi, inf)
    r = q.integrate_definite(f, x, a, b)
    mine = to_mp(r.value, {})
    ref = quad(f, a, b)
    assert abs(mine - ref) <= mpmath.mpf(10) ** -28 * (1 + abs(ref)), (name, str(r.value), ref)
    assert r.steps[-1]["rule"] or r.steps


# Integrals in a parameter a declared positive (and b real): the value must
# hold at every admissible sample, and without the declaration the sign of a
# is unknown, so the same integral is refused rather than answered for a > 0.
PARAMETRIC = [
    ("exp_decay", lambda x, a, b: q.exp(-a * x), "0", "inf"),
    ("x2_exp_decay", lambda x, a, b: x ** 2 * q.exp(-a * x), "0", "inf"),
    ("gaussian_line", lambda x, a, b: q.exp(-a * x ** 2), "-inf", "inf"),
    ("gaussian_half_line", lambda x, a, b: q.exp(-a * x ** 2), "0", "inf"),
    ("gaussian_second_moment", lambda x, a, b: x ** 2 * q.exp(-a * x ** 2), "0", "inf"),
    ("gaussian_fourth_moment_line", lambda x, a, b: x ** 4 * q.exp(-a * x ** 2), "-inf", "inf"),
    ("damped_sine", lambda x, a, b: q.exp(-a * x) * q.sin(b * x), "0", "inf"),
]
SAMPLES = [{"a": mpmath.mpf(1) / 3, "b": mpmath.mpf(-2)}, {"a": mpmath.mpf(5) / 2, "b": mpmath.mpf(7) / 4}]


@pytest.mark.parametrize("name,build,lo,hi", PARAMETRIC, ids=[v[0] for v in PARAMETRIC])
def test_positive_parameter_values_agree_with_quadrature(env, name, build, lo, hi):
    p, x, inf = env
    f = build(x, p.symbol("a", q.Domain.Positive), p.symbol("b", q.Domain.Real))
    lo, hi = bound(p, lo, inf), bound(p, hi, inf)
    value = q.integrate_definite(f, x, lo, hi).value
    for params in SAMPLES:
        # A slowly damped oscillation needs the finer quadrature.
        mine, ref = to_mp(value, params), quad(f, lo, hi, params, maxdegree=10)
        assert abs(mine - ref) <= mpmath.mpf(10) ** -25 * (1 + abs(ref)), (name, str(value), params, ref)


@pytest.mark.parametrize("domain", [None, q.Domain.Real, q.Domain.NonNegative], ids=["undeclared", "real", "nonnegative"])
@pytest.mark.parametrize("name,build,lo,hi", PARAMETRIC, ids=[v[0] for v in PARAMETRIC])
def test_parameter_of_undecided_sign_is_refused(env, domain, name, build, lo, hi):
    p, x, inf = env
    a = p.symbol("a") if domain is None else p.symbol("a", domain)
    f = build(x, a, p.symbol("b", q.Domain.Real))
    with pytest.raises(q.IntegrationError) as info:
        q.integrate_definite(f, x, bound(p, lo, inf), bound(p, hi, inf))
    assert info.value.code == "E-INT-001"


# A bound at an exact zero of eˣ − 3 (log 3): where the one-sided limit is not
# established, an antiderivative continuous wherever it is finite takes its
# exact value there (e^(log 3) − 3 = 0), and one infinite there (log 0) leaves
# the integral refused. (integrand, the value over [log 3, 2]; None: refused.)
EXPONENTIAL_ZERO_BOUND = [
    (lambda x: 1 / q.sqrt(q.exp(x) - 3), 2 / mpmath.sqrt(3) * mpmath.atan(mpmath.sqrt(mpmath.e ** 2 - 3) / mpmath.sqrt(3))),
    (lambda x: q.exp(x) / q.sqrt(q.exp(x) - 3), 2 * mpmath.sqrt(mpmath.e ** 2 - 3)),
    (lambda x: 1 / (q.exp(x) - 3), None),
    (lambda x: q.exp(x) / (q.exp(x) - 3) ** 2, None),
]


@pytest.mark.parametrize("build,want", EXPONENTIAL_ZERO_BOUND, ids=["inverse_root", "root_over_its_derivative", "pole",
                                                                     "double_pole"])
def test_bound_at_an_exact_zero_of_an_exponential(env, build, want):
    p, x, _ = env
    f, lo = build(x), q.log(p.integer(3))
    if want is None:
        with pytest.raises(q.IntegrationError) as info:
            q.integrate_definite(f, x, lo, p.integer(2))
        assert info.value.code == "E-INT-001"
        return
    r = q.integrate_definite(f, x, lo, p.integer(2))
    assert abs(to_mp(r.value, {}) - want) <= mpmath.mpf(10) ** -30, str(r.value)


def test_antiderivative_at_its_pole_is_a_one_sided_limit(env):
    p, x, inf = env
    r = q.integrate_definite(q.cos(2 * x) / (q.cos(x) + 3), x, p.integer(0), p.symbol("pi"))
    assert "tan((pi * 1/2))" not in str(r.value)


# Refusals: the text must say what was found, and never call a convergent integral divergent.
REFUSALS = [
    ("linear_decay", lambda p, x: x / (x ** 2 + 1), "-inf", "inf", "divergent integral"),
    ("real_pole_line", lambda p, x: 1 / (x ** 2 - 1), "-inf", "inf", "has a real root"),
    ("pole_at_end", lambda p, x: 1 / x, "0", "1", "pole at x = 0"),
    ("rational_pole_half_line", lambda p, x: 1 / (x - R(p, 1, 2)) ** 2, "0", "inf", "pole at x = 0.5"),
    ("irrational_pole", lambda p, x: 1 / (x ** 2 - 2), "0", "2", "in [1"),
    ("tan_over_pole", lambda p, x: q.tan(x), "0", "3", "blows up at x ≈ 1.57079"),
    ("even_real_pole_half_line", lambda p, x: 1 / (x ** 2 - 4), "0", "inf", "divergent integral"),
    ("slow_tail", lambda p, x: x / (x ** 2 + 1), "0", "inf", "decays like x^(-1)"),
    ("log_endpoint", lambda p, x: 1 / x, "0", "1", "pole at x = 0"),
    ("double_pole_inside", lambda p, x: 1 / x ** 2, "-1", "1", "pole at x = 0"),
    ("degree_cap", lambda p, x: 1 / (x ** 26 + 1), "-inf", "inf", "cap of 24"),
    ("period_exp_pole_on_the_circle", lambda p, x: 1 / (q.exp(p.imaginary_unit() * x) - 1), "0", "2pi",
     "pole on the period"),
]


@pytest.mark.parametrize("name,build,lo,hi,phrase", REFUSALS, ids=[v[0] for v in REFUSALS])
def test_refusals_say_what_was_found(env, name, build, lo, hi, phrase):
    p, x, inf = env
    with pytest.raises(q.IntegrationError) as info:
        q.integrate_definite(build(p, x), x, bound(p, lo, inf), bound(p, hi, inf))
    assert info.value.code == "E-INT-001"
    assert phrase in str(info.value)
    if name == "log_endpoint":
        assert "diverge" not in str(info.value).split("Remediation")[0]


# The real cube root, compared with quadrature split at its radicand's zeros:
# (name, integrand, lower, upper, break points).
REAL_CUBE_ROOTS = [
    ("across_zero", lambda p, x: p.func("cbrt", [x]), -8, 1, [0]),
    ("singular_across_zero", lambda p, x: 1 / p.func("cbrt", [x]), -1, 8, [0]),
    ("logarithm_of_negative_one_plus_root", lambda p, x: 1 / (1 + p.func("cbrt", [x])), -8, -2, []),
    ("pullback_across_zero", lambda p, x: x ** 2 * p.func("cbrt", [x ** 3 + 1]), -2, 1, [-1]),
]


@pytest.mark.parametrize("name,build,lo,hi,breaks", REAL_CUBE_ROOTS, ids=[v[0] for v in REAL_CUBE_ROOTS])
def test_real_cube_root_values_agree_with_quadrature(env, name, build, lo, hi, breaks):
    p, x, inf = env
    f = build(p, x)
    r = q.integrate_definite(f, x, p.integer(lo), p.integer(hi))
    with mpmath.workdps(40):
        ref = mpmath.quad(lambda t: to_mp(f, {"x": t}), [lo] + breaks + [hi])
    assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -25 * (1 + abs(ref)), (name, str(r.value), ref)


def test_jump_at_an_integrable_singularity_is_not_skipped(env):
    """cbrt((x + 1)/(x − 1)) is integrable at x = 1, where its antiderivative jumps
    by 2π/√3; the scan's bisection met that point as a midpoint and lost it, and
    F(2) − F(0) alone was returned. The value is right or refused."""
    p, x, inf = env
    f = p.func("cbrt", [(x + 1) / (x - 1)])
    try:
        r = q.integrate_definite(f, x, p.integer(0), p.integer(2))
    except q.IntegrationError as e:
        assert e.code == "E-INT-001"
        return
    with mpmath.workdps(40):
        ref = mpmath.quad(lambda t: to_mp(f, {"x": t}), [0, 1, 2])
    assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -25 * (1 + abs(ref)), (str(r.value), ref)


# A parameter of the integrand that may put its pole between numeric bounds: the answer states the condition
# that keeps it out, false at an admitted value with the pole inside, true at one without, where the value holds.
PARAMETER_POLES = [
    ("integer_at_zero", q.Domain.Integer, lambda p, x, n: 1 / (x - R(p, 11, 2) - n), (51, 10), (59, 10), 0, 1),
    ("integer_rounded", q.Domain.Integer, lambda p, x, n: 1 / (x - 2 * n), (3, 1), (5, 1), 2, 3),
    ("positive_only", q.Domain.Positive, lambda p, x, n: 1 / (x + n), (-1, 1), (0, 1), 0.43, 2),
    ("undeclared", None, lambda p, x, n: 1 / (x - n), (0, 1), (1, 1), 0.137, -1),
    ("undeclared_double", None, lambda p, x, n: (x + n) ** -2, (0, 1), (1, 1), -0.5, -3),
]


@pytest.mark.parametrize("name,domain,build,lo,hi,inside,outside", PARAMETER_POLES,
                         ids=[c[0] for c in PARAMETER_POLES])
def test_parameter_pole_between_numeric_bounds_is_kept_out_by_a_condition(env, name, domain, build, lo, hi,
                                                                           inside, outside):
    p, x, _ = env
    n = p.symbol("n") if domain is None else p.symbol("n", domain)
    f = build(p, x, n)
    r = q.integrate_definite(f, x, R(p, *lo), R(p, *hi))
    conditions = [c for s in r.steps for c in s["side_conditions"] if "x" not in c]
    assert not conditions_hold(conditions, {"n": mpmath.mpf(inside)}), (name, conditions)
    assert conditions_hold(conditions, {"n": mpmath.mpf(outside)}), (name, conditions)
    ref = quad(f, R(p, *lo), R(p, *hi), {"n": mpmath.mpf(outside)})
    mine = to_mp(r.value, {"n": mpmath.mpf(outside)})
    assert abs(mine - ref) <= mpmath.mpf(10) ** -25 * (1 + abs(ref)), (name, str(r.value), ref)


def test_symbolic_bound_and_parameter_poles(env):
    p, x, inf = env
    c = p.symbol("c")
    # log(c - 1) - log(-1) = log(1 - c) for c < 1, the condition it states; past the pole no value.
    r = q.integrate_definite(1 / (x - 1), x, p.integer(0), c)
    conditions = [s for st in r.steps for s in st["side_conditions"]]
    assert [conditions_hold(conditions, {"c": cv}) for cv in (-3, 0.5, 1, 2)] == [True, True, False, False]
    assert abs(to_mp(r.value, {"c": mpmath.mpf(-3)}) - mpmath.log(4)) < 1e-25
    # The pole d lies outside [0, c] exactly when d(d - c) > 0, and the answer says so.
    r = q.integrate_definite(1 / (x - p.symbol("d")), x, p.integer(0), c)
    conditions = [s for st in r.steps for s in st["side_conditions"]]
    for cv, dv, outside in [(2, 3, True), (2, -1, True), (2, 1, False), (-2, -1, False), (-2, 1, True)]:
        assert conditions_hold(conditions, {"c": cv, "d": dv}) == outside, (conditions, cv, dv)
    # A pole that a symbolic bound cannot reach is no obstacle: none is real.
    r = q.integrate_definite(1 / (x ** 2 + 1), x, p.integer(0), c)
    assert "atan" in str(r.value) and "c" in str(r.value)


def test_root_intervals_straddling_a_bound_are_resolved(env):
    p, x, inf = env
    f = 1 / (x ** 2 - 2)
    with pytest.raises(q.IntegrationError, match="pole at x = in"):
        q.integrate_definite(f, x, p.rational(14142, 10000), p.integer(2))
    r = q.integrate_definite(f, x, p.rational(14143, 10000), p.integer(2))
    ref = mpmath.quad(lambda t: 1 / (t ** 2 - 2), [mpmath.mpf(14143) / 10000, 2])
    assert abs(to_mp(r.value, {}) - ref) < 1e-25
    with pytest.raises(q.IntegrationError, match="pole at x = in"):
        q.integrate_definite(f, x, p.integer(2) ** p.rational(1, 2), p.integer(2))


def test_removable_singularity_is_not_a_pole(env):
    p, x, inf = env
    r = q.integrate_definite(q.sin(x) / x, x, p.integer(-1), p.integer(1))
    assert abs(to_mp(r.value, {}) - 2 * mpmath.si(1)) < 1e-25


def test_residue_route_records_its_step_and_enclosure(env):
    p, x, inf = env
    r = q.integrate_definite(1 / (x ** 2 + 1), x, -inf, inf)
    assert [s["rule"] for s in r.steps] == ["residue_theorem"]
    v = r.verification
    assert v["status"] == "numerically_checked" and v["method"] == "validated_quadrature"
    # An antiderivative complex through log of a negative argument is read with log|u|.
    r = q.integrate_definite(1 / (x ** 2 - 4), x, p.integer(-1), p.integer(1))
    assert "logarithm_of_absolute_value" in [s["rule"] for s in r.steps]
    assert r.verification["status"] == "numerically_checked"
    zero = q.integrate_definite(p.integer(0) * x, x, -inf, inf)
    assert str(zero.value) == "0"


@pytest.mark.parametrize("build, want", [
    # Frullani integrals: F = Ci(3x) − Ci(x) or Ei(−x) − Ei(−2x) is infinite in
    # each part at 0, where the integrand is finite; F(0) is the limit log 3,
    # not the 0 of cancelling the substituted parts.
    (lambda p, x: (q.cos(3 * x) - q.cos(x)) / x, -mpmath.log(3)),
    (lambda p, x: (q.exp(-x) - q.exp(-2 * x)) / x, mpmath.log(2)),
])
def test_antiderivative_singular_at_a_regular_bound_takes_the_limit(env, build, want):
    p, x, inf = env
    r = q.integrate_definite(build(p, x), x, p.integer(0), inf)
    assert abs(to_mp(r.value, {}) - want) < mpmath.mpf(10) ** -25, str(r.value)


@pytest.mark.parametrize("build, lo, hi, want", [
    # abs, sign and heaviside of polynomials: cut at the roots of their arguments
    # inside the interval (rational, or of a quadratic) and added up piecewise.
    (lambda p, x: q.abs(x), "-2", "1", mpmath.mpf(5) / 2),
    (lambda p, x: q.abs(x ** 2 - 3 * x), "-15", "15", mpmath.mpf(2259)),
    (lambda p, x: q.abs(x ** 2 - 3), "3", "0", -4 * mpmath.sqrt(3)),
    (lambda p, x: q.sin(x) * p.func("sign", [x]), "-pi", "pi", mpmath.mpf(4)),
    (lambda p, x: x * p.func("heaviside", [x - 1]), "0", "3", mpmath.mpf(4)),
])
def test_sign_changes_split_the_interval(env, build, lo, hi, want):
    p, x, inf = env
    r = q.integrate_definite(build(p, x), x, bound(p, lo, inf), bound(p, hi, inf))
    assert abs(to_mp(r.value, {}) - want) < mpmath.mpf(10) ** -25, str(r.value)
    assert [s["rule"] for s in r.steps] == ["split_at_sign_changes"]
    # A root that is neither rational nor of a quadratic is not guessed.
    with pytest.raises(q.IntegrationError):
        q.integrate_definite(q.abs(x ** 3 - 2), x, p.integer(0), p.integer(2))


def test_declared_parameter_domains_decide_the_pole(env):
    # (x + y)^-2 has a pole in [0, 1] only for y in [-1, 0]: with y declared positive it is answered without a
    # condition (y undeclared: see the parameter poles above).
    p, x, inf = env
    y = p.symbol("y", q.Domain.Positive)
    r = q.integrate_definite((x + y) ** -2, x, p.integer(0), p.integer(1))
    assert not [c for s in r.steps for c in s["side_conditions"] if "x" not in c]
    assert abs(to_mp(r.value, {"y": mpmath.mpf(3) / 2}) - (1 / mpmath.mpf(1.5) - 1 / mpmath.mpf(2.5))) < 1e-25


def test_empty_interval_is_zero(env):
    p, x, inf = env
    for bound_ in (inf, -inf, p.integer(3)):
        r = q.integrate_definite(1 / x, x, bound_, bound_)
        assert str(r.value) == "0" and [s["rule"] for s in r.steps] == ["empty_interval"]


def test_full_period_takes_the_residue_route(env):
    p, x, inf = env
    pi = p.symbol("pi")
    r = q.integrate_definite(q.cos(x) ** 2 / (5 - 4 * q.cos(x)), x, p.integer(0), 2 * pi)
    assert [s["rule"] for s in r.steps] == ["residue_theorem"] and str(r.value) == "(pi * 5/12)"
    # A pole on the period: the integral diverges, and says so.
    with pytest.raises(q.IntegrationError, match="divergent integral: the integrand has a pole on the period"):
        q.integrate_definite(1 / (1 + q.cos(x)), x, -pi, pi)


def test_whole_line_by_two_half_lines_when_the_spectral_factor_is_not_rational(env):
    p, x, inf = env
    r = q.integrate_definite(1 / (x ** 8 + 1), x, -inf, inf)
    assert "half_line_substitution" in [s["rule"] for s in r.steps]
    assert r.verification["status"] == "numerically_checked"


def test_fundamental_theorem_steps(env):
    p, x, inf = env
    r = q.integrate_definite(x ** 2, x, p.integer(0), p.integer(3))
    assert str(r.value) == "9"
    assert "fundamental_theorem_of_calculus" in [s["rule"] for s in r.steps]


def test_budget_stop_is_the_budget_error(env):
    p, x, inf = env
    q.push_budget(max_steps=5)
    try:
        with pytest.raises(q.BudgetExceededError) as e:
            q.integrate_definite(1 / (x ** 6 + 3 * x ** 2 + 1), x, -inf, inf)
        assert e.value.code == "E-BUDGET-002"
    finally:
        q.pop_budget()
    q.request_cancel()
    try:
        with pytest.raises(q.BudgetExceededError) as e:
            q.integrate_definite(q.sin(x) ** 2, x, p.integer(0), p.integer(1))
        assert e.value.code == "E-BUDGET-003"
    finally:
        q.clear_cancel()


def random_positive_quadratic(rng, p, x):
    b = rng.randint(-3, 3)
    c = fractions.Fraction(b * b, 4) + fractions.Fraction(rng.randint(1, 9), rng.randint(1, 3))
    return x ** 2 + b * x + p.rational(c.numerator, c.denominator)


def test_random_rational_integrals_over_the_line_against_quadrature(env):
    p, x, inf = env
    rng = random.Random(20261214)
    answered = 0
    for _ in range(30):
        den, deg = random_positive_quadratic(rng, p, x), 2
        for _ in range(rng.randint(0, 2)):
            den, deg = den * random_positive_quadratic(rng, p, x), deg + 2
        num = sum((rng.randint(-3, 3) * x ** k for k in range(deg - 1)), p.integer(rng.randint(1, 4)))
        f = num / den
        try:
            r = q.integrate_definite(f, x, -inf, inf)
        except q.IntegrationError as e:
            assert "internal" not in str(e) and "disagrees" not in str(e), str(e)
            continue
        answered += 1
        ref = mpmath.quad(lambda t: to_mp(f, {"x": t}), [-mpmath.inf, 0, mpmath.inf])
        assert abs(to_mp(r.value, {}) - ref) <= 1e-25 * (1 + abs(ref)), str(f)
    assert answered >= 25


def _squared(x, times):
    g = x + 1
    for _ in range(times):
        g = g * g
    return g


# Integrands bounded on the interval whose values, or their antiderivatives',
# pass the double range there: no blow-up, no hole and no jump is claimed.
# name, build(p, x), bounds, the value (an exact fraction, or an mpmath number).
PAST_DOUBLE_RANGE = [
    ("squared_12_times", lambda p, x: _squared(x, 12), (0, 1), fractions.Fraction(2 ** 4097 - 1, 4097)),
    ("power_5000", lambda p, x: (x + 1) ** 5000, (0, 1), fractions.Fraction(2 ** 5001 - 1, 5001)),
    # The expanded antiderivative's coefficients pass the double range too.
    ("x_times_power_1100", lambda p, x: x * (x + 1) ** 1100, (0, 1),
     fractions.Fraction(2 ** 1102 - 1, 1102) - fractions.Fraction(2 ** 1101 - 1, 1101)),
    ("exp_1000x", lambda p, x: q.exp(1000 * x), (0, 1), (mpmath.exp(1000) - 1) / 1000),
    # x − log(e^(800x) + 1)/800 cancels in doubles where the integrand is tiny.
    ("logistic_step", lambda p, x: 1 / (1 + q.exp(800 * x)), (-1, 1), mpmath.mpf(1)),
    ("logistic_rise", lambda p, x: q.exp(800 * x) / (1 + q.exp(800 * x)), (0, 1),
     mpmath.log((1 + mpmath.exp(800)) / 2) / 800),
]


@pytest.mark.parametrize("name,build,bounds,want", PAST_DOUBLE_RANGE, ids=[c[0] for c in PAST_DOUBLE_RANGE])
def test_values_past_the_double_range_are_no_defect(env, name, build, bounds, want):
    p, x, _ = env
    value = q.integrate_definite(build(p, x), x, p.integer(bounds[0]), p.integer(bounds[1])).value
    if isinstance(want, fractions.Fraction):
        node = value.node()
        assert fractions.Fraction(int(node[1]), int(node[2])) == want, name
    else:
        assert abs(to_mp(value, {}) - want) <= mpmath.mpf(10) ** -30 * abs(want), (name, str(value))


# Powers whose exponent is a constant of a sign no domain gives: the sign
# decides whether the integral converges at the bound, so it is decided (balls
# for a constant, whatever its double says), never read as the convergent one.
# name, build(p, x) -> (integrand, lower, upper), the value (None: divergent).
def _near_sqrt2(p):
    return q.sqrt(p.integer(2)) - p.rational(141421356237309504880168873, 10 ** 26)  # −5.8·10⁻²⁷


EXPONENT_SIGNS = [
    ("minus_sqrt2_at_zero", lambda p, x: (x ** -q.sqrt(p.integer(2)), 0, 1), None),
    ("minus_pi_at_zero", lambda p, x: (x ** -p.symbol("pi", "positive"), 0, 1), None),
    ("below_minus_one_by_1e-27_at_zero", lambda p, x: (x ** (_near_sqrt2(p) - 1), 0, 1), None),
    # sin(10³⁰) = −0.0901, while the sine of its double is +0.0093.
    ("sin_1e30_at_zero", lambda p, x: (x ** (q.sin(p.integer(10 ** 30)) - 1), 0, 1), None),
    ("minus_root_half_at_infinity", lambda p, x: (x ** (-1 / q.sqrt(p.integer(2))), 1, "inf"), None),
    ("sqrt2_minus_one_at_zero", lambda p, x: (x ** (q.sqrt(p.integer(2)) - 1), 0, 1), 1 / mpmath.sqrt(2)),
    ("sqrt2_at_zero", lambda p, x: (x ** q.sqrt(p.integer(2)), 0, 1), 1 / (1 + mpmath.sqrt(2))),
    ("minus_sqrt2_at_infinity", lambda p, x: (x ** -q.sqrt(p.integer(2)), 1, "inf"), 1 / (mpmath.sqrt(2) - 1)),
]


@pytest.mark.parametrize("name,build,want", EXPONENT_SIGNS, ids=[c[0] for c in EXPONENT_SIGNS])
def test_constant_exponents_at_a_bound_have_their_decided_sign(env, name, build, want):
    p, x, inf = env
    f, lo, hi = build(p, x)
    lo, hi = p.integer(lo), inf if hi == "inf" else p.integer(hi)
    if want is None:
        with pytest.raises(q.IntegrationError) as info:
            q.integrate_definite(f, x, lo, hi)
        assert info.value.code == "E-INT-001" and "diverge" in str(info.value), str(info.value)
        return
    r = q.integrate_definite(f, x, lo, hi)
    assert r.verification["side_conditions"] == [], r.verification
    assert "0^" not in str(r.value), str(r.value)
    assert abs(to_mp(r.value, {}) - want) <= mpmath.mpf(10) ** -30, (name, str(r.value))


def test_constant_exponent_of_undecided_sign_is_refused(env):
    # z = sin(10²³ + π) + sin(10²³) is exactly 0: no ball gives it a sign.
    p, x, _ = env
    z = q.sin(p.integer(10 ** 23) + p.symbol("pi", "positive")) + q.sin(p.integer(10 ** 23))
    with pytest.raises(q.IntegrationError) as info:
        q.integrate_definite(x ** (z - 1), x, p.integer(0), p.integer(1))
    assert info.value.code == "E-INT-001", str(info.value)


# Integrands holding the imaginary unit: i is a number, never a real parameter;
# the integral is that of the real part plus i times that of the imaginary part.
# name, build(p, x, i) -> (integrand, lower, upper).
COMPLEX_INTEGRANDS = [
    ("shifted_line", lambda p, x, i: (x + i, 0, 1)),
    ("pole_off_the_line", lambda p, x, i: (1 / (x - i), -1, 1)),
    ("square", lambda p, x, i: ((x + i) ** 2, 0, 1)),
    ("double_pole_off_the_line_whole_line", lambda p, x, i: (1 / (x - i) ** 2, "-inf", "inf")),
    ("circular", lambda p, x, i: (q.exp(i * x), 0, 1)),
    ("damped_complex_factor", lambda p, x, i: ((1 + i) * q.exp(-x), 0, "inf")),
]


@pytest.mark.parametrize("name,build", COMPLEX_INTEGRANDS, ids=[c[0] for c in COMPLEX_INTEGRANDS])
def test_imaginary_unit_is_a_number(env, name, build):
    p, x, inf = env
    f, lo, hi = build(p, x, p.imaginary_unit())
    ends = [inf if e == "inf" else -inf if e == "-inf" else p.integer(e) for e in (lo, hi)]
    r = q.integrate_definite(f, x, *ends)
    with mpmath.workdps(40):
        ref = mpmath.quad(lambda t: to_mp(f, {"x": t}), [to_mp(e, {}) if not is_inf(e) else sign_inf(e) * mpmath.inf
                                                         for e in ends])
    assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -25, (name, str(r.value), ref)
    assert r.verification["status"] == "numerically_checked", r.verification


def test_imaginary_unit_beside_a_real_parameter(env):
    p, x, _ = env
    a, i = p.symbol("a"), p.imaginary_unit()
    r = q.integrate_definite(x + a * i, x, p.integer(0), p.integer(1))
    for av in (mpmath.mpf(-2), mpmath.mpf(3) / 7):
        assert abs(to_mp(r.value, {"a": av}) - (mpmath.mpf(1) / 2 + av * mpmath.j)) <= mpmath.mpf(10) ** -30
    with pytest.raises(q.IntegrationError) as info:
        q.integrate_definite(x, x, p.integer(0), i)
    assert "real line" in str(info.value)


# Integrands finite at the bounds, reached there through values off the real
# line (√−2·√−3, log(−2)): no bound is singular. Each is answered right or
# refused for what it is, never as a singular endpoint.
OFF_THE_LINE = [
    ("product_of_roots_of_negatives", lambda p, x: q.sqrt(x) * q.sqrt(x - 1), -2, -1),
    ("product_of_roots_left_of_both", lambda p, x: q.sqrt(x + 1) * q.sqrt(x - 1), -3, -2),
    ("exp_of_log_of_negatives", lambda p, x: q.exp(q.log(x)), -2, -1),
    ("imaginary_root", lambda p, x: x * q.sqrt(x + p.rational(1, 3)), -1, fractions.Fraction(-1, 2)),
    ("exp_of_root_across_its_branch_point", lambda p, x: q.exp(q.sqrt(x + 1)), -2, 4),
]


@pytest.mark.parametrize("name,build,lo,hi", OFF_THE_LINE, ids=[c[0] for c in OFF_THE_LINE])
def test_values_off_the_real_line_are_no_singular_endpoint(env, name, build, lo, hi):
    p, x, _ = env
    f = build(p, x)
    lo, hi = (p.rational(e.numerator, e.denominator) if isinstance(e, fractions.Fraction) else p.integer(e)
              for e in (lo, hi))
    try:
        r = q.integrate_definite(f, x, lo, hi)
    except q.IntegrationError as e:
        text = str(e).split("Remediation")[0]
        assert "singular" not in text and "diverge" not in text, text
        return
    with mpmath.workdps(40):
        ends = [to_mp(lo, {}), to_mp(hi, {})]
        # The kinks of these integrands lie at integers: quadrature is split there.
        kinks = [k for k in range(int(mpmath.ceil(ends[0])), int(mpmath.floor(ends[1])) + 1) if ends[0] < k < ends[1]]
        ref = mpmath.quad(lambda t: to_mp(f, {"x": t}), [ends[0], *kinks, ends[1]])
    assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -25, (name, str(r.value), ref)
