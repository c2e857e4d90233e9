"""integrate_definite with parameters: side conditions a person can read (each once, on the parameters only, none
the declared domains or the numbers decide), values at a bound with parameters where the antiderivative is a
one-sided limit, and the cost of the common parametric cases."""
import statistics
import time

import mpmath
import pytest

import quorvane as q
from mp_value import conditions_hold, to_mp

mpmath.mp.dps = 30


@pytest.fixture()
def env():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("a", q.Domain.Positive), p.symbol("b", q.Domain.Positive)


def quad(f, lo, hi, values):
    with mpmath.workdps(40):
        return mpmath.quad(lambda u: to_mp(f, {"x": u, **values}), [to_mp(lo, values), to_mp(hi, values)])


def conditions(r):
    return r.verification["side_conditions"]


# name, build(p, x, a, b) with a, b positive -> (integrand, lower, upper), the conditions the answer states (c is
# a real parameter).
READABLE = [
    # a ≠ 0 from the antiderivative's step and again from the difference; the pole π/(2a) stays past 1/10.
    ("scaled_tangent_squared", lambda p, x, a, b: (q.tan(a * x) ** 2, p.integer(0), p.rational(1, 10)),
     ["((pi * 1/2) + (a * -1/10)) > 0"]),
    ("scaled_arctangent", lambda p, x, a, b: (q.atan(a * x), p.integer(0), p.integer(1)), []),
    # a ≠ 0, 2 ≠ 0 and sqrt(a) ≠ 0 twice.
    ("lorentz_of_root", lambda p, x, a, b: (1 / (x ** 2 + a), p.integer(0), p.integer(1)), []),
    ("lorentz_of_square", lambda p, x, a, b: (1 / (x ** 2 + a ** 2), p.integer(0), b), []),
    # 2 ≠ 0, sqrt(c^2) ≠ 0 twice beside c ≠ 0, and c^2 ≥ 0 for a real c.
    ("lorentz_of_real_square", lambda p, x, a, b: (1 / (x ** 2 + p.symbol("c") ** 2), p.integer(0), p.integer(1)),
     ["c ≠ 0"]),
    # 1 + a^2 ≠ 0.
    ("damped_sine", lambda p, x, a, b: (q.exp(a * x) * q.sin(x), p.integer(0), p.symbol("pi")), []),
    # 3 − √3 ≠ 0, and 1 + (2 − √3)·cos b ≠ 0, which |cos b| ≤ 1 decides.
    ("cosine_shift_squared", lambda p, x, a, b: (1 / (2 + q.cos(x)) ** 2, p.integer(0), b), []),
    # x ≠ 0 from the antiderivative's partial fractions.
    ("partial_fractions", lambda p, x, a, b: (1 / (x * (x + a)), p.integer(1), b), []),
    # c + 1 ≠ 0 three times beside c + 1 > 0 (c real), which implies it.
    ("log_times_real_power", lambda p, x, a, b: (q.log(x) * x ** p.symbol("c"), p.integer(0), p.integer(1)),
     ["(c + 1) > 0"]),
    # sin a ≠ 0 and sin(7a/5) ≠ 0 beside sin a·sin(7a/5) > 0, which implies them.
    ("scaled_cosecant_squared", lambda p, x, a, b: (1 / q.sin(a * x) ** 2, p.integer(1), p.rational(7, 5)),
     ["(pi + (a * -2/5)) > 0", "(sin(a) * sin((a * 7/5))) > 0"]),
    ("cosecant_squared_moved_by_both_bounds", lambda p, x, a, b: (1 / q.sin(x) ** 2, a, a + 1),
     ["(sin(a) * sin((a + 1))) > 0"]),
    # A positive factor of a condition is no part of it.
    ("quadratic_leading", lambda p, x, a, b: (1 / (a * x ** 2 + x + 1), p.integer(0), p.integer(1)),
     ["(-1 + (a * 4)) > 0"]),
]


@pytest.mark.parametrize("name,build,expected", READABLE, ids=[c[0] for c in READABLE])
def test_side_conditions_are_stated_once_on_the_parameters_and_only_when_undecided(env, name, build, expected):
    p, x, a, b = env
    f, lo, hi = build(p, x, a, b)
    r = q.integrate_definite(f, x, lo, hi)
    assert conditions(r) == expected, (name, conditions(r))
    values = {"a": mpmath.mpf(7) / 4, "b": mpmath.mpf(3) / 2, "c": mpmath.mpf(1) / 3}
    ref = quad(f, lo, hi, values)
    assert abs(to_mp(r.value, values) - ref) <= mpmath.mpf(10) ** -20 * (1 + abs(ref)), (name, str(r.value))


@pytest.mark.parametrize("domain", [q.Domain.Positive, q.Domain.NonNegative, q.Domain.NonZero])
def test_no_condition_on_a_variable_of_integration_declared_with_a_domain(domain):
    # The integrand is read in a real variable of the same name; the partial fractions' x ≠ 0 on it is no
    # condition of the answer either.
    p = q.ExprPool()
    x, a = p.symbol("x", domain), p.symbol("a", q.Domain.Positive)
    f = 1 / (x * (x + a))
    r = q.integrate_definite(f, x, p.integer(1), p.integer(2))
    assert conditions(r) == [], conditions(r)
    values = {"a": mpmath.mpf(7) / 4}
    ref = quad(f, p.integer(1), p.integer(2), values)
    assert abs(to_mp(r.value, values) - ref) <= mpmath.mpf(10) ** -20 * (1 + abs(ref)), str(r.value)


# A singular point that a real parameter c moves onto a bound: where the integrand is integrable there (u^r, u
# affine, −1 < r < 0) the conditions admit it, and the value holds there; where it is not, they exclude it.
# name, integrand of (x, c) over [0, 1], the value of c that puts the point on a bound, the value there (None:
# divergent, so excluded).
ON_A_BOUND = [
    ("inverse_root_to_its_zero", lambda x, c: 1 / q.sqrt(c - x), 1, mpmath.mpf(2)),
    ("inverse_root_from_its_zero", lambda x, c: 1 / q.sqrt(x - c), 0, mpmath.mpf(2)),
    ("pole", lambda x, c: 1 / (c - x), 1, None),
    ("root_times_pole", lambda x, c: 1 / (q.sqrt(c - x) * (c - x)), 1, None),
    ("root_beside_a_pole_there", lambda x, c: 1 / q.sqrt(c - x) + 1 / (x - c), 1, None),
]


@pytest.mark.parametrize("name,build,touching,value", ON_A_BOUND, ids=[c[0] for c in ON_A_BOUND])
def test_a_parameter_may_put_an_integrable_point_on_a_bound(name, build, touching, value):
    p = q.ExprPool()
    x, c = p.symbol("x"), p.symbol("c")
    f = build(x, c)
    r = q.integrate_definite(f, x, p.integer(0), p.integer(1))
    at = {"c": mpmath.mpf(touching)}
    assert conditions_hold(conditions(r), at) == (value is not None), (name, conditions(r))
    if value is not None:
        assert abs(to_mp(r.value, at) - value) <= mpmath.mpf(10) ** -25, (name, str(r.value))


def test_an_answer_holds_somewhere_or_is_refused():
    # Merged-looking roots √(x + r)·√(x − r) left of both zeros: the value's roots √(−2 + r), √(−2 − r) ask
    # r ≥ 2 and r ≤ −2 at once, which no r meets; such an answer is no answer.
    p = q.ExprPool()
    x, r = p.symbol("x"), p.symbol("r")
    f = q.sqrt(x + r) * q.sqrt(x - r)
    try:
        answer = q.integrate_definite(f, x, p.integer(-3), p.integer(-2))
    except q.IntegrationError as e:
        assert e.code == "E-INT-001"
        return
    met = [v for v in ("-3", "-1.5", "0", "0.5", "1.9", "2.5") if conditions_hold(conditions(answer), {"r": mpmath.mpf(v)})]
    assert met, conditions(answer)
    for v in met:
        values = {"r": mpmath.mpf(v)}
        ref = quad(f, p.integer(-3), p.integer(-2), values)
        assert abs(to_mp(answer.value, values) - ref) <= mpmath.mpf(10) ** -20 * (1 + abs(ref)), (v, str(answer.value))


# A logarithm or power of the antiderivative whose argument vanishes at a bound with parameters: the value there
# is the one-sided limit from inside, not 0·log 0 (which made these refusals).
AT_PARAMETRIC_BOUND = [
    ("log_to_a", lambda p, x, a, c: (q.log(a - x), p.integer(0), a)),
    ("log_from_a", lambda p, x, a, c: (q.log(a - x), a, p.integer(0))),
    ("log_above_a", lambda p, x, a, c: (q.log(x - a), a, a + 1)),
    ("x_log_above_a", lambda p, x, a, c: ((x - a) * q.log(x - a), a, 2 * a)),
    ("power_to_a", lambda p, x, a, c: ((a - x) ** c, p.integer(0), a)),
]


@pytest.mark.parametrize("name,build", AT_PARAMETRIC_BOUND, ids=[c[0] for c in AT_PARAMETRIC_BOUND])
def test_antiderivative_at_a_parametric_bound_is_its_one_sided_limit(env, name, build):
    p, x, a, _ = env
    c = p.symbol("c", q.Domain.Positive)
    f, lo, hi = build(p, x, a, c)
    r = q.integrate_definite(f, x, lo, hi)
    assert "log(0)" not in str(r.value) and "0^" not in str(r.value), str(r.value)
    for av, cv in [("0.3", "0.5"), ("1", "2"), ("4.25", "0.25")]:
        values = {"a": mpmath.mpf(av), "c": mpmath.mpf(cv)}
        ref = quad(f, lo, hi, values)
        assert abs(to_mp(r.value, values) - ref) <= mpmath.mpf(10) ** -15 * (1 + abs(ref)), (name, av, str(r.value))


def cpu_seconds(call, repeat=5):
    """The median CPU time of call() over a few runs (CPU time, not wall time: the machine may be loaded)."""
    spent = []
    for _ in range(repeat):
        t0 = time.process_time()
        call()
        spent.append(time.process_time() - t0)
    return statistics.median(spent)


# Integrands whose form shows them and their antiderivatives continuous between the bounds: no scan for poles or
# jumps has anything to find there.
SMOOTH = [
    lambda p, x, a: (x ** a, 0, 1),
    lambda p, x, a: (1 / (x + a), 0, 1),
    lambda p, x, a: (q.sin(a * x), 0, p.symbol("pi")),
    lambda p, x, a: (q.exp(-a * x), 0, 1),
    lambda p, x, a: (1 / (x ** 2 + a), 0, 1),
    lambda p, x, a: (x * q.exp(a * x), 0, 1),
    lambda p, x, a: (a * x ** 3 + x, 0, 1),
]


def test_smooth_parametric_integrals_skip_the_numeric_scans():
    def run(build):
        p = q.ExprPool()
        x, a = p.symbol("x"), p.symbol("a", q.Domain.Positive)
        f, lo, hi = build(p, x, a)
        lo, hi = (p.integer(e) if isinstance(e, int) else e for e in (lo, hi))
        return lambda: q.integrate_definite(f, x, lo, hi)

    for build in SMOOTH:
        run(build)()  # answered
    # Each took 7 to 15 ms of scanning before; the median is now well under a millisecond.
    assert statistics.median(cpu_seconds(run(build)) for build in SMOOTH) < 0.005


def test_high_power_is_checked_without_splitting_the_quadrature_to_its_limit(env):
    p, x, _, _ = env
    r = q.integrate_definite(x ** 100, x, p.integer(0), p.integer(2))
    t0 = time.process_time()
    status = r.verification["status"]
    # A width of 10^-10 asked of a value near 2.5·10^28 split [0, 2] into 4096 pieces (2 to 3 s).
    assert time.process_time() - t0 < 0.5 and status == "numerically_checked"


def test_half_line_answer_is_checked_up_to_a_point_past_which_its_form_is_continuous(env):
    # No quadrature encloses ∫_a^∞ dx/(x·log²x); past a + 1 the antiderivative −1/log x is continuous by its form, so
    # the instances check [a, a + 2] and the rest is the exact limit. The answer holds for a > 1 (log a ≠ 0 is
    # implied and not stated again).
    p, x, a, _ = env
    r = q.integrate_definite(1 / (x * q.log(x) ** 2), x, a, p.pos_infinity())
    assert conditions(r) == ["(a + -1) > 0"], conditions(r)
    for av in ("1.25", "3", "40"):
        # x = e^u: the same integral as ∫ du/u² over [log a, ∞), which quadrature handles.
        ref = mpmath.quad(lambda u: 1 / u ** 2, [mpmath.log(mpmath.mpf(av)), mpmath.inf])
        assert abs(to_mp(r.value, {"a": mpmath.mpf(av)}) - ref) <= mpmath.mpf(10) ** -20 * (1 + abs(ref)), av
