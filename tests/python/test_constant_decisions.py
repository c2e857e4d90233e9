"""Answers that turn on the sign or zero-ness of an exact constant.

Such a constant may lie 10^-27 from 0 while its double is 10^-16 of the other
sign (√2 − 1.41421356237309504880168873), have a double that is another number
altogether (sin 10^30, 3^(2^60)), or be an exact zero written another way
(sin(10^23 + π) + sin(10^23)). The reference is mpmath at 80 digits; every
answer agrees with it or is a coded refusal."""
import collections
import math
import random

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

DIGITS = 80
BIG = 10**23


@pytest.fixture(autouse=True)
def _eighty_digits():
    with mpmath.workdps(DIGITS):
        yield


def _pi(pool):
    return pool.symbol("pi", "positive")


def _value(c):
    with mpmath.workdps(DIGITS):
        return to_mp(c, {})


def _sign(c, zero=False):
    return 0 if zero else (1 if _value(c) > 0 else -1)


def _infinity(pool, s):
    return pool.pos_infinity() if s > 0 else -pool.pos_infinity()


# The constants of the first items, each with the sign its double gets wrong.
def _misread(pool):
    i, r = pool.integer, pool.rational
    return {
        "sqrt2 - r": q.sqrt(i(2)) - r(141421356237309504880168873, 10**26),
        "tan(pi/2 + 8.7e-21)": q.tan(r(157079632679489661924, 10**20)),
        "1/cos(pi/2 + 8.7e-21)": 1 / q.cos(r(157079632679489661924, 10**20)),
        "sin 10^30": q.sin(i(10**30)),
        "3^(2^60) sin 10^30": i(3) ** i(2) ** 60 * q.sin(i(10**30)),
        "(1 + 1e-20)^(1e20) - 2": (1 + r(1, 10**20)) ** i(10**20) - 2,
    }


# (build, value for c > 0, value for c < 0) at x -> oo, or at 0 from the side given.
SHAPES = [
    ("x c at oo", lambda x, c: x * c, None, lambda p, s: _infinity(p, s)),
    ("exp(c x) at oo", lambda x, c: q.exp(c * x), None, lambda p, s: p.pos_infinity() if s > 0 else p.integer(0)),
    ("x^c at oo", lambda x, c: x**c, None, lambda p, s: p.pos_infinity() if s > 0 else p.integer(0)),
    ("atan(c x) at oo", lambda x, c: q.atan(c * x), None, lambda p, s: p.rational(s, 2) * _pi(p)),
    ("1/(x c) at 0+", lambda x, c: 1 / (x * c), "+", lambda p, s: _infinity(p, s)),
    ("x^c at 0+", lambda x, c: x**c, "+", lambda p, s: p.integer(0) if s > 0 else p.pos_infinity()),
]


@pytest.mark.parametrize("shape", SHAPES, ids=[s[0] for s in SHAPES])
@pytest.mark.parametrize("name", list(_misread(q.ExprPool())))
def test_limits_take_the_sign_of_a_constant_its_double_misreads(pool, x, name, shape):
    _, build, side, want = shape
    c = _misread(pool)[name]
    point = pool.pos_infinity() if side is None else pool.integer(0)
    got = q.limit(build(x, c), x, point, *([side] if side else [])).value
    assert got == want(pool, _sign(c)), (name, got)


def _zeros(pool):
    i, pi = pool.integer, _pi(pool)
    return {
        "sin(1e23 + pi) + sin(1e23)": q.sin(i(BIG) + pi) + q.sin(i(BIG)),
        "cos(pi/5) - (1 + sqrt5)/4": q.cos(pi / 5) - (1 + q.sqrt(i(5))) / 4,
    }


@pytest.mark.parametrize("name", list(_zeros(q.ExprPool())))
def test_exact_zeros_written_another_way_are_zero(pool, x, name):
    z = _zeros(pool)[name]
    zero, inf = pool.integer(0), pool.pos_infinity()
    assert q.limit(x * z, x, inf).value == zero
    assert q.limit(x / (x + z), x, zero).value == pool.integer(1)
    terms = _series_terms(q.series(1 / (x + z), x, zero, 3))
    assert len(terms) == 1 and q.simplify(terms[0] - 1 / x).value == zero
    assert q.simplify(q.integrate(1 / (x**2 + z), x).value + 1 / x).value == zero
    # No singular point at x = −1/z: the integrand is 1.
    assert q.integrate_definite(1 / (z * x + 1), x, zero, pool.integer(1)).value == pool.integer(1)
    with pytest.raises(q.QuorvaneError) as e:  # ∫₀^∞ 1 dx diverges
        q.integrate_definite(q.exp(z * x), x, zero, inf)
    assert e.value.code.startswith("E-")


def test_the_continuity_scan_decides_the_logarithms_argument(pool, x):
    # sin 10^30 = −0.09 (its double is +0.009): log(x + sin 10^30) has no real value near 0.
    with pytest.raises(q.LimitError):
        q.limit(q.log(x + q.sin(pool.integer(10**30))), x, pool.integer(0), "+")


def _series_terms(s):
    node = s.expr.node()
    terms = node[1] if node[0] == "add" else [s.expr]
    return [t for t in terms if t.node()[0] != "big_o"]


def _derivative_matches(pool, x, F, f, points=(0.7, 1.3)):
    dF = q.diff(F, x).value
    for t in points:
        env = {"x": mpmath.mpf(t)}
        a, b = to_mp(dF, env), to_mp(f, env)
        if not abs(a - b) <= mpmath.mpf(10) ** (20 - DIGITS) * (abs(b) + 1):
            return False
    return True


def test_integration_gate_tells_answers_apart_that_doubles_cannot(pool, x):
    # With c = −5.8·10⁻²⁷, −x/(x² + c) samples like 1/(x² + c) in binary64 (its
    # derivative differs by 2c/(x² + c)²): only an exact look tells.
    c = _misread(pool)["sqrt2 - r"]
    f = 1 / (x**2 + c)
    assert _derivative_matches(pool, x, q.integrate(f, x).value, f)


# The gate reads the imaginary unit as i, never as a real parameter: these
# answers differentiate to the integrand only where I² = −1 (−I²/(x² + 2Ix)
# for the third), so a real sample of I declined them.
I_INTEGRANDS = {
    "1/(x^2 + i)": lambda p, x, i: 1 / (x**2 + i),
    "x/(x^4 + i)": lambda p, x, i: x / (x**4 + i),
    "1/(x^2 + 2ix)": lambda p, x, i: 1 / (x**2 + 2 * i * x),
    "1/(e^x + i)": lambda p, x, i: 1 / (q.exp(x) + i),
}


@pytest.mark.parametrize("name", list(I_INTEGRANDS))
def test_integration_gate_reads_the_imaginary_unit_as_i(pool, x, name):
    f = I_INTEGRANDS[name](pool, x, pool.imaginary_unit())
    assert _derivative_matches(pool, x, q.integrate(f, x).value, f, points=(-1.7, 0.7, 1.3))


# ---------------------------------------------------------------------------
# Randomized: constants within 10^-10 … 10^-40 of 0, of ±1 and of multiples of
# π/2, each where its sign (or its being 0) decides the answer.

def _near_rational(pool, rng, value_of, build):
    """build() − p/10^k with p/10^k the k-digit truncation of the value, from above or below."""
    k = rng.randint(10, 40)
    with mpmath.workdps(k + 30):
        p = int(mpmath.floor(value_of() * mpmath.mpf(10) ** k))
    p += rng.choice([0, 1])
    return build() - pool.rational(p, 10**k)


def _near_zero(pool, rng):
    i, pi = pool.integer, _pi(pool)
    n = rng.choice([m for m in range(2, 60) if math.isqrt(m) ** 2 != m])
    N = rng.randint(10**20, 10**30)
    A = i(3) ** i(2) ** 60
    kind = rng.randrange(8)
    if kind == 0:
        return _near_rational(pool, rng, lambda: mpmath.sqrt(n), lambda: q.sqrt(i(n))), False
    if kind == 1:
        return _near_rational(pool, rng, lambda: mpmath.e, lambda: q.exp(i(1))), False
    if kind == 2:
        return _near_rational(pool, rng, lambda: mpmath.pi, lambda: pi), False
    if kind == 3:
        return _near_rational(pool, rng, lambda: mpmath.log(n), lambda: q.log(i(n))), False
    if kind == 4:  # trigonometric functions of integers past 10^20
        return rng.choice([q.sin, q.cos, q.tan])(i(N)) / 10**rng.randint(10, 40), False
    if kind == 5:  # exact zeros written another way
        return rng.choice([
            q.sin(i(N) + pi) + q.sin(i(N)),
            q.cos(i(N) + pi / 2) + q.sin(i(N)),
            q.cos(pi / 5) - (1 + q.sqrt(i(5))) / 4,
            q.sin(pi / 12) - (q.sqrt(i(6)) - q.sqrt(i(2))) / 4,
            q.tan(pi / 8) - q.sqrt(i(2)) + 1,
            q.sqrt(i(2)) * q.sqrt(i(3)) - q.sqrt(i(6)),
        ]), True
    if kind == 6:  # powers near 1 raised to huge exponents
        k = rng.randint(10, 30)
        return (1 + pool.rational(1, 10**k)) ** i(10**k) - q.exp(i(1)), False
    # sums of like-size huge terms
    d = _near_rational(pool, rng, lambda: mpmath.sqrt(n), lambda: q.sqrt(i(n)))
    return rng.choice([A * d, A - A * (1 + d), A * q.sqrt(i(n)) - A * (q.sqrt(i(n)) - d)]), False


def _refused(call):
    try:
        return False, call()
    except q.QuorvaneError as e:
        assert e.code.startswith("E-"), e
        return True, None


class Tally:
    """Per engine, how many calls were made, answered (not refused) and
    compared with the reference: a change that turns answers into refusals
    shows in the counts, which the tests assert."""

    def __init__(self):
        self.counts = collections.Counter()

    def ask(self, engine, call):
        self.counts[engine, "asked"] += 1
        refused, got = _refused(call)
        if not refused:
            self.counts[engine, "answered"] += 1
        return refused, got

    def compared(self, engine, refused):
        if not refused:
            self.counts[engine, "compared"] += 1

    def table(self):
        engines = sorted({e for e, _ in self.counts})
        return {e: tuple(self.counts[e, k] for k in ("asked", "answered", "compared")) for e in engines}


def _agrees(got, want):
    """got, an answer expression, equals want: ±inf, or a number to 60 digits."""
    if isinstance(want, str):
        return str(got) == want
    value = to_mp(got, {})
    return abs(value - want) <= mpmath.mpf(10) ** (20 - DIGITS) * (abs(want) + 1)


def _limit_rows(pool, x, c, s):
    """(expression, point, direction, expected) for the limits a sign s of c decides."""
    inf, zero = pool.pos_infinity(), pool.integer(0)
    pos, neg = str(inf), str(-inf)
    half_pi = mpmath.pi / 2
    signed_inf = {1: pos, -1: neg}
    rows = [
        (x * c, inf, None, signed_inf.get(s, 0)),
        (q.exp(c * x), inf, None, {1: pos, -1: 0}.get(s, 1)),
        (x**c, inf, None, {1: pos, -1: 0}.get(s, 1)),
        (q.atan(c * x), inf, None, s * half_pi),
        (x**c, zero, "+", {1: 0, -1: pos}.get(s, 1)),
        (q.exp(c / x), zero, "+", {1: pos, -1: 0}.get(s, 1)),
        (q.exp(c / x), zero, "-", {1: 0, -1: pos}.get(s, 1)),
        (q.atan(c / x), zero, "+", s * half_pi),
        (q.atan(c / x), zero, "-", -s * half_pi),
    ]
    if s != 0:
        rows += [(1 / (x * c), zero, "+", signed_inf[s]), (1 / (x * c), zero, "-", signed_inf[-s])]
    return rows


def _check_near_zero(pool, x, xr, c, zero, tally):
    """Every answer c's sign decides."""
    v = mpmath.mpf(0) if zero else _value(c)
    s = 0 if zero else (1 if v > 0 else -1)
    for expr, point, side, want in _limit_rows(pool, x, c, s):
        refused, got = tally.ask("limit", lambda: q.limit(expr, x, point, *([side] if side else [])).value)
        assert refused or _agrees(got, want), (str(c), str(expr), side, str(got), want)
        tally.compared("limit", refused)
    # 1/(x + c): a Taylor series in x, or 1/x when c is 0.
    refused, got = tally.ask("series", lambda: q.series(1 / (x + c), x, pool.integer(0), 3))
    if not refused:
        at = mpmath.mpf(10) ** -3
        want = 1 / at if s == 0 else sum((-at) ** k / v ** (k + 1) for k in range(3))
        value = mpmath.fsum(to_mp(t, {"x": at}) for t in _series_terms(got))
        assert abs(value - want) <= mpmath.mpf(10) ** (30 - DIGITS) * abs(want), (str(c), str(got.expr))
    tally.compared("series", refused)
    # ∫₀^∞ e^(c·x) = −1/c for c < 0; it diverges otherwise.
    refused, got = tally.ask("definite", lambda: q.integrate_definite(q.exp(c * x), x, pool.integer(0),
                                                                       pool.pos_infinity()).value)
    assert refused or (s < 0 and _agrees(got, -1 / v)), (str(c), str(got))
    tally.compared("definite", refused)
    refused, got = tally.ask("integrate", lambda: q.integrate(1 / (x**2 + c), x).value)
    reference = 1 / x**2 if zero else 1 / (x**2 + c)  # mpmath reads an exact zero as a rounding error
    assert refused or _derivative_matches(pool, x, got, reference), (str(c), str(got))
    tally.compared("integrate", refused)
    # Real roots of x² = c: two, one or none. A constant that is not rational
    # is no polynomial coefficient: refused as such, never answered wrong.
    try:
        got = q.solve([xr**2 - c], [xr])
        tally.counts["solve x^2 = c", "answered"] += 1
    except q.SolverError as e:
        assert e.code == "E-SOLVE-001", e
        got = None
    tally.counts["solve x^2 = c", "asked"] += 1
    if got is not None:
        assert len(got) == {1: 2, 0: 1, -1: 0}[s], (str(c), got)
        for sol in got:
            assert abs(to_mp(sol[xr], {}) ** 2 - v) <= mpmath.mpf(10) ** (20 - DIGITS) * (abs(v) + 10**-DIGITS)
    tally.compared("solve x^2 = c", got is None)
    # Real roots of x·e^x = c: W0(c) and W−1(c) for −1/e < c < 0, W0(c) alone
    # for c ≥ 0, none below −1/e (−3^(2^60)·10^-16); each root checked in the
    # equation.
    refused, got = tally.ask("solve x e^x = c", lambda: q.solve([xr * q.exp(xr) - c], [xr]))
    if not refused:
        assert len(got) == (1 if s >= 0 else 2 if v > -1 / mpmath.e else 0), (str(c), got)
        for sol in got:
            r = to_mp(sol[xr], {})
            # mpmath's value of an exact zero is its rounding error (10^-53
            # for sin N + cos(π/2 + N) with N near 10^29): the root may be
            # that far from 0
            slack = abs(_value(c)) if zero else mpmath.mpf(10) ** -70
            assert abs(r * mpmath.exp(r) - v) <= mpmath.mpf(10) ** (20 - DIGITS) * abs(v) + slack, str(c)
    tally.compared("solve x e^x = c", refused)


def _check_exponent_and_logarithm(pool, x, xr, c, zero, tally):
    """∫₀¹ x^(c − 1) (1/c for c > 0, divergent otherwise) and the real roots of
    e^x = c (one exactly when c > 0)."""
    v = mpmath.mpf(0) if zero else _value(c)
    s = 0 if zero else (1 if v > 0 else -1)
    refused, got = tally.ask("definite", lambda: q.integrate_definite(x ** (c - 1), x, pool.integer(0),
                                                                       pool.integer(1)).value)
    assert refused or (s > 0 and _agrees(got, 1 / v)), (str(c), str(got))
    tally.compared("definite", refused)
    refused, got = tally.ask("solve", lambda: q.solve([q.exp(xr) - c], [xr]))
    if not refused:
        assert len(got) == (1 if s > 0 else 0), (str(c), got)
        for sol in got:
            assert abs(mpmath.exp(to_mp(sol[xr], {})) - v) <= mpmath.mpf(10) ** (20 - DIGITS) * abs(v)
    tally.compared("solve", refused)


def _check_near_one(pool, x, d, zero, tally):
    """u = ±1 + d: u^x at oo for u near 1, and x·(u² − 1) for either."""
    v = mpmath.mpf(0) if zero else _value(d)
    s = 0 if zero else (1 if v > 0 else -1)
    inf = pool.pos_infinity()
    refused, got = tally.ask("limit", lambda: q.limit((1 + d) ** x, x, inf).value)
    assert refused or _agrees(got, {1: str(inf), -1: 0}.get(s, 1)), (str(d), str(got))
    tally.compared("limit", refused)
    for u in (1 + d, -1 - d):  # u² − 1 = ±2d + d², of d's sign
        refused, got = tally.ask("limit", lambda: q.limit(x * (u**2 - 1), x, inf).value)
        want = {1: str(inf), -1: str(-inf)}.get(s, 0)
        assert refused or _agrees(got, want), (str(u), str(got))
        tally.compared("limit", refused)


def _check_near_half_turns(pool, x, d, zero, tally):
    """w = k·π/2 + d: tan w ~ −1/d for odd k, ~ d for even k, and cos, sin alike."""
    v = mpmath.mpf(0) if zero else _value(d)
    s = 0 if zero else (1 if v > 0 else -1)
    inf = pool.pos_infinity()
    for k in (1, 2, 3, 4):
        w = pool.rational(k, 2) * _pi(pool) + d
        with mpmath.workdps(DIGITS):
            wv = k * mpmath.pi / 2 + v
        for f, mf in ((q.tan, mpmath.tan), (q.cos, mpmath.cos), (q.sin, mpmath.sin)):
            if f is q.tan and k % 2 == 1 and s == 0:
                continue  # a pole: no value
            t = mf(wv)
            ts = 0 if (s == 0 and abs(t) < mpmath.mpf(10) ** -40) else (1 if t > 0 else -1)
            refused, got = tally.ask("limit at half turns", lambda: q.limit(x * f(w), x, inf).value)
            want = {1: str(inf), -1: str(-inf)}.get(ts, 0)
            assert refused or _agrees(got, want), (k, f.__name__, str(d), str(got))
            tally.compared("limit at half turns", refused)


SEED, NEAR_ZERO, NEAR_ONE = 8383, 24, 8
# (asked, answered, compared) per engine for this seed. x² = c is answered
# only for the exact zeros, which fold to 0.
SIGNS_TABLE = {
    "definite": (24, 9, 9), "integrate": (24, 17, 17), "limit": (278, 261, 261), "limit at half turns": (94, 94, 94),
    "series": (24, 24, 24), "solve x e^x = c": (24, 24, 24), "solve x^2 = c": (24, 4, 4),
}
EXPONENTS_TABLE = {"definite": (24, 5, 5), "solve": (24, 24, 24)}


def test_randomized_signs_of_constants_near_0_pm1_and_half_turns(pool, x):
    rng = random.Random(SEED)
    xr = pool.symbol("xr", "real")
    tally = Tally()
    for _ in range(NEAR_ZERO):
        c, zero = _near_zero(pool, rng)
        _check_near_zero(pool, x, xr, c, zero, tally)
    for _ in range(NEAR_ONE):
        d, zero = _near_zero(pool, rng)
        _check_near_one(pool, x, d, zero, tally)
        _check_near_half_turns(pool, x, d, zero, tally)
    assert tally.table() == SIGNS_TABLE, tally.table()


# x^(c − 1) on [0, 1] needs the sign of the exponent at the bound, and e^x = c
# a value of log c past the double range; the same constants.
def test_randomized_exponents_at_a_bound_and_logarithms_of_constants(pool, x):
    rng = random.Random(SEED)
    xr = pool.symbol("xr", "real")
    tally = Tally()
    for _ in range(NEAR_ZERO):
        c, zero = _near_zero(pool, rng)
        _check_exponent_and_logarithm(pool, x, xr, c, zero, tally)
    assert tally.table() == EXPONENTS_TABLE, tally.table()


# ---------------------------------------------------------------------------
# Signs read from the declared domains: an even power is ≥ 0 only for a real
# base. For c complex, c² + 1 is 0 at c = i and −3 at c = 2i.

# (name, the call with c complex, what an answer must show; None: only a refusal is right)
COMPLEX_BASE = [
    ("x (c^2 + 1) at oo", lambda p, x, c, xr: q.limit(x * (c**2 + 1), x, p.pos_infinity()).value, None),
    ("x (sin(c)^2 + 1) at oo", lambda p, x, c, xr: q.limit(x * (q.sin(c) ** 2 + 1), x, p.pos_infinity()).value, None),
    ("x^(c^2 + 1) at 0+", lambda p, x, c, xr: q.limit(x ** (c**2 + 1), x, p.integer(0), "+").value, None),
    # c = 2i gives xr = ±√3: both roots stay, in c.
    ("xr^2 + c^2 + 1 = 0", lambda p, x, c, xr: q.solve([xr**2 + c**2 + 1], [xr]), lambda got: len(got) == 2),
    # c = i puts a pole on the bound 0: a condition on c must say where the value holds.
    ("int_0^1 dx/(x + c^2 + 1)", lambda p, x, c, xr: q.integrate_definite(1 / (x + c**2 + 1), x, p.integer(0),
                                                                          p.integer(1)),
     lambda got: any("c" in s for s in got.verification["side_conditions"])),
]


@pytest.mark.parametrize("name, call, shows", COMPLEX_BASE, ids=[r[0] for r in COMPLEX_BASE])
def test_an_even_power_of_a_complex_base_has_no_sign(pool, x, name, call, shows):
    refused, got = _refused(lambda: call(pool, x, pool.symbol("c", "complex"), pool.symbol("xr", "real")))
    assert refused or (shows is not None and shows(got)), (name, str(got))


def test_an_even_power_of_a_real_base_keeps_its_sign(pool, x):
    a = pool.symbol("a", "real")
    assert q.limit(x * (a**2 + 1), x, pool.pos_infinity()).value == pool.pos_infinity()
    assert q.limit(x * (q.log(1 + a**2) ** 2 + 1), x, pool.pos_infinity()).value == pool.pos_infinity()
