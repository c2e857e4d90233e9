"""series at kinks and branch points: a series is returned only where it equals the principal value of the
function on every side the variable can take (both sides of the point for a real variable, a disc for a complex one,
above the point for one declared positive), checked against mpmath; elsewhere a coded refusal naming the point."""
import random
from fractions import Fraction

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

# Two distances from the point: a right series of remainder O(h^k) shrinks its error by about (H2/H1)^k between them.
# Powers of two: exact whatever precision another module left, so a point p ± h
# and its powers carry no rounding that the remainder's rate would have to absorb.
H1, H2 = mpmath.mpf(2) ** -33, mpmath.mpf(2) ** -100
DPS = 140


def split(series):
    """(the terms, the exponent of the O(.) term) of a series."""
    node = series.expr.node()
    parts = node[1] if node[0] == "add" else [series.expr]
    terms = [t for t in parts if t.node()[0] != "big_o"]
    (big_o,) = [t for t in parts if t.node()[0] == "big_o"]
    arg = big_o.node()[1]
    cutoff = to_mp(arg.node()[2], {}) if arg.node()[0] == "pow" else mpmath.mpf(1)
    return terms, cutoff


def value(e, name, at):
    try:
        return to_mp(e, {name: at})
    except (ZeroDivisionError, ValueError):
        return None


def agrees(f, series, name, point, directions):
    """Whether the series' error against f shrinks at its remainder's rate along every direction from the point."""
    terms, cutoff = split(series)
    with mpmath.workdps(DPS):
        p = to_mp(point, {}) if not isinstance(point, (int, Fraction)) else mpmath.mpf(point.numerator) / point.denominator
        for d in directions:
            errs = []
            for h in (H1, H2):
                at = p + d * h
                want = value(f, name, at)
                got = mpmath.fsum(to_mp(t, {name: at}) for t in terms)
                if want is None:
                    return False
                errs.append(abs(got - want))
            floor = mpmath.mpf(10) ** (-DPS + 20) * (1 + abs(want))
            if errs[1] > max(errs[0] * (H2 / H1) ** cutoff * 10 ** 4, floor):
                return False
    return True


def refused_naming_the_point(make):
    with pytest.raises(q.SeriesError) as e:
        make()
    assert e.value.code == "E-SERIES-002"
    assert "(at " in str(e.value)


@pytest.fixture
def P():
    return q.ExprPool()


# Wrong before (each expanded as if analytic on both sides): (builder of (f, variable, point)).
NOT_ANALYTIC = {
    "sqrt(x^2)": lambda P, x, z, pi: (q.sqrt(x ** 2), x, 0),
    "sqrt(x^2 + x^3)": lambda P, x, z, pi: (q.sqrt(x ** 2 + x ** 3), x, 0),
    "(x^3)^(1/3)": lambda P, x, z, pi: ((x ** 3) ** P.rational(1, 3), x, 0),
    "(x^2)^(1/3)": lambda P, x, z, pi: ((x ** 2) ** P.rational(1, 3), x, 0),
    "(x^4)^(1/3)": lambda P, x, z, pi: ((x ** 4) ** P.rational(1, 3), x, 0),
    "sqrt(x^3)": lambda P, x, z, pi: (q.sqrt(x ** 3), x, 0),
    "log(x^2)": lambda P, x, z, pi: (q.log(x ** 2), x, 0),
    "log(x^3)": lambda P, x, z, pi: (q.log(x ** 3), x, 0),
    "sqrt(1 - cos x)": lambda P, x, z, pi: (q.sqrt(1 - q.cos(x)), x, 0),
    "acos(cos x)": lambda P, x, z, pi: (q.acos(q.cos(x)), x, 0),
    "acos(1 - x^2)": lambda P, x, z, pi: (q.acos(1 - x ** 2), x, 0),
    "atan(1/x)": lambda P, x, z, pi: (q.atan(1 / x), x, 0),
    "sqrt(x^2)/x": lambda P, x, z, pi: (q.sqrt(x ** 2) / x, x, 0),
    "exp(sqrt(x^2))": lambda P, x, z, pi: (q.exp(q.sqrt(x ** 2)), x, 0),
    "sqrt(x) sqrt(x^3)": lambda P, x, z, pi: (q.sqrt(x) * q.sqrt(x ** 3), x, 0),
    "cbrt(x)": lambda P, x, z, pi: (P.func("cbrt", [x]), x, 0),
    "Ei(x)": lambda P, x, z, pi: (q.exp_integral_ei(x), x, 0),
    "li(x) at 1": lambda P, x, z, pi: (q.log_integral(x), x, 1),
    "sqrt(x^4 - 2x^2 + 1) at 1": lambda P, x, z, pi: (q.sqrt(x ** 4 - 2 * x ** 2 + 1), x, 1),
    "asin(sin x) at pi/2": lambda P, x, z, pi: (q.asin(q.sin(x)), x, pi / 2),
    "atan(tan x) at pi/2": lambda P, x, z, pi: (q.atan(q.tan(x)), x, pi / 2),
    "sqrt(1 + sin x) at -pi/2": lambda P, x, z, pi: (q.sqrt(1 + q.sin(x)), x, -pi / 2),
    "sqrt(1 - sin x) at pi/2": lambda P, x, z, pi: (q.sqrt(1 - q.sin(x)), x, pi / 2),
    "log((x - 1)^2) at 1": lambda P, x, z, pi: (q.log((x - 1) ** 2), x, 1),
    "sqrt((x - a)^2) at a": lambda P, x, z, pi: (q.sqrt((x - P.symbol("a")) ** 2), x, P.symbol("a")),
    "sqrt(z^2), z complex": lambda P, x, z, pi: (q.sqrt(z ** 2), z, 0),
    "log(z^2), z complex": lambda P, x, z, pi: (q.log(z ** 2), z, 0),
    "abs(z), z complex": lambda P, x, z, pi: (q.abs(z), z, 1),
    "sqrt(-z), z complex": lambda P, x, z, pi: (q.sqrt(-z), z, 0),
}


@pytest.mark.parametrize("row", NOT_ANALYTIC, ids=list(NOT_ANALYTIC))
def test_no_series_where_the_function_is_not_analytic(P, row):
    x, z, pi = P.symbol("x"), P.symbol("z", "complex"), P.symbol("pi", "positive")
    f, v, point = NOT_ANALYTIC[row](P, x, z, pi)
    refused_naming_the_point(lambda: q.series(f, v, point, 4))


# Right answers that stay right: (builder of (f, variable, point), the directions the variable takes).
BOTH = (1, -1)
DISC = tuple(mpmath.expjpi(mpmath.mpf(k) / 8) for k in range(-7, 9))
ANALYTIC = {
    "sqrt(1 + x)": (lambda P, x, z, xp, pi: (q.sqrt(1 + x), x, 0), BOTH),
    "(1 + x)^(1/3)": (lambda P, x, z, xp, pi: ((1 + x) ** P.rational(1, 3), x, 0), BOTH),
    "log(1 + x)": (lambda P, x, z, xp, pi: (q.log(1 + x), x, 0), BOTH),
    "x^(1/2)": (lambda P, x, z, xp, pi: (x ** P.rational(1, 2), x, 0), BOTH),
    "sqrt(x + x^2)": (lambda P, x, z, xp, pi: (q.sqrt(x + x ** 2), x, 0), BOTH),
    "sqrt(x^4)": (lambda P, x, z, xp, pi: (q.sqrt(x ** 4), x, 0), BOTH),
    "cbrt(x^3 + x^4)": (lambda P, x, z, xp, pi: (P.func("cbrt", [x ** 3 + x ** 4]), x, 0), BOTH),
    "cbrt(x - 8)": (lambda P, x, z, xp, pi: (P.func("cbrt", [x - 8]), x, 0), BOTH),
    "log(x)": (lambda P, x, z, xp, pi: (q.log(x), x, 0), BOTH),
    "Ci(x)": (lambda P, x, z, xp, pi: (q.cos_integral(x), x, 0), BOTH),
    "acos(x) at 1/2": (lambda P, x, z, xp, pi: (q.acos(x), x, Fraction(1, 2)), BOTH),
    "atan(1/x^2)": (lambda P, x, z, xp, pi: (q.atan(1 / x ** 2), x, 0), BOTH),
    "asin(sin x) at pi/4": (lambda P, x, z, xp, pi: (q.asin(q.sin(x)), x, pi / 4), BOTH),
    "z^(1/2)": (lambda P, x, z, xp, pi: (z ** P.rational(1, 2), z, 0), DISC),
    "log(2z)": (lambda P, x, z, xp, pi: (q.log(2 * z), z, 0), DISC),
    "sqrt(1 + z)": (lambda P, x, z, xp, pi: (q.sqrt(1 + z), z, 0), DISC),
    "atan(z) at 1": (lambda P, x, z, xp, pi: (q.atan(z), z, 1), DISC),
    # A variable declared positive takes one side only, where the one-sided expansion is right.
    "sqrt(xp^3)": (lambda P, x, z, xp, pi: (q.sqrt(xp ** 3), xp, 0), (1,)),
    "log(xp^2)": (lambda P, x, z, xp, pi: (q.log(xp ** 2), xp, 0), (1,)),
    "atan(1/xp)": (lambda P, x, z, xp, pi: (q.atan(1 / xp), xp, 0), (1,)),
    "acos(1 - xp^2)": (lambda P, x, z, xp, pi: (q.acos(1 - xp ** 2), xp, 0), (1,)),
    "(xp^2)^(1/3)": (lambda P, x, z, xp, pi: ((xp ** 2) ** P.rational(1, 3), xp, 0), (1,)),
    "Ei(xp)": (lambda P, x, z, xp, pi: (q.exp_integral_ei(xp), xp, 0), (1,)),
}


@pytest.mark.parametrize("row", ANALYTIC, ids=list(ANALYTIC))
def test_series_that_hold_on_every_side_are_kept(P, row):
    make, directions = ANALYTIC[row]
    x, z, xp, pi = P.symbol("x"), P.symbol("z", "complex"), P.symbol("xp", "positive"), P.symbol("pi", "positive")
    f, v, point = make(P, x, z, xp, pi)
    s = q.series(f, v, point, 4)
    name = v.node()[1]
    assert agrees(f, s, name, point, directions), str(s)


def test_undecided_leading_coefficients_are_refused_not_guessed(P):
    """Exact zeros c whose doubles are far from 0, or that have no ball, never lead a series and are never taken for
    0 unproved: each series of a function of x + c is the one of c = 0 or a coded refusal; so are the limits."""
    x, a, pi = P.symbol("x"), P.symbol("a", "positive"), P.symbol("pi", "positive")
    I = P.integer
    k_zero = q.elliptic_k(a) * (q.exp(a + 40) * q.exp(-a) - q.exp(I(40)))
    brackets = [q.cosh(a) ** 2 - q.sinh(a) ** 2 - 1, q.sqrt(a ** 2 + 2 * a + 1) - a - 1,
                q.log(2 * a) - q.log(a) - q.log(I(2)), q.atan(a) + q.atan(1 / a) - pi / 2]
    zeros = [k_zero] + [g * (q.exp(a + 40) * q.exp(-a) - q.exp(I(40)))
                        for g in (q.elliptic_e(a), q.elliptic_f(a, P.rational(1, 2)))]
    zeros += [b * q.elliptic_k(a) * I(10) ** 20 for b in brackets]
    zeros.append(a * I(10) ** 20 * (q.atan2(I(1), q.sqrt(I(3))) - pi / 6))
    zeros.append(a * (I(10) ** 20 * q.max(I(1), q.sqrt(I(3))) - I(10) ** 20 * q.sqrt(I(3))))
    answered = compared = 0
    for c in zeros:
        for f, truth in [(1 / (x * c + x ** 2), x ** -2), (1 / (x + c), 1 / x), (q.sin(x) / (x + c), q.sin(x) / x),
                         (x / (q.sin(x) + c), x / q.sin(x)), (q.log(c + x), q.log(x))]:
            try:
                s = q.series(f, x, 0, 3)
            except q.SeriesError as e:
                assert e.code == "E-SERIES-002"
                continue
            answered += 1
            terms, _ = split(s)
            # A right series holds no c (a wrong one is a Taylor series in 1/c).
            assert all("Elliptic" not in str(t) and "atan2" not in str(t) and "max" not in str(t) for t in terms), str(s)
            assert agrees(truth, s, "x", 0, BOTH), str(s)
            compared += 1
    # The zeros with K, E and F are proved, and so is the max zero (max(1, √3) is √3, the order proven); every
    # other c is refused.
    assert (answered, compared) == (20, 20)
    assert str(q.limit(x ** 2 / (x * k_zero + x ** 2), x, 0).value) == "1"
    am = zeros[-1]
    assert str(q.limit(x / (x + am), x, 0).value) == "1"
    assert [str(q.limit(1 / (x + am), x, 0, d).value) for d in ("+", "-")] == ["\u221e", "(-1 * \u221e)"]
    with pytest.raises(q.LimitError) as e:  # 1/x has no two-sided limit
        q.limit(1 / (x + am), x, 0)
    assert e.value.code == "E-LIMIT-003"
    # A limit whose expansion stops at a coefficient it cannot show zero or non-zero says so, whatever rule
    # met it first (the atan2 zero once ran a growth comparison in circles to the depth cap).
    for c in zeros[3:-1]:
        for f in [x / (x + c), 1 / (x + c), q.sin(x) / (x + c), x / (q.sin(x) + c), q.log(c + x)]:
            for side in (None, "+"):
                with pytest.raises(q.LimitError) as e:
                    q.limit(f, x, 0) if side is None else q.limit(f, x, 0, side)
                assert e.value.code == "E-LIMIT-001", str(f)
                assert "cannot decide whether a leading coefficient vanishes (at x = 0)" in str(e.value)


ROOTS = [Fraction(k, 2) for k in range(-4, 5)]


def draw_poly(rng, x):
    """A polynomial with real roots: c·(x − r1)···(x − rk); its roots."""
    roots = rng.sample(ROOTS, rng.randint(1, 3))
    out = rng.choice([1, -1, 2, Fraction(-1, 2)])
    for r in roots:
        out = out * (x - r)
    return out, roots


def draw_form(rng, P, x):
    """A principal-branch form and the points where it may fail to be analytic (kinks, zeros of radicands)."""
    R = P.rational
    p, roots = draw_poly(rng, x)
    kind = rng.randrange(9)
    if kind == 0:
        return q.abs(p), roots
    if kind == 1:
        return q.sqrt(p ** 2), roots
    if kind == 2:
        m, n = rng.randint(1, 4), rng.choice([2, 3])
        return (p ** m) ** R(1, n), roots
    if kind == 3:
        return q.log(p ** 2), roots
    if kind == 4:
        return (q.sqrt(p), q.log(p), P.func("cbrt", [p]))[rng.randrange(3)], roots
    if kind in (5, 6):
        p2, roots2 = draw_poly(rng, x)
        f = (q.sqrt(p) * q.sqrt(p2), q.sqrt(p) / q.sqrt(p2), q.sqrt(p * p2), q.sqrt(p ** 2 * p2))[rng.randrange(4)]
        return f, roots + roots2
    if kind == 7:
        return (q.exp(q.sqrt(p ** 2)), q.atan(1 / p), q.sqrt(p) ** 3)[rng.randrange(3)], roots
    # Inverse trigonometric functions of periodic ones, kinked at multiples of pi/2.
    shift = rng.choice([0, Fraction(1, 2), -1])
    u = x + shift
    f = (q.asin(q.sin(u)), q.acos(q.cos(u)), q.atan(q.tan(u)), q.sqrt(1 - q.cos(u)), q.sqrt(1 + q.sin(u)))[rng.randrange(5)]
    return f, None


def test_random_principal_forms_agree_with_mpmath_on_both_sides():
    """Forms with kinks and branch cuts, asked at every kink and zero and beside them: each series equals the
    principal value on both sides within its remainder, or is refused with a code."""
    rng = random.Random(20261218)
    cases = answered = compared = 0
    in_disc = [0, 0]  # cases, answers of a complex variable
    wrong = []
    for _ in range(400):
        P = q.ExprPool()
        pi = P.symbol("pi", "positive")
        # One draw in four is in a complex variable, compared all around the point.
        complex_variable = rng.random() < 0.25
        x = P.symbol("x", "complex") if complex_variable else P.symbol("x")
        directions = DISC if complex_variable else BOTH
        f, roots = draw_form(rng, P, x)
        kinks = [roots]
        if rng.random() < 0.3:
            g, more = draw_form(rng, P, x)
            f = f + g if rng.random() < 0.5 else f * g
            kinks.append(more)
        # At every zero and kink, and a third on either side of it.
        zeros = sorted({r for k in kinks if k is not None for r in k})
        points = zeros + [r + d for r in zeros for d in (Fraction(1, 3), Fraction(-1, 3))]
        if None in kinks:
            points += [k * pi / 4 for k in range(-4, 5)]
        for point in points:
            cases += 1
            in_disc[0] += complex_variable
            try:
                s = q.series(f, x, point, 4)
            except q.SeriesError as e:
                assert e.code.startswith("E-SERIES-"), e
                continue
            answered += 1
            in_disc[1] += complex_variable
            if not agrees(f, s, "x", point, directions):
                wrong.append((str(f), str(point), complex_variable, str(s)))
            compared += 1
    assert wrong == []
    assert (cases, in_disc[0]) == (3492, 942), (cases, in_disc)
    assert compared == answered >= 1700 and in_disc[1] >= 370, (answered, compared, in_disc)
