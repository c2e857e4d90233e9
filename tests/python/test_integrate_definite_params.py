"""integrate_definite with parameters in the bounds or the integrand: every closed form checked against
mpmath quadrature at 30 digits at several values the parameters' declared domains admit; what the domains
do not decide is refused."""
import random

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

mpmath.mp.dps = 40

POSITIVE_SAMPLES = [mpmath.mpf(1) / 7, mpmath.mpf(3) / 4, mpmath.mpf(2), mpmath.mpf(53) / 10]


@pytest.fixture()
def env():
    p = q.ExprPool()
    return p, p.symbol("t"), p.symbol("x", q.Domain.Positive), p.symbol("y", q.Domain.Positive)


def quad_at(f, t, lo, hi, values):
    def fn(u):
        return to_mp(f, {str(t): u, **values})

    with mpmath.workdps(60):
        return mpmath.quad(fn, [to_mp(lo, values), to_mp(hi, values)])


# name, build(p, t, x, y) -> (integrand, lower, upper); x and y are declared positive.
VALUES = [
    # The integrand's pole at t = 0 lies below 1 and below every positive x.
    ("reciprocal_to_x", lambda p, t, x, y: (1 / t, p.integer(1), x)),
    ("inverse_square_to_x", lambda p, t, x, y: (-1 / t ** 2, p.integer(1), x)),
    ("reciprocal_from_x", lambda p, t, x, y: (1 / t, x, p.integer(2))),
    ("shifted_pole_to_x", lambda p, t, x, y: (1 / (t + 1), p.integer(0), x)),
    ("pole_left_of_both", lambda p, t, x, y: (1 / (t + 2) ** 2, x, x + y)),
    ("pole_in_parameter", lambda p, t, x, y: ((t + y) ** -2, p.integer(0), p.integer(1))),
    ("log_to_x", lambda p, t, x, y: (q.log(t), p.integer(1), x)),
    # Radicands quadratic in t with the parameter as radius: the antiderivative's
    # asin(t/x) and sqrt(x^2 - t^2) at t = x need x > 0.
    ("quarter_disc", lambda p, t, x, y: (q.sqrt(x ** 2 - t ** 2), p.integer(0), x)),
    ("half_disc", lambda p, t, x, y: (q.sqrt(x ** 2 - t ** 2), -x, x)),
    ("disc_strip", lambda p, t, x, y: (q.sqrt(x ** 2 - t ** 2), x / 2, x)),
    ("arcsine_to_radius", lambda p, t, x, y: (1 / q.sqrt(x ** 2 - t ** 2), p.integer(0), x)),
    ("disc_second_moment", lambda p, t, x, y: (t ** 2 * q.sqrt(x ** 2 - t ** 2), -x, x)),
    ("scaled_lorentz", lambda p, t, x, y: (1 / (t ** 2 + x ** 2), p.integer(0), x)),
    ("constant_base_to_x", lambda p, t, x, y: (p.integer(2) ** t, p.integer(0), x)),
    # Γ and ψ have their poles at 0, −1, −2, …, all left of a positive bound.
    ("gamma_times_digamma_unit_step", lambda p, t, x, y: (q.gamma(t) * q.digamma(t), x, x + 1)),
    ("digamma_over_gamma", lambda p, t, x, y: (q.digamma(t) / q.gamma(t), x, x + y)),
    ("shifted_gamma_times_digamma", lambda p, t, x, y: (q.gamma(t + y) * q.digamma(t + y), p.integer(0), x)),
    ("digamma_unit_step", lambda p, t, x, y: (q.digamma(t), x, x + 1)),
    ("trigamma_to_twice", lambda p, t, x, y: (q.trigamma(t), x, 2 * x)),
]


@pytest.mark.parametrize("name,build", VALUES, ids=[v[0] for v in VALUES])
def test_values_agree_with_quadrature_at_positive_samples(env, name, build):
    p, t, x, y = env
    f, lo, hi = build(p, t, x, y)
    value = q.integrate_definite(f, t, lo, hi).value
    for k, xv in enumerate(POSITIVE_SAMPLES):
        values = {"x": xv, "y": POSITIVE_SAMPLES[-1 - k]}
        mine, ref = to_mp(value, values), quad_at(f, t, lo, hi, values)
        assert abs(mine - ref) <= mpmath.mpf(10) ** -28 * (1 + abs(ref)), (name, str(value), values, ref)


# Antiderivatives that jump between the bounds for some admissible value (a pole that a real parameter of the
# integrand may put inside is kept out by a condition: test_integrate_definite's parameter poles).
REFUSED = [
    # F = atan(tan(t/2)/√3)·2/√3 jumps at t = π, which a positive c may pass.
    # Converges only for base y > 1; y declared positive may be below 1.
    ("constant_base_of_either_side", lambda p, t: (1 / (p.symbol("y", q.Domain.Positive) ** t + 1), p.integer(0),
                                                   p.pos_infinity())),
    # A real start may put a pole of Γ between the bounds.
    ("gamma_times_digamma_from_a_real_start", lambda p, t: (q.gamma(t) * q.digamma(t), p.symbol("s"),
                                                            p.symbol("s") + 1)),
]


@pytest.mark.parametrize("name,build", REFUSED, ids=[v[0] for v in REFUSED])
def test_undecided_by_the_domains_is_refused(env, name, build):
    p, t, _, _ = env
    f, lo, hi = build(p, t)
    with pytest.raises(q.IntegrationError) as info:
        q.integrate_definite(f, t, lo, hi)
    assert info.value.code == "E-INT-001"


# Calls whose argument is linear in t with a parametric root r: the interval is
# cut at r clamped into it (min and max where the domains leave it open). Each
# row: name, build(p, t, s, a) with s real and a positive, bounds, the root as a
# function of the sample values (the reference quadrature is cut there too).
CLAMPED = [
    ("abs_square_root_in_range", lambda p, t, s, a: q.abs(s ** 2 - t), 0, 2, lambda v: v["s"] ** 2),
    ("abs_positive_root", lambda p, t, s, a: q.abs(t - a), 0, 1, lambda v: v["a"]),
    ("abs_root_left_of_interval", lambda p, t, s, a: t * q.abs(t + a), 0, 3, lambda v: -v["a"]),
    ("abs_scaled_argument", lambda p, t, s, a: q.abs(a * t - 1), 0, 1, lambda v: 1 / v["a"]),
    ("sign_real_root", lambda p, t, s, a: p.func("sign", [t - s]), -1, 1, lambda v: v["s"]),
    ("heaviside_real_root", lambda p, t, s, a: t * p.func("heaviside", [t - s]), 0, 2, lambda v: v["s"]),
    ("abs_reversed_bounds", lambda p, t, s, a: q.abs(t - s ** 2), 2, 0, lambda v: v["s"] ** 2),
]
CLAMP_SAMPLES = [{"s": mpmath.mpf(s), "a": mpmath.mpf(a)}
                 for s, a in [(0.3, 0.25), (-1.2, 0.8), (1.7, 2.5), (-0.05, 7), (2.4, 0.6)]]


@pytest.mark.parametrize("name,build,lo,hi,root", CLAMPED, ids=[c[0] for c in CLAMPED])
def test_parametric_sign_changes_are_cut_at_the_clamped_root(env, name, build, lo, hi, root):
    p, t, _, _ = env
    s, a = p.symbol("s", q.Domain.Real), p.symbol("a", q.Domain.Positive)
    f = build(p, t, s, a)
    value = q.integrate_definite(f, t, p.integer(lo), p.integer(hi)).value
    for values in CLAMP_SAMPLES:
        r = root(values)
        cuts = [lo] + ([r] if min(lo, hi) < r < max(lo, hi) else []) + [hi]
        with mpmath.workdps(60):
            ref = mpmath.quad(lambda u: to_mp(f, {"t": u, **values}), sorted(cuts, reverse=lo > hi))
        mine = to_mp(value, values)
        assert abs(mine - ref) <= mpmath.mpf(10) ** -28 * (1 + abs(ref)), (name, str(value), values, ref)


# The same split up to a bound a > 0: the bounds are ordered by their declared domains, the root s (real) clamped
# into [0, a].
@pytest.mark.parametrize("build", [lambda t, s: q.abs(t - s), lambda t, s: t * q.abs(t - s),
                                   lambda t, s: q.sign(t - s)], ids=["abs", "moment_of_abs", "sign"])
def test_parametric_sign_change_up_to_a_parametric_bound(env, build):
    p, t, _, _ = env
    s, a = p.symbol("s", q.Domain.Real), p.symbol("a", q.Domain.Positive)
    f = build(t, s)
    value = q.integrate_definite(f, t, p.integer(0), a).value
    for values in CLAMP_SAMPLES:
        cuts = [0] + ([values["s"]] if 0 < values["s"] < values["a"] else []) + [values["a"]]
        with mpmath.workdps(60):
            ref = mpmath.quad(lambda u: to_mp(f, {"t": u, **values}), cuts)
        assert abs(to_mp(value, values) - ref) <= mpmath.mpf(10) ** -28 * (1 + abs(ref)), (str(value), values, ref)


def test_parametric_sign_change_of_undecided_slope_is_refused(env):
    p, t, _, _ = env
    s = p.symbol("s", q.Domain.Real)
    with pytest.raises(q.IntegrationError):
        q.integrate_definite(q.abs(s * t - 1), t, p.integer(0), p.integer(1))


def random_cases(rng, p, t):
    """(integrand, lower, upper, parameter values, reference cut points) of the classes above, at random."""
    x, big_r, s = p.symbol("x", q.Domain.Positive), p.symbol("R", q.Domain.Positive), p.symbol("s", q.Domain.Real)
    pi = p.symbol("pi", q.Domain.Positive)
    for _ in range(4):
        # A pole at -k, left of 0 <= c and of every positive x.
        k, c, n = rng.randint(1, 4), rng.randint(0, 3), rng.randint(1, 3)
        xv = mpmath.mpf(rng.randint(1, 40)) / 8
        yield (rng.randint(1, 5) * t ** rng.randint(0, 2) / (t + k) ** n, p.integer(c), x, {"x": xv}, [])
        # A quadratic radicand of radius R, between two fractions of R.
        lo, hi = sorted(rng.sample(range(-4, 5), 2))
        poly = rng.randint(1, 3) * t ** rng.randint(0, 2) + rng.randint(-2, 2)
        rv = mpmath.mpf(rng.randint(1, 30)) / 8
        yield (poly * q.sqrt(big_r ** 2 - t ** 2), big_r * lo / 4, big_r * hi / 4, {"R": rv}, [])
        # Powers of a constant base on a half line.
        base = p.rational(rng.randint(3, 9), 2)
        yield (t ** rng.randint(0, 2) * base ** (-t), p.integer(0), p.pos_infinity(), {}, [])
        # abs of an argument with a parametric root.
        sv = mpmath.mpf(rng.randint(-20, 20)) / 8
        m = rng.randint(1, 3)
        yield (q.abs(m * t - s), p.integer(-1), p.integer(2), {"s": sv}, [sv / m])
        # A rational function of exp(i·t) with a pole off the unit circle.
        z0 = p.rational(rng.choice([1, 3, 5, 7]), 4) * rng.choice([1, -1]) + rng.choice([0, 1]) * p.imaginary_unit() / 3
        yield (q.exp(rng.randint(0, 2) * p.imaginary_unit() * t) / (q.exp(p.imaginary_unit() * t) - z0), -pi, pi, {},
               [])


def test_random_instances_of_the_parametric_classes_against_quadrature():
    rng = random.Random(20261215)
    p = q.ExprPool()
    t = p.symbol("t")
    answered = 0
    for f, lo, hi, values, cuts in random_cases(rng, p, t):
        try:
            value = q.integrate_definite(f, t, lo, hi).value
        except q.IntegrationError:
            continue
        answered += 1
        ends = [to_mp(e, values) if "∞" not in str(e) else mpmath.inf for e in (lo, hi)]
        inner = [c for c in cuts if min(ends) < c < max(ends)]
        with mpmath.workdps(60):
            ref = mpmath.quad(lambda u: to_mp(f, {"t": u, **values}), [ends[0], *inner, ends[1]])
        mine = to_mp(value, values)
        assert abs(mine - ref) <= mpmath.mpf(10) ** -25 * (1 + abs(ref)), (str(f), str(lo), str(hi), values, str(value))
    assert answered == 20


# Antiderivatives of rational functions of sin and cos with a positive parameter
# jump where their tan(x/2) or tan(x) has a pole; the increments there are
# subtracted, so the answer is the integral for every a > 0 and not F(b) - F(a)
# (0 over a period). name, build(p, x, a, pi) -> (integrand, lower, upper).
JUMPING = [
    ("shifted_cos_period", lambda p, x, a, pi: (1 / (a + 2 + q.cos(x)), p.integer(0), 2 * pi)),
    ("cos_touching_zero_as_a_falls", lambda p, x, a, pi: (1 / (a + 1 + q.cos(x)), p.integer(0), 2 * pi)),
    ("sin_squared_period", lambda p, x, a, pi: (1 / (a + q.sin(x) ** 2), p.integer(0), 2 * pi)),
    ("cos_squared_half_period", lambda p, x, a, pi: (1 / (a + q.cos(x) ** 2), p.integer(0), pi)),
    ("past_one_jump", lambda p, x, a, pi: (1 / (a + 2 + q.cos(x)), p.integer(0), pi + 1)),
    ("reversed_past_one_jump", lambda p, x, a, pi: (1 / (a + 2 + q.cos(x)), pi + 1, p.integer(0))),
]
JUMPING_SAMPLES = [mpmath.mpf(1) / 5, mpmath.mpf(3) / 2, mpmath.mpf(4), mpmath.mpf(41) / 3]


@pytest.mark.parametrize("name,build", JUMPING, ids=[c[0] for c in JUMPING])
def test_parametric_jumps_of_the_antiderivative_are_corrected(name, build):
    p = q.ExprPool()
    x, a, pi = p.symbol("x"), p.symbol("a", q.Domain.Positive), p.symbol("pi", q.Domain.Positive)
    f, lo, hi = build(p, x, a, pi)
    value = q.integrate_definite(f, x, lo, hi).value
    for av in JUMPING_SAMPLES:
        ref = quad_at(f, x, lo, hi, {"a": av})
        mine = to_mp(value, {"a": av})
        assert abs(mine - ref) <= mpmath.mpf(10) ** -25 * (1 + abs(ref)), (name, str(value), av, ref)


@pytest.mark.parametrize("build,numeric", [
    (lambda x, a: 1 / (2 + q.cos(a * x)), lambda s, a: 1 / (2 + mpmath.cos(a * s))),
    (lambda x, a: 1 / (2 + q.sin(a * x)), lambda s, a: 1 / (2 + mpmath.sin(a * s))),
], ids=["cosine", "sine"])
def test_half_angle_antiderivatives_without_jumps_need_no_scan(build, numeric):
    # The antiderivative through tan(a·x/2) is written without its jumps at
    # x = (2k + 1)π/a, so an upper bound past them, wherever they lie, needs no correction.
    p = q.ExprPool()
    x, a, pi = p.symbol("x"), p.symbol("a", q.Domain.Positive), p.symbol("pi", q.Domain.Positive)
    v = q.integrate_definite(build(x, a), x, p.integer(0), 2 * pi).value
    for av in (0.4, 1.5, 3.25):
        r = q.evaluate(v, {a: q.ArbBall(av), pi: q.ArbBall(float(mpmath.pi))})
        assert r.status == "ok"
        want = mpmath.quad(lambda s: numeric(s, av), mpmath.linspace(0, 2 * mpmath.pi, 9))
        assert float(r.value.mid) == pytest.approx(float(want), rel=1e-9)


def test_random_parametric_trigonometric_integrals_against_quadrature():
    """c·a + d + cos x or sin x over random bounds that pass 0, 1 or 2 jumps: every answer at four values of a."""
    rng = random.Random(20261217)
    answered = 0
    for _ in range(10):
        p = q.ExprPool()
        x, a, pi = p.symbol("x"), p.symbol("a", q.Domain.Positive), p.symbol("pi", q.Domain.Positive)
        trig = rng.choice([q.cos, q.sin])(x)
        shift = p.rational(rng.randint(2, 6), 2)
        f = 1 / (rng.randint(1, 3) * a + shift + trig) * rng.randint(1, 3)
        lo = p.integer(rng.randint(-2, 1))
        hi = rng.randint(1, 4) * pi + p.rational(rng.randint(-3, 3), 4)
        try:
            value = q.integrate_definite(f, x, lo, hi).value
        except q.IntegrationError as e:
            assert e.code == "E-INT-001"
            continue
        answered += 1
        for av in JUMPING_SAMPLES:
            ref = quad_at(f, x, lo, hi, {"a": av})
            mine = to_mp(value, {"a": av})
            assert abs(mine - ref) <= mpmath.mpf(10) ** -20 * (1 + abs(ref)), (str(f), str(hi), str(value), av)
    assert answered >= 8, answered


def holds(condition, values):
    """Whether a side condition ("E > 0", "E ≠ 0", "E ∈ NonNegative") holds at the values; None when it names
    something else (the integration variable of an antiderivative's rewrite)."""
    for op, test in ((" > 0", lambda v: v > 0), (" ≠ 0", lambda v: v != 0), (" ∈ NonNegative", lambda v: v >= 0)):
        if condition.endswith(op):
            text = condition[: -len(op)].replace("^", "**")
            names = {"sqrt": mpmath.sqrt, "log": mpmath.log, "atan": mpmath.atan, "abs": abs, **values}
            try:
                return test(eval(text, {"__builtins__": {}}, names))
            except NameError:
                return None
    raise AssertionError(f"unknown side condition {condition!r}")


# Parametric answers: wherever the declared domain of the parameter admits a value
# at which the answer has no value, or the integral diverges, a side condition
# excludes it; where every condition holds, the answer is the integral.
# name, build(p, x, a, b) with a positive and b real -> (integrand, lower, upper),
# the parameter, values where the answer holds, admissible values it must exclude.
INF = None
CONDITIONED = [
    ("quadratic_leading", lambda p, x, a, b: (1 / (a * x ** 2 + x + 1), 0, 1), "a", [0.3, 2, 5.3], [0.25, 0.125]),
    ("quadratic_constant", lambda p, x, a, b: (1 / (x ** 2 + x + a), 0, 1), "a", [0.3, 1, 3], [0.25, 0.125]),
    ("quadratic_over_x", lambda p, x, a, b: (x / (a * x ** 2 + x + 1), 0, 1), "a", [0.3, 2], [0.25, 0.125]),
    ("two_shifted_poles", lambda p, x, a, b: (1 / ((x + a) * (x + 1)), 0, INF), "a", [0.5, 3], [1]),
    ("pole_reached_by_real_shift", lambda p, x, a, b: (1 / ((x + b) * (x + 1)), 0, INF), "b", [0.5, 3], [1, 0, -0.5]),
    ("power_at_zero", lambda p, x, a, b: (x ** (-a), 0, 1), "a", [0.5, 1 / 7], [1, 2]),
    ("real_power_at_zero", lambda p, x, a, b: (x ** b, 0, 1), "b", [0.5, -0.5, 3], [-1, -2]),
    ("log_times_power", lambda p, x, a, b: (q.log(x) * x ** (-a), 0, 1), "a", [0.5], [1, 1.5]),
    ("power_at_infinity", lambda p, x, a, b: (x ** (-a), 1, INF), "a", [2, 3.5], [1, 0.5]),
    ("real_power_at_infinity", lambda p, x, a, b: ((x + 1) ** b, 0, INF), "b", [-2, -1.5], [-1, 0, 1]),
    # A logarithmic singularity at 0 with the other bound a parameter: the
    # one-sided limit there, not 0·log(0).
    ("log_to_positive", lambda p, x, a, b: (q.log(x), 0, a), "a", [1.5, 1 / 7, 5.3], []),
    ("x_log_to_positive", lambda p, x, a, b: (x * q.log(x), 0, a), "a", [1.5, 1 / 7], []),
    ("log_squared_to_positive", lambda p, x, a, b: (q.log(x) ** 2, 0, a), "a", [1.5, 1 / 7], []),
    ("log_over_root_to_positive", lambda p, x, a, b: (q.log(x) / q.sqrt(x), 0, a), "a", [1.5, 1 / 7], []),
    ("log_from_positive", lambda p, x, a, b: (q.log(x), a, 0), "a", [1.5], []),
    ("log_to_real", lambda p, x, a, b: (q.log(x), 0, b), "b", [1.5, 0.25], [-1]),
]


@pytest.mark.parametrize("name,build,param,good,bad", CONDITIONED, ids=[c[0] for c in CONDITIONED])
def test_side_conditions_name_where_a_parametric_answer_fails(name, build, param, good, bad):
    p = q.ExprPool()
    x, a, b = p.symbol("x"), p.symbol("a", q.Domain.Positive), p.symbol("b")
    f, lo, hi = build(p, x, a, b)
    ends = [e if isinstance(e, q.Expr) else p.pos_infinity() if e is INF else p.integer(e) for e in (lo, hi)]
    r = q.integrate_definite(f, x, *ends)
    conditions = r.verification["side_conditions"]
    for v in bad:
        verdicts = [holds(c, {param: mpmath.mpf(v)}) for c in conditions]
        assert False in verdicts, (name, v, str(r.value), conditions)
    for v in good:
        values = {param: mpmath.mpf(v)}
        assert all(holds(c, values) is not False for c in conditions), (name, v, conditions)
        with mpmath.workdps(60):
            span = [to_mp(e, values) if "∞" not in str(e) else mpmath.inf for e in ends]
            ref = mpmath.quad(lambda u: to_mp(f, {"x": u, **values}), span)
        mine = to_mp(r.value, values)
        assert abs(mine - ref) <= mpmath.mpf(10) ** -20 * (1 + abs(ref)), (name, v, str(r.value), ref)
