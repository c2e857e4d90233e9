"""Square roots are principal. √u·√v is √(u·v) only where u or v is ≥ 0 (where both are negative it
is −√(u·v)), and √(s²·h) is |s|·√h. An antiderivative holds on every stretch between the roots of
its radicands, is continuous and has a value wherever the integrand is finite, and carries no
condition on x; what cannot be written so is a coded refusal. A definite value equals quadrature."""
import random
from fractions import Fraction

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

REFUSAL = "E-INT-001"
sqrt = q.sqrt


@pytest.fixture(autouse=True)
def thirty_digits():
    with mpmath.workdps(30):
        yield


def mp_sqrt(v):
    return mpmath.sqrt(mpmath.mpc(v))


def mp(v):
    f = Fraction(v)
    return mpmath.mpf(f.numerator) / f.denominator


def value(e, **env):
    return mpmath.mpc(to_mp(e, env))


def quad(numeric, a, b, breaks=()):
    inner = sorted(t for t in breaks if min(a, b) < t < max(a, b))
    points = [a, *(inner if a < b else inner[::-1]), b]
    return mpmath.quad(numeric, points)


def close(got, want, tol=mpmath.mpf(10) ** -15):
    return abs(got - want) <= tol * (1 + abs(want))


# name, integrand in (x, c), the same in mpmath, bounds (in c), the radicands' roots, values of c.
# c is positive: √(x + c)·√(−x − c − 1) has both radicands negative all over [−c − 1, −c].
DEFINITE = [
    ("both_negative_inside", lambda x, c: sqrt(x + c) * sqrt(-x - c - 1),
     lambda t, c: mp_sqrt(t + c) * mp_sqrt(-t - c - 1), lambda c: (-c - 1, -c), lambda c: (), (Fraction(1, 2), 2)),
    ("both_negative_reversed", lambda x, c: sqrt(x - 2) * sqrt(1 - x), lambda t, c: mp_sqrt(t - 2) * mp_sqrt(1 - t),
     lambda c: (2, 1), lambda c: (), (0,)),
    ("reciprocal_both_negative", lambda x, c: 1 / (sqrt(x - 2) * sqrt(1 - x)),
     lambda t, c: 1 / (mp_sqrt(t - 2) * mp_sqrt(1 - t)), lambda c: (1, 2), lambda c: (), (0,)),
    ("x_times_both_negative", lambda x, c: x * sqrt(x - 2) * sqrt(1 - x),
     lambda t, c: t * mp_sqrt(t - 2) * mp_sqrt(1 - t), lambda c: (2, 1), lambda c: (), (0,)),
    ("same_slopes_left_of_both", lambda x, c: sqrt(x + 1) * sqrt(x - 1),
     lambda t, c: mp_sqrt(t + 1) * mp_sqrt(t - 1), lambda c: (-3, -2), lambda c: (), (0,)),
    ("square_of_x2_minus_1", lambda x, c: sqrt(x ** 4 - 2 * x ** 2 + 1), lambda t, c: abs(t ** 2 - 1),
     lambda c: (0, 2), lambda c: (1,), (0,)),
    ("square_of_x2_minus_2", lambda x, c: sqrt(x ** 4 - 4 * x ** 2 + 4), lambda t, c: abs(t ** 2 - 2),
     lambda c: (0, 2), lambda c: (mpmath.sqrt(2),), (0,)),
    ("square_of_x2_minus_4", lambda x, c: sqrt(x ** 4 - 8 * x ** 2 + 16), lambda t, c: abs(t ** 2 - 4),
     lambda c: (0, 3), lambda c: (2,), (0,)),
    ("square_of_x2_minus_x", lambda x, c: sqrt(x ** 4 - 2 * x ** 3 + x ** 2), lambda t, c: abs(t ** 2 - t),
     lambda c: (0, 3), lambda c: (1,), (0,)),
    ("x_times_square", lambda x, c: x * sqrt(x ** 4 - 2 * x ** 2 + 1), lambda t, c: t * abs(t ** 2 - 1),
     lambda c: (0, 2), lambda c: (1,), (0,)),
    ("three_halves_power", lambda x, c: (x ** 4 - 2 * x ** 2 + 1) ** Fraction(3, 2), lambda t, c: abs(t ** 2 - 1) ** 3,
     lambda c: (0, 2), lambda c: (1,), (0,)),
    ("square_of_x3_minus_1", lambda x, c: sqrt(x ** 6 - 2 * x ** 3 + 1), lambda t, c: abs(t ** 3 - 1),
     lambda c: (0, 2), lambda c: (1,), (0,)),
]


def exact(pool, v):
    f = Fraction(v)
    return pool.rational(f.numerator, f.denominator)


def as_expr(pool, v):
    return v if isinstance(v, q.Expr) else exact(pool, v)


@pytest.mark.parametrize("name,build,numeric,bounds,breaks,c_values", DEFINITE, ids=[r[0] for r in DEFINITE])
def test_definite_values_across_the_signs_of_the_radicands(pool, x, name, build, numeric, bounds, breaks, c_values):
    c = pool.symbol("c", q.Domain.Positive)
    a, b = (as_expr(pool, e) for e in bounds(c))
    d = q.integrate_definite(build(x, c), x, a, b).value
    for cv in c_values:
        cm = mp(cv)
        want = quad(lambda t: numeric(t, cm), *bounds(cm), breaks(cm))
        assert close(value(d, c=cm), want), (name, cv, str(d), want)


def derivative_holds(F, numeric, t):
    got = mpmath.diff(lambda s: value(F, x=s), t)
    want = mpmath.mpc(numeric(t))
    return close(got, want, mpmath.mpf(10) ** -12)


def finite_at(numeric, r):
    try:
        return mpmath.isfinite(mpmath.mpc(numeric(r)))
    except ZeroDivisionError:
        return False


def assert_holds_on_every_stretch(F, numeric, roots, valued=True):
    """F′ = f inside every stretch between the roots where f is real, and F does not jump beside a
    root that ends such a stretch where f is finite; when `valued`, F has a value at that root too.
    Inside a stretch where f is imaginary on both sides of a turning square's root, the constant
    that keeps F real where f is would be complex, so F may jump there."""
    ends = [mp(r) for r in sorted(roots)]
    inner = [(a + b) / 2 for a, b in zip(ends, ends[1:])]
    for t in [ends[0] - mpmath.mpf(5) / 7, *inner, ends[-1] + mpmath.mpf(5) / 7]:
        if mpmath.mpc(numeric(t)).imag == 0:
            assert derivative_holds(F, numeric, t), (str(F), t)
    eps = mpmath.mpf(10) ** -12
    for r in ends:
        ends_a_real_stretch = any(mpmath.mpc(numeric(r + h)).imag == 0 for h in (-eps * 10 ** 9, eps * 10 ** 9))
        if not (finite_at(numeric, r) and ends_a_real_stretch):
            continue
        below, above = value(F, x=r - eps), value(F, x=r + eps)
        assert abs(above - below) < 1e-8, (str(F), r, below, above)
        if valued:
            assert abs(value(F, x=r) - below) < 1e-8, (str(F), r)


# name, integrand, the same in mpmath, the radicands' roots, whether an answer is required (the
# others may be coded refusals: where no form is continuous and valued at every root, or where
# both radicands are negative somewhere and the answer cannot be written for both signs).
INDEFINITE = [
    ("one_minus_x_squared_split", lambda x: sqrt(x + 1) * sqrt(1 - x),
     lambda t: mp_sqrt(t + 1) * mp_sqrt(1 - t), (-1, 1), True),
    ("x_squared_minus_one_split", lambda x: sqrt(x + 1) * sqrt(x - 1),
     lambda t: mp_sqrt(t + 1) * mp_sqrt(t - 1), (-1, 1), True),
    ("both_negative_between", lambda x: sqrt(x + 1) * sqrt(-x - 2),
     lambda t: mp_sqrt(t + 1) * mp_sqrt(-t - 2), (-2, -1), False),
    ("reciprocal_both_negative_between", lambda x: 1 / (sqrt(x - 2) * sqrt(1 - x)),
     lambda t: 1 / (mp_sqrt(t - 2) * mp_sqrt(1 - t)), (1, 2), False),
    ("abs_x_minus_1", lambda x: sqrt(x ** 2 - 2 * x + 1), lambda t: abs(t - 1), (1,), True),
    ("x_abs_x2_minus_1", lambda x: x * sqrt(x ** 4 - 2 * x ** 2 + 1), lambda t: t * abs(t ** 2 - 1), (-1, 1), True),
    ("abs_x3_minus_1", lambda x: sqrt(x ** 6 - 2 * x ** 3 + 1), lambda t: abs(t ** 3 - 1), (1,), True),
    ("abs_x2_minus_1", lambda x: sqrt(x ** 4 - 2 * x ** 2 + 1), lambda t: abs(t ** 2 - 1), (-1, 1), False),
    ("abs_x2_minus_x", lambda x: sqrt(x ** 4 - 2 * x ** 3 + x ** 2), lambda t: abs(t ** 2 - t), (0, 1), False),
    ("abs_cubed", lambda x: (x ** 4 - 2 * x ** 2 + 1) ** Fraction(3, 2), lambda t: abs(t ** 2 - 1) ** 3, (-1, 1),
     False),
]


@pytest.mark.parametrize("name,build,numeric,roots,required", INDEFINITE, ids=[r[0] for r in INDEFINITE])
def test_antiderivatives_hold_on_every_stretch_or_are_refused(pool, x, name, build, numeric, roots, required):
    try:
        F = q.integrate(build(x), x).value
    except q.IntegrationError as e:
        assert e.code == REFUSAL and not required, (name, str(e))
        return
    assert_holds_on_every_stretch(F, numeric, roots)


HALF_PI = mpmath.pi / 2
# Integrands finite at π/2 + kπ that a substitution t = tan x once answered in tan x, with no value
# there and the condition cos(x) ≠ 0: name, integrand, the same in mpmath.
THROUGH_TAN = [
    ("sin_2x_over_root_one_plus_cos_squared", lambda x: q.sin(2 * x) / sqrt(1 + q.cos(x) ** 2),
     lambda t: mpmath.sin(2 * t) / mpmath.sqrt(1 + mpmath.cos(t) ** 2)),
    ("sin_2x_over_root_three_plus_cos_squared", lambda x: q.sin(2 * x) / sqrt(3 + q.cos(x) ** 2),
     lambda t: mpmath.sin(2 * t) / mpmath.sqrt(3 + mpmath.cos(t) ** 2)),
    ("sin_cos_over_root_one_plus_sin_squared", lambda x: q.sin(x) * q.cos(x) / sqrt(1 + q.sin(x) ** 2),
     lambda t: mpmath.sin(t) * mpmath.cos(t) / mpmath.sqrt(1 + mpmath.sin(t) ** 2)),
]


@pytest.mark.parametrize("name,build,numeric", THROUGH_TAN, ids=[r[0] for r in THROUGH_TAN])
def test_answers_have_a_value_where_tan_has_a_pole(pool, x, name, build, numeric):
    r = q.integrate(build(x), x)
    F = r.value
    assert not any("x" in c for s in r.steps for c in s["side_conditions"]), r.steps
    for k in (-1, 0, 1):
        ball = q.evaluate(F, {x: q.ArbBall(float(HALF_PI + k * mpmath.pi), 1e-12)})
        assert ball.status == "ok" and float(ball.value.rad) < 1e-9, (str(F), k)
    for t in (mpmath.mpf(-2.5), mpmath.mpf(0.4), mpmath.mpf(1.9)):
        assert derivative_holds(F, numeric, t), (str(F), t)
    want = quad(numeric, mpmath.mpf(1), mpmath.mpf(2.5), [HALF_PI])
    assert close(value(F, x=mpmath.mpf(2.5)) - value(F, x=mpmath.mpf(1)), want), str(F)


ROOT_CHOICES = [Fraction(n, 2) for n in range(-5, 6)]


def random_radicals(rng):
    """(integrand in x, the same in mpmath, the radicands' roots): square roots of c·∏(x − rᵢ)^mᵢ with
    some mᵢ = 2 (squares of polynomials with real roots, times products of such), times 1 or x;
    and √u·√v, x·√u·√v and 1/(√u·√v) for lines u, v of random slopes and roots, whose signs take
    every pattern around their roots."""
    cases = []
    for _ in range(12):
        roots = rng.sample(ROOT_CHOICES, rng.randint(1, 3))
        powers = [rng.choice((1, 2)) for _ in roots]
        powers[rng.randrange(len(roots))] = 2
        lead, k = rng.choice((1, -1, 2)), rng.choice((0, 1))

        def build(x, roots=roots, powers=powers, lead=lead, k=k):
            radicand = lead
            for r, m in zip(roots, powers):
                radicand = radicand * (x - r) ** m
            return sqrt(radicand) * x if k else sqrt(radicand)

        def numeric(t, roots=roots, powers=powers, lead=lead, k=k):
            radicand = mpmath.mpf(lead)
            for r, m in zip(roots, powers):
                radicand *= (t - mp(r)) ** m
            return mp_sqrt(radicand) * t ** k
        cases.append((build, numeric, roots))
    for _ in range(12):
        (r, s), (a, b) = rng.sample(ROOT_CHOICES, 2), (rng.choice((1, -1, 2, -2)), rng.choice((1, -1, 2, -2)))
        shape = rng.choice(("product", "x_times", "reciprocal"))

        def build(x, r=r, s=s, a=a, b=b, shape=shape):
            w = sqrt(a * (x - r)) * sqrt(b * (x - s))
            return w if shape == "product" else x * w if shape == "x_times" else 1 / w

        def numeric(t, r=r, s=s, a=a, b=b, shape=shape):
            w = mp_sqrt(a * (t - mp(r))) * mp_sqrt(b * (t - mp(s)))
            return w if shape == "product" else t * w if shape == "x_times" else 1 / w
        cases.append((build, numeric, (r, s)))
    return cases


def test_random_roots_of_squares_and_products_of_roots(pool, x):
    """Each answer holds on every stretch where the integrand is real and does not jump beside any
    root that ends one; each definite value, over intervals on each side of every root and across
    it, equals quadrature. Refusals are coded and counted; enough answers are checked."""
    rng = random.Random(20241217)
    cases = random_radicals(rng)
    checked = {"indefinite": 0, "definite": 0, "refused": 0}
    for build, numeric, roots in cases:
        f = build(x)
        try:
            F = q.integrate(f, x).value
        except q.IntegrationError as e:
            assert e.code == REFUSAL, str(e)
            checked["refused"] += 1
        else:
            assert_holds_on_every_stretch(F, numeric, roots, valued=False)
            checked["indefinite"] += 1
        for r in roots:
            lo, hi = r - Fraction(rng.randint(1, 3), 3), r + Fraction(rng.randint(1, 3), 3)
            for a, b in ((lo, (lo + r) / 2), ((r + hi) / 2, hi), (lo, hi)):
                try:
                    d = q.integrate_definite(f, x, exact(pool, a), exact(pool, b)).value
                except q.IntegrationError as e:
                    assert e.code == REFUSAL, str(e)
                    checked["refused"] += 1
                    continue
                want = quad(numeric, mp(a), mp(b), [mp(s) for s in roots])
                assert close(value(d), want, mpmath.mpf(10) ** -12), (str(f), a, b, str(d), want)
                checked["definite"] += 1
    assert len(cases) == 24
    assert checked["indefinite"] >= 12 and checked["definite"] >= 50, checked
