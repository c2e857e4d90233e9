"""Antiderivatives of principal-branch integrands hold on both sides of every point where the
integrand has a kink or a branch point: F′ = f beside each such point, and F continuous across it
wherever f is finite there and real on one side at least (F(r + h) − F(r − h) equals a quadrature
of f). What cannot be written so is a coded refusal, never a jumping answer. Inside a stretch
where f is imaginary on both sides an answer real where f is real may step: no form is real on
two real stretches, continuous and an antiderivative across the imaginary one between them
(√x·√(x − 1) integrates to iπ/8 over [0, 1]). Values are principal: √ and log of a negative number
are those of mpmath."""
import random
from fractions import Fraction

import mpmath
import pytest

import quorvane as q
from mp_value import conditions_hold, to_mp

REFUSAL = "E-INT-001"
sqrt, exp, log = q.sqrt, q.exp, q.log


@pytest.fixture(autouse=True)
def thirty_digits():
    with mpmath.workdps(30):
        yield


def mp(v):
    f = Fraction(v)
    return mpmath.mpf(f.numerator) / f.denominator


def value(e, t, **env):
    return mpmath.mpc(to_mp(e, {"x": t, **env}))


def finite(numeric, t):
    try:
        return mpmath.isfinite(mpmath.mpc(numeric(t)))
    except (ZeroDivisionError, ValueError):
        return False


def bounded_near(numeric, r):
    """Whether f stays bounded beside r: finite on both sides, not growing like a pole."""
    near, far = mpmath.mpf(10) ** -12, mpmath.mpf(10) ** -6
    for s in (-1, 1):
        if not (finite(numeric, r + s * near) and finite(numeric, r + s * far)):
            return False
        if abs(mpmath.mpc(numeric(r + s * near))) > 4 * (1 + abs(mpmath.mpc(numeric(r + s * far)))):
            return False
    return True


def real_beside(numeric, r):
    eps = mpmath.mpf(10) ** -9
    for s in (-1, 1):
        v = mpmath.mpc(numeric(r + s * eps))
        if abs(v.imag) <= mpmath.mpf(10) ** -20 * abs(v):
            return True
    return False


def faults(F, numeric, points, env=None):
    """What is wrong with F as an antiderivative of f beside the points: F′ ≠ f on either side,
    a jump across a point where f is bounded and real on one side at least."""
    env = env or {}
    out = []
    for r in points:
        for s in (-1, 1):
            for d in (mpmath.mpf(1) / 7, mpmath.mpf(1) / 1000):
                t = r + s * d
                if not finite(numeric, t):
                    continue
                got = mpmath.diff(lambda u: value(F, u, **env), t)
                want = mpmath.mpc(numeric(t))
                if abs(got - want) > mpmath.mpf(10) ** -10 * (1 + abs(want)):
                    out.append(("derivative", float(t), complex(got), complex(want)))
        if not (bounded_near(numeric, r) and real_beside(numeric, r)):
            continue
        h = mpmath.mpf(10) ** -3
        want = mpmath.quad(numeric, [r - h, r, r + h])
        # A side where F sits on a cut of its own (atan of an imaginary argument past ±i) takes
        # the value of either side of the cut, as a convention picks: F read on the line, or
        # just above or below it, must not jump in one of these readings at least.
        steps = [value(F, r + h + tilt, **env) - value(F, r - h + tilt, **env)
                 for tilt in (0, mpmath.mpc(0, mpmath.mpf(10) ** -20), mpmath.mpc(0, -mpmath.mpf(10) ** -20))]
        step = min(steps, key=lambda v: abs(v - want))
        if abs(step - want) > mpmath.mpf(10) ** -12:
            out.append(("jump", float(r), complex(step), complex(want)))
    return out


def answer(f, x):
    """F, or None for a coded refusal."""
    try:
        return q.integrate(f, x).value
    except q.IntegrationError as e:
        assert e.code == REFUSAL, str(e)
        return None


def m_sqrt(v):
    return mpmath.sqrt(mpmath.mpc(v))


# name, integrand, the same in mpmath, the points where it may kink or branch. Each was answered
# with a jump or without a value at one of the points: now an answer that holds on both sides of
# each (see faults) or a coded refusal.
ROWS = [
    ("root_of_x2_exp", lambda x: sqrt(x ** 2 * exp(x)), lambda t: m_sqrt(t ** 2 * mpmath.exp(t)), [0]),
    ("root_of_x2_exp_2x", lambda x: sqrt(x ** 2 * exp(2 * x)), lambda t: m_sqrt(t ** 2 * mpmath.exp(2 * t)), [0]),
    ("x_root_of_x2_exp", lambda x: x * sqrt(x ** 2 * exp(x)), lambda t: t * m_sqrt(t ** 2 * mpmath.exp(t)), [0]),
    ("root_of_x2_exp_over_x", lambda x: sqrt(x ** 2 * exp(x)) / x, lambda t: m_sqrt(t ** 2 * mpmath.exp(t)) / t, [0]),
    ("three_halves_of_x2_exp", lambda x: (x ** 2 * exp(x)) ** Fraction(3, 2),
     lambda t: m_sqrt(t ** 2 * mpmath.exp(t)) ** 3, [0]),
    ("root_of_x2_gaussian", lambda x: sqrt(x ** 2 * exp(-x ** 2)), lambda t: m_sqrt(t ** 2 * mpmath.exp(-t ** 2)), [0]),
    ("root_of_shifted_square_exp", lambda x: sqrt((x - 1) ** 2 * exp(x)),
     lambda t: m_sqrt((t - 1) ** 2 * mpmath.exp(t)), [1]),
    ("x_root_of_exp_shifted_square", lambda x: x * sqrt(exp(x) * (x - 1) ** 2),
     lambda t: t * m_sqrt(mpmath.exp(t) * (t - 1) ** 2), [1]),
    ("split_root_of_x2_minus_x", lambda x: sqrt(x) * sqrt(x - 1), lambda t: m_sqrt(t) * m_sqrt(t - 1),
     [0, mpmath.mpf(1) / 2, 1]),
    ("root_of_x2_times_line", lambda x: sqrt(x ** 2 * (x + 3)), lambda t: m_sqrt(t ** 2 * (t + 3)), [-3, 0]),
    ("arccos_of_reciprocal", lambda x: q.acos(1 / x) / (x ** 2 * sqrt(x ** 2 - 1)),
     lambda t: mpmath.acos(1 / t) / (t ** 2 * m_sqrt(t ** 2 - 1)), [-1, 1]),
    ("root_times_arccos_of_reciprocal", lambda x: sqrt(x ** 2 - 1) * q.acos(1 / x) / x ** 4,
     lambda t: m_sqrt(t ** 2 - 1) * mpmath.acos(1 / t) / t ** 4, [-1, 1]),
    ("squared_arccos_of_reciprocal", lambda x: x ** 3 * q.acos(1 / x) ** 2, lambda t: t ** 3 * mpmath.acos(1 / t) ** 2,
     [-1, 0, 1]),
    ("root_of_quadratic_imaginary_between", lambda x: sqrt(x ** 2 - x - 3), lambda t: m_sqrt(t ** 2 - t - 3),
     [(1 - mpmath.sqrt(13)) / 2, mpmath.mpf(1) / 2, (1 + mpmath.sqrt(13)) / 2]),
    # By parts joins √x·√(2x + 1), both negative for x < −½; an answer through the join holds only
    # if it is shown right there, which a sum over roots with no value to compare cannot be.
    ("arctangent_of_roots_of_unlike_slopes", lambda x: q.atan(sqrt(x) - sqrt(2 * x + 1)),
     lambda t: mpmath.atan(m_sqrt(t) - m_sqrt(2 * t + 1)), [-mpmath.mpf(1) / 2, 0]),
]


# An exponential factor leaves the root (√(x²·eˣ) = √(x²)·e^(x/2)), whose square the square-factor
# stages keep continuous: these rows are answered.
ANSWERED_ROWS = {"root_of_x2_exp", "root_of_x2_exp_2x", "x_root_of_x2_exp", "root_of_x2_exp_over_x",
                 "three_halves_of_x2_exp", "root_of_x2_gaussian", "root_of_shifted_square_exp",
                 "x_root_of_exp_shifted_square"}


@pytest.mark.parametrize("name,build,numeric,points", ROWS, ids=[r[0] for r in ROWS])
def test_listed_rows_are_right_or_refused(pool, x, name, build, numeric, points):
    F = answer(build(x), x)
    assert F is not None or name not in ANSWERED_ROWS, name
    if F is not None:
        assert faults(F, numeric, [mpmath.mpf(p) for p in points]) == [], str(F)


def test_shifted_square_times_exp_for_a_positive_variable(pool):
    """Declared positive, the variable still crosses 1, where (x − 1)² turns."""
    x = pool.symbol("x", domain="positive")
    F = answer(x * sqrt(exp(x) * (x - 1) ** 2), x)
    assert faults(F, lambda t: t * abs(t - 1) * mpmath.exp(t / 2), [mpmath.mpf(1)]) == [], str(F)


# Valid answers that a merge of roots or a conjugate reaches: each is answered and holds on both
# sides of every point named (asin x past ±1 included, where the integrand is complex).
ANSWERED = [
    ("conjugate_of_difference", lambda x, d: 1 / (sqrt(x) - sqrt(x - 1)),
     lambda t, d: 1 / (m_sqrt(t) - m_sqrt(t - 1)), [0, 1]),
    ("conjugate_of_sum", lambda x, d: 1 / (sqrt(x) + sqrt(x + 1)), lambda t, d: 1 / (m_sqrt(t) + m_sqrt(t + 1)),
     [-1, 0]),
    # By parts leaves √(1 − x⁴)/√(1 − x²), which is √(1 + x²): 1 − x⁴ > 0 > 1 − x² never holds.
    ("quotient_of_roots_after_parts", lambda x, d: x ** 3 * q.asin(x) / sqrt(1 - x ** 4),
     lambda t, d: t ** 3 * mpmath.asin(t) / m_sqrt(1 - t ** 4), [-1, 0, 1]),
    ("radicands_with_a_positive_sum", lambda x, d: sqrt(1 - d * x) * sqrt(1 + d * x) * (1 + 2 * x + 3 * x ** 2),
     lambda t, d: m_sqrt(1 - d * t) * m_sqrt(1 + d * t) * (1 + 2 * t + 3 * t ** 2), [-2, 2]),
]


@pytest.mark.parametrize("name,build,numeric,points", ANSWERED, ids=[r[0] for r in ANSWERED])
def test_answers_reached_through_a_sound_merge(pool, x, name, build, numeric, points):
    d = pool.symbol("d")
    F = q.integrate(build(x, d), x).value
    # d = ½ puts the radicands' roots at ±2, the points named.
    for dv in (mpmath.mpf(1) / 2, -mpmath.mpf(1) / 2):
        assert faults(F, lambda t: numeric(t, dv), [mpmath.mpf(p) for p in points], {"d": dv}) == [], str(F)


def value_at_point(F, r):
    """F's value at x = r read as written (no limit), or None where it divides by zero or takes
    the logarithm of zero."""
    try:
        v = value(F, r)
    except ZeroDivisionError:
        return None
    return v if mpmath.isfinite(v) else None


def excluded_by_conditions(result, r):
    texts = result.verification.get("side_conditions") or []
    return bool(texts) and not conditions_hold(texts, {"x": r})


# A square factor under the root: √(s²·h) is |s|·√h on the line, so the antiderivative is
# sign(s)·(H − c). Written √(s²·h)/(s·√h)·(H − c), it is 0/0 at the roots of s and of h, where the
# integrand is finite. Each point listed is one where the integrand has a value: the answer has
# one there too, equal to its limits on both sides, or its conditions name the point.
VALUE_ROWS = [
    ("x2_times_line", lambda x: sqrt(x ** 2 * (x + 3)), lambda t: m_sqrt(t ** 2 * (t + 3)), [-3, 0]),
    ("x2_times_line_below", lambda x: sqrt(x ** 2 * (x - 1)), lambda t: m_sqrt(t ** 2 * (t - 1)), [0, 1]),
    ("x_times_root", lambda x: x * sqrt(x ** 2 * (x + 2)), lambda t: t * m_sqrt(t ** 2 * (t + 2)), [-2, 0]),
    ("over_x", lambda x: sqrt(x ** 2 * (x + 3)) / x, lambda t: m_sqrt(t ** 2 * (t + 3)) / t, [-3]),
    ("shifted_square", lambda x: sqrt((x - 1) ** 2 * (x + 3)), lambda t: m_sqrt((t - 1) ** 2 * (t + 3)), [-3, 1]),
    ("three_halves", lambda x: (x ** 2 * (x + 1)) ** Fraction(3, 2), lambda t: m_sqrt(t ** 2 * (t + 1)) ** 3,
     [-1, 0]),
    ("fourth_power", lambda x: sqrt(x ** 4 * (x + 1)), lambda t: m_sqrt(t ** 4 * (t + 1)), [-1, 0]),
    ("square_times_quadratic", lambda x: sqrt(x ** 2 * (x ** 2 + 1)), lambda t: m_sqrt(t ** 2 * (t ** 2 + 1)), [0]),
    ("square_times_two_lines", lambda x: sqrt(x ** 2 * (x - 1) * (x + 5)),
     lambda t: m_sqrt(t ** 2 * (t - 1) * (t + 5)), [-5, 0, 1]),
    ("square_times_exp", lambda x: sqrt((x - 1) ** 2 * exp(x)), lambda t: m_sqrt((t - 1) ** 2 * mpmath.exp(t)), [1]),
]


def test_square_factor_answers_have_a_value_where_the_integrand_has_one(pool, x):
    answered = with_values = 0
    wrong = []
    for name, build, numeric, points in VALUE_ROWS:
        try:
            result = q.integrate(build(x), x)
        except q.IntegrationError as e:
            assert e.code == REFUSAL, str(e)
            continue
        answered += 1
        F = result.value
        found = faults(F, numeric, [mpmath.mpf(p) for p in points])
        named = 0
        for r in map(mpmath.mpf, points):
            if excluded_by_conditions(result, r):
                named += 1
                continue
            at = value_at_point(F, r)
            h = mpmath.mpf(10) ** -15
            if at is None:
                found.append(("no value", float(r)))
            elif any(abs(value(F, r + s * h) - at) > mpmath.mpf(10) ** -10 for s in (-1, 1)):
                found.append(("value off its limits", float(r), complex(at)))
        with_values += named == 0
        if found:
            wrong.append((name, str(F), found))
    assert wrong == []
    assert answered == len(VALUE_ROWS)
    # Where the difference H(x) − H(a) divides by x − a in closed form the answer has a value at
    # every point; the others name theirs.
    assert with_values >= 7, with_values


def test_random_square_factor_integrands_have_a_value_at_their_roots(pool, x):
    """p·√((x − a)²·(x − b)) and p·((x − a)²·(x − b))^(3/2) for random rationals a ≠ b and p in
    1, x, x²: the integrand is finite (0) at a and b, and each answer has a value there equal to
    its limits, or its conditions name the point."""
    rng = random.Random(20261219)
    compared = answered = valued = 0
    wrong = []
    for _ in range(16):
        a, b = rng.sample(ROOT_CHOICES, 2)
        k = rng.choice((0, 1, 2))
        half = rng.choice((1, 3))
        f = x ** k * ((x - a) ** 2 * (x - b)) ** Fraction(half, 2)
        compared += 1
        try:
            result = q.integrate(f, x)
        except q.IntegrationError as e:
            assert e.code == REFUSAL, str(e)
            continue
        answered += 1
        F = result.value

        def numeric(t, a=mp(a), b=mp(b), k=k, half=half):
            return t ** k * m_sqrt((t - a) ** 2 * (t - b)) ** half
        found = faults(F, numeric, [mp(a), mp(b)])
        for r in (mp(a), mp(b)):
            if excluded_by_conditions(result, r):
                continue
            at = value_at_point(F, r)
            h = mpmath.mpf(10) ** -15
            if at is None or any(abs(value(F, r + s * h) - at) > mpmath.mpf(10) ** -10 for s in (-1, 1)):
                found.append(("no value or off its limits", float(r)))
            else:
                valued += 1
        if found:
            wrong.append((str(f), str(F), found[:2]))
    assert compared == 16
    assert wrong == []
    assert answered == 16, answered
    # Of the 32 points, those where the answer has a value (the others are named: where b > a,
    # H(a) is imaginary and a value there would make the answer complex where f is real; a form
    # written with √((x − a)²) holds on the line only, and the gate's samples off it may reject it).
    assert valued >= 12, valued


def cot(u):
    return 1 / q.tan(u)


def m_power(v, k):
    return mpmath.power(mpmath.mpc(v), mpmath.mpf(k.numerator) / k.denominator)


def trig_root_row(name, generator, numeric_generator, shift, k, times, points, interval):
    """(g(x) + shift)^k·g(x)^times with g = cot or tan of a multiple of x."""
    return (name, lambda x: (generator(x) + shift) ** k * generator(x) ** times,
            lambda t: m_power(numeric_generator(t) + shift, k) * numeric_generator(t) ** times, points, interval)


PI = mpmath.pi
# Roots of cot x + a (and tan x + a): the answer found in t = tan x has no value, or jumps, where
# tan has a pole and cot x is 0, though the integrand is finite there; written in cot x it is
# continuous wherever the integrand is real. Each row: the points where the integrand may kink or
# branch (the poles of the other tangent, the radicand's zero) and an interval where it is real
# and continuous, across such a pole where there is one.
TRIG_ROOTS = [
    trig_root_row("cot_plus_one_three_halves_times_cot", cot, mpmath.cot, 1, Fraction(3, 2), 1,
                  [-PI / 2, -PI / 4, PI / 2], (-2.5, -1)),
    trig_root_row("cot_plus_one_root_times_cot", cot, mpmath.cot, 1, Fraction(1, 2), 1,
                  [-PI / 2, -PI / 4, PI / 2], (-2.5, -1)),
    trig_root_row("cot_plus_one_root", cot, mpmath.cot, 1, Fraction(1, 2), 0, [-PI / 2, -PI / 4], (-2.5, -1)),
    trig_root_row("cot_plus_one_three_halves", cot, mpmath.cot, 1, Fraction(3, 2), 0, [-PI / 2, -PI / 4], (-2.5, -1)),
    trig_root_row("cot_plus_one_reciprocal_root_times_cot", cot, mpmath.cot, 1, Fraction(-1, 2), 1,
                  [-PI / 2, -PI / 4], (-2.5, -1)),
    trig_root_row("one_minus_cot_three_halves_times_cot", lambda x: -cot(x), lambda t: -mpmath.cot(t), 1,
                  Fraction(3, 2), 1, [-PI / 2, PI / 4], (-2.2, -1)),
    trig_root_row("cot_plus_one_three_halves_times_cot_squared", cot, mpmath.cot, 1, Fraction(3, 2), 2,
                  [-PI / 2, -PI / 4], (-2.5, -1)),
    trig_root_row("cot_plus_two_three_halves_times_cot", cot, mpmath.cot, 2, Fraction(3, 2), 1,
                  [-PI / 2, PI / 2], (-2.5, -1)),
    trig_root_row("cot_of_double_angle", lambda x: cot(2 * x), lambda t: mpmath.cot(2 * t), 1, Fraction(3, 2), 1,
                  [-PI / 4, -PI / 8, PI / 4], (-1.2, -0.5)),
    trig_root_row("tan_plus_one_three_halves_times_tan", q.tan, mpmath.tan, 1, Fraction(3, 2), 1,
                  [-PI / 4, 0, PI / 2], (-0.5, 1.2)),
    trig_root_row("tan_plus_one_root_times_tan", q.tan, mpmath.tan, 1, Fraction(1, 2), 1, [-PI / 4, 0], (-0.5, 1.2)),
    trig_root_row("coth_plus_one_three_halves_times_coth", lambda x: q.cosh(x) / q.sinh(x), mpmath.coth, 1,
                  Fraction(3, 2), 1, [0], (0.5, 2)),
]


@pytest.mark.parametrize("name,build,numeric,points,interval", TRIG_ROOTS, ids=[r[0] for r in TRIG_ROOTS])
def test_roots_of_shifted_tangents_are_continuous_where_real(pool, x, name, build, numeric, points, interval):
    F = q.integrate(build(x), x).value
    assert faults(F, numeric, points) == [], str(F)
    a, b = (mp(v) for v in interval)
    want = mpmath.quad(numeric, [a] + [p for p in points if a < p < b] + [b])
    got = value(F, b) - value(F, a)
    assert abs(got - want) < mpmath.mpf(10) ** -15 * (1 + abs(want)), (got, want)


INVERSE = {"atan": (q.atan, mpmath.atan), "asin": (q.asin, mpmath.asin), "acos": (q.acos, mpmath.acos)}


def inverse_of_roots_row(head, shift, sign, scale=1):
    """scale·g(√x + sign·√(x + shift)) for g = atan, asin or acos, and the points where the
    integrand may branch: where x or x + shift vanishes, and where the argument is −1."""
    g, mg = INVERSE[head]
    name = f"{'minus_' if scale < 0 else ''}{head}_of_root_x_{'plus' if sign > 0 else 'minus'}_root_x_shifted_{shift}"
    points = [mp(0), -mp(shift)] + ([(mp(shift) - 1) ** 2 / 4] if shift > 1 else [])
    return (name, lambda x: scale * g(sqrt(x) + sign * sqrt(x + shift)),
            lambda t: scale * mg(m_sqrt(t) + sign * m_sqrt(t + mp(shift))), points)


# g(√x ± √(x + a)): x is a rational function of the argument on every branch of the roots, so the
# antiderivative found in the argument holds for x < 0 too, where the integrand is complex. By
# parts would join √x·√(x + 1), which holds for x > −1 only; an answer through such a join is kept
# only where it is also right on the other branch. The arcsine and arccosine of a sum of the roots
# have no real value (the sum passes 1 where both are real): refused.
INVERSE_OF_ROOTS = [inverse_of_roots_row(head, shift, sign, scale)
                    for head in INVERSE for shift in (1, 2, -1, Fraction(1, 2)) for sign in (1, -1)
                    for scale in ((-1, 1) if (head, shift, sign) in {("atan", 1, -1), ("asin", 1, -1)} else (1,))]
ANSWERED_INVERSE_OF_ROOTS = {name for name, *_ in INVERSE_OF_ROOTS
                             if name.removeprefix("minus_").startswith("atan") or "_minus_root" in name}


def test_inverse_functions_of_sums_of_roots_hold_on_every_branch(pool, x):
    answered = set()
    for name, build, numeric, points in INVERSE_OF_ROOTS:
        F = answer(build(x), x)
        if F is None:
            continue
        answered.add(name)
        assert faults(F, numeric, points) == [], (name, str(F))
        # A value at 0 where the integrand has one: no root left over its like in a denominator.
        assert not finite(numeric, mpmath.mpf(0)) or mpmath.isfinite(value(F, 0)), (name, str(F))
        a, b = max(mpmath.mpf(0), -points[1]) + mpmath.mpf(1) / 4, mpmath.mpf(4)
        want = mpmath.quad(numeric, [a] + [p for p in points if a < p < b] + [b])
        assert abs(value(F, b) - value(F, a) - want) < mpmath.mpf(10) ** -15 * (1 + abs(want)), name
    assert ANSWERED_INVERSE_OF_ROOTS <= answered, ANSWERED_INVERSE_OF_ROOTS - answered
    assert len(answered) >= 18, sorted(answered)


# The same with a polynomial factor, and the inverse hyperbolic sine.
POLYNOMIAL_TIMES_INVERSE_OF_ROOTS = [
    ("x_times_atan", lambda x: x * q.atan(sqrt(x) - sqrt(x + 1)),
     lambda t: t * mpmath.atan(m_sqrt(t) - m_sqrt(t + 1)), [0, -1]),
    ("x_times_asin", lambda x: x * q.asin(sqrt(x) - sqrt(x + 1)),
     lambda t: t * mpmath.asin(m_sqrt(t) - m_sqrt(t + 1)), [0, -1]),
    ("quadratic_times_acos", lambda x: (x ** 2 + 1) * q.acos(sqrt(x) - sqrt(x + 2)),
     lambda t: (t ** 2 + 1) * mpmath.acos(m_sqrt(t) - m_sqrt(t + 2)), [0, -2, mpmath.mpf(1) / 4]),
    ("square_times_atan_of_sum", lambda x: x ** 2 * q.atan(sqrt(x) + sqrt(x + 1)),
     lambda t: t ** 2 * mpmath.atan(m_sqrt(t) + m_sqrt(t + 1)), [0, -1]),
    ("asinh_of_sum", lambda x: q.asinh(sqrt(x) + sqrt(x + 1)),
     lambda t: mpmath.asinh(m_sqrt(t) + m_sqrt(t + 1)), [0, -1]),
]


@pytest.mark.parametrize("name,build,numeric,points", POLYNOMIAL_TIMES_INVERSE_OF_ROOTS,
                         ids=[r[0] for r in POLYNOMIAL_TIMES_INVERSE_OF_ROOTS])
def test_polynomials_times_inverse_functions_of_sums_of_roots(pool, x, name, build, numeric, points):
    F = q.integrate(build(x), x).value
    assert faults(F, numeric, [mpmath.mpf(p) for p in points]) == [], str(F)
    a, b = mpmath.mpf(1) / 3, mpmath.mpf(3)
    want = mpmath.quad(numeric, [a, b])
    assert abs(value(F, b) - value(F, a) - want) < mpmath.mpf(10) ** -15 * (1 + abs(want))


ROOT_CHOICES = [Fraction(n, 2) for n in range(-4, 5)]


def random_poly(rng):
    """(p in x, p in mpmath, its real roots): a product of one to three lines with simple roots."""
    roots = sorted(rng.sample(ROOT_CHOICES, rng.randint(1, 3)))
    lead = rng.choice((1, -1, 2))

    def build(x):
        p = lead
        for r in roots:
            p = p * (x - r)
        return p

    def numeric(t):
        p = mpmath.mpf(lead)
        for r in roots:
            p *= t - mp(r)
        return p
    return build, numeric, [mp(r) for r in roots]


def random_family(rng):
    """One principal-branch integrand: (integrand, mpmath, points where it may kink or branch)."""
    pb, pn, roots = random_poly(rng)
    kind = rng.choice(("abs", "root_of_square", "power_of_power", "log_of_square", "roots_product",
                       "roots_quotient", "root_of_square_exp", "root_of_square_gaussian"))
    if kind == "abs":
        return lambda x: q.abs(pb(x)), lambda t: abs(pn(t)), roots
    if kind == "root_of_square":
        return lambda x: sqrt(pb(x) ** 2), lambda t: m_sqrt(pn(t) ** 2), roots
    if kind == "power_of_power":
        m, n = rng.choice(((2, 3), (3, 2), (1, 3), (2, 5)))
        k = Fraction(1, n)
        return (lambda x: (pb(x) ** m) ** k,
                lambda t: mpmath.power(mpmath.mpc(pn(t) ** m), mpmath.mpf(1) / n), roots)
    if kind == "log_of_square":
        return lambda x: log(pb(x) ** 2), lambda t: mpmath.log(pn(t) ** 2), roots
    if kind in ("roots_product", "roots_quotient"):
        (r, s), (a, b) = rng.sample(ROOT_CHOICES, 2), (rng.choice((1, -1, 2)), rng.choice((1, -1, 2)))
        if kind == "roots_product":
            return (lambda x: x * sqrt(a * (x - r)) * sqrt(b * (x - s)),
                    lambda t: t * m_sqrt(a * (t - mp(r))) * m_sqrt(b * (t - mp(s))), [mp(r), mp(s)])
        return (lambda x: sqrt(a * (x - r)) / sqrt(b * (x - s)),
                lambda t: m_sqrt(a * (t - mp(r))) / m_sqrt(b * (t - mp(s))), [mp(r), mp(s)])
    if kind == "root_of_square_exp":
        return (lambda x: sqrt(pb(x) ** 2 * exp(x)), lambda t: m_sqrt(pn(t) ** 2 * mpmath.exp(t)), roots)
    return (lambda x: sqrt(pb(x) ** 2 * exp(-x ** 2)), lambda t: m_sqrt(pn(t) ** 2 * mpmath.exp(-t ** 2)), roots)


def test_random_principal_branch_integrands_hold_on_both_sides(pool, x):
    """Every answer is checked on both sides of every root and kink; none may be wrong, and the
    answered share must not fall (a change that turns answers into refusals fails here)."""
    rng = random.Random(20261218)
    compared = answered = 0
    wrong = []
    for _ in range(60):
        build, numeric, points = random_family(rng)
        compared += 1
        F = answer(build(x), x)
        if F is None:
            continue
        answered += 1
        found = faults(F, numeric, points)
        if found:
            wrong.append((str(build(x)), str(F), found[:2]))
    assert compared == 60
    assert wrong == []
    assert answered >= 22, answered
