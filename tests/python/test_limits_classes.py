"""limit on classes of expressions: powers with symbolic exponents, inverse functions at the edge of
their real domain, products of limits, bounded bases; each answer checked against an mpmath
evaluation of the expression itself near the point (parameters given values their domains allow)."""
import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

DPS = 60  # set per test: other modules change mpmath's global precision


def sym(pool, name, domain=None):
    return pool.symbol(name, domain) if domain else pool.symbol(name)


# Powers of ten (distances 10^-k, or arguments 10^k at infinity) where the default 6 and 12 are
# too far out for a slowly approached limit.
SLOW = {"(x^log 3 + 1)^(1/x) at 0+": (20, 40),
        # The differences below are of the size e^(-x^2): sampled where the digits hold them.
        "x e^(x^2 - x) (Ei(x + e^(-x^2)) - Ei(x))": (0.5, 1), "e^(2x^2) (erfc(x - e^(-x^2)) - erfc(x))": (0.5, 1)}


def samples(point, direction, powers=(6, 12)):
    """Two arguments approaching the point, the second closer."""
    if point == "oo":
        return [mpmath.mpf(10) ** k for k in powers]
    s = -1 if direction == "-" else 1
    return [point + s * mpmath.mpf(10) ** -k for k in powers]


def assert_approached(f, want, point, direction, env, powers=(6, 12)):
    """f's mpmath values near the point tend to `want` (a number, "oo" or "-oo")."""
    vals = [to_mp(f, {**env, "x": t}) for t in samples(point, direction, powers)]
    assert all(mpmath.im(v) == 0 for v in vals), vals
    if want in ("oo", "-oo"):
        sign = 1 if want == "oo" else -1
        assert all(mpmath.sign(v) == sign for v in vals) and abs(vals[1]) > abs(vals[0]), vals
    else:
        gaps = [abs(v - want) for v in vals]
        assert gaps[1] <= gaps[0] + mpmath.mpf(10) ** -40 and gaps[1] < mpmath.mpf(10) ** -3, (vals, want)


def value_of(v, env):
    text = str(v)
    if text == "\u221e":
        return "oo"
    if text == "(-1 * \u221e)":
        return "-oo"
    return to_mp(v, env)


def point_of(pool, p):
    return pool.pos_infinity() if p == "oo" else -pool.pos_infinity() if p == "-oo" else p


# id, builder (pool, x) -> expression, point, direction, expected value, parameter values for mpmath
# (the expected values and parameters hold DPS digits)
with mpmath.workdps(DPS):
    CASES = [
        # Powers of the variable with a parameter as exponent: the leading exponents compare exactly.
        ("x^n - x^(n-5)", lambda p, x: x ** sym(p, "n", q.Domain.Positive) - x ** (sym(p, "n", q.Domain.Positive) - 5),
         "oo", None, "oo", {"n": mpmath.mpf("0.3")}),
        ("x^n - x^(n+2)", lambda p, x: x ** sym(p, "n", q.Domain.Positive) - x ** (sym(p, "n", q.Domain.Positive) + 2),
         "oo", None, "-oo", {"n": mpmath.mpf("0.3")}),
        ("x^n - x^(n-k-1)", lambda p, x: x ** sym(p, "n", q.Domain.Positive)
         - x ** (sym(p, "n", q.Domain.Positive) - sym(p, "k", q.Domain.Positive) - 1),
         "oo", None, "oo", {"n": mpmath.mpf("0.3"), "k": mpmath.mpf("0.2")}),
        ("x^(-n) - 3x^(-n)", lambda p, x: x ** -sym(p, "n", q.Domain.Positive) - 3 * x ** -sym(p, "n", q.Domain.Positive),
         "oo", None, 0, {"n": mpmath.mpf("0.3")}),
        ("(x^n+1)/x^n", lambda p, x: (x ** sym(p, "n", q.Domain.Positive) + 1) / x ** sym(p, "n", q.Domain.Positive),
         "oo", None, 1, {"n": mpmath.mpf("0.3")}),
        # Symbolic powers of growing bases with one symbolic degree in every term: x^(v k) factors out.
        ("(x+1)^k/((x+1)^(k+1) - x^(k+1))",
         lambda p, x: (x + 1) ** sym(p, "k", q.Domain.Positive)
         / ((x + 1) ** (sym(p, "k", q.Domain.Positive) + 1) - x ** (sym(p, "k", q.Domain.Positive) + 1)),
         "oo", None, 1 / mpmath.mpf("1.7"), {"k": mpmath.mpf("0.7")}),
        ("(x+1)^k/(x((x+1)^k - x^k) + (x+1)^k), k real",
         lambda p, x: (x + 1) ** sym(p, "k") / (x * ((x + 1) ** sym(p, "k") - x ** sym(p, "k")) + (x + 1) ** sym(p, "k")),
         "oo", None, 1 / mpmath.mpf("-1.5"), {"k": mpmath.mpf("-2.5")}),
        ("((x+1)^k - x^k)/x^(k-1)",
         lambda p, x: ((x + 1) ** sym(p, "k", q.Domain.Positive) - x ** sym(p, "k", q.Domain.Positive))
         / x ** (sym(p, "k", q.Domain.Positive) - 1), "oo", None, mpmath.mpf("0.7"), {"k": mpmath.mpf("0.7")}),
        ("(x+1)^k - 2 x^k", lambda p, x: (x + 1) ** sym(p, "k", q.Domain.Positive) - 2 * x ** sym(p, "k", q.Domain.Positive),
         "oo", None, "-oo", {"k": mpmath.mpf("0.7")}),
        ("(x^2+1)^k/x^(2k)", lambda p, x: (x ** 2 + 1) ** sym(p, "k") / x ** (2 * sym(p, "k")), "oo", None, 1,
         {"k": mpmath.mpf("-0.7")}),
        # log(1 + c) > 0 for c > 0, so (1 + c)^-n tends to 0.
        ("(1+c)^-x", lambda p, x: (1 + sym(p, "c", q.Domain.Positive)) ** -x, "oo", None, 0, {"c": mpmath.mpf("0.01")}),
        ("log(x)^(x/log x)/(1+c)^x", lambda p, x: q.log(x) ** (x / q.log(x)) / (1 + sym(p, "c", q.Domain.Positive)) ** x,
         "oo", None, 0, {"c": mpmath.mpf(1)}),
        # Exponentials of integer bases whose growth ratios are rational only once log 27 = 3 log 3.
        ("27^(log x/log 3)/x^3", lambda p, x: p.integer(27) ** (q.log(x) / q.log(p.integer(3))) / x ** 3, "oo", None, 1, {}),
        ("27^(log x/log 3 + 1)/x^3", lambda p, x: p.integer(27) ** (q.log(x) / q.log(p.integer(3)) + 1) / x ** 3,
         "oo", None, 27, {}),
        ("sqrt(4^(x+1) + 1)/2^x", lambda p, x: q.sqrt(p.integer(4) ** (x + 1) + 1) / p.integer(2) ** x, "oo", None, 2, {}),
        ("6^x 2^-x 3^-x", lambda p, x: p.integer(6) ** x * p.integer(2) ** -x * p.integer(3) ** -x, "oo", None, 1, {}),
        ("6^x/(2^x 3^x)", lambda p, x: p.integer(6) ** x / (p.integer(2) ** x * p.integer(3) ** x), "oo", None, 1, {}),
        # Leading terms with real exponents through log(1 + d) = d (1 + o(1)).
        ("(x^log 3 + 1)^(1/x) at 0+", lambda p, x: (x ** q.log(p.integer(3)) + 1) ** (1 / x), 0, "+", 1, {}),
        ("(x^log 3 + 1)^(1/x^2) at 0+", lambda p, x: (x ** q.log(p.integer(3)) + 1) ** (1 / x ** 2), 0, "+", "oo", {}),
        ("x^log 2 log(1 + x^-log 2)", lambda p, x: x ** q.log(p.integer(2)) * q.log(1 + x ** -q.log(p.integer(2))),
         "oo", None, 1, {}),
        # acosh at its branch point 1 and at infinity, through its logarithmic form.
        ("sqrt(x) acosh(1 + 1/x)", lambda p, x: q.sqrt(x) * q.acosh(1 + 1 / x), "oo", None, mpmath.sqrt(2), {}),
        ("acosh(x) - log(x)", lambda p, x: q.acosh(x) - q.log(x), "oo", None, mpmath.log(2), {}),
        ("acosh(x)/sqrt(x - 1) at 1+", lambda p, x: q.acosh(x) / q.sqrt(x - 1), 1, "+", mpmath.sqrt(2), {}),
        # asin and acos at ±1 from inside, where the root in their derivative is a series in
        # sqrt(1 - x); atanh at ±1, a logarithmic branch point, through its logarithmic form.
        ("acos(x)/sqrt(1 - x) at 1-", lambda p, x: q.acos(x) / q.sqrt(1 - x), 1, "-", mpmath.sqrt(2), {}),
        ("(pi - acos(x))/sqrt(1 + x) at -1+", lambda p, x: (p.symbol("pi", q.Domain.Positive) - q.acos(x)) / q.sqrt(1 + x),
         -1, "+", mpmath.sqrt(2), {}),
        ("(asin(x) - pi/2)/sqrt(1 - x) at 1-",
         lambda p, x: (q.asin(x) - p.symbol("pi", q.Domain.Positive) / 2) / q.sqrt(1 - x), 1, "-", -mpmath.sqrt(2), {}),
        ("(acos(x) - sqrt(2 - 2x))/(1 - x)^(3/2) at 1-",
         lambda p, x: (q.acos(x) - q.sqrt(2 - 2 * x)) / (1 - x) ** p.rational(3, 2), 1, "-", mpmath.sqrt(2) / 12, {}),
        ("atanh(x) + log(1 - x)/2 at 1-", lambda p, x: q.atanh(x) + q.log(1 - x) / 2, 1, "-", mpmath.log(2) / 2, {}),
        ("atanh(x) - log(1 + x)/2 at -1+", lambda p, x: q.atanh(x) - q.log(1 + x) / 2, -1, "+", -mpmath.log(2) / 2, {}),
        # Lambert's W at 0 by its own series (its derivative rule is 0/0 there).
        ("-W(-log x)/log x at 1+", lambda p, x: -q.lambert_w(-q.log(x)) / q.log(x), 1, "+", 1, {}),
        ("(W(x) - x + x^2)/x^3", lambda p, x: (q.lambert_w(x) - x + x ** 2) / x ** 3, 0, "+", mpmath.mpf(3) / 2, {}),
        # Inverse functions at the edge of their real domain, approached from inside.
        ("asin(sin x/x)", lambda p, x: q.asin(q.sin(x) / x), 0, "+", mpmath.pi / 2, {}),
        ("asin(-sin x/x)", lambda p, x: q.asin(-q.sin(x) / x), 0, "-", -mpmath.pi / 2, {}),
        ("acos(sin x/x)", lambda p, x: q.acos(q.sin(x) / x), 0, "+", 0, {}),
        ("acos(-sin x/x)", lambda p, x: q.acos(-q.sin(x) / x), 0, "+", mpmath.pi, {}),
        ("atanh(sin x/x)", lambda p, x: q.atanh(q.sin(x) / x), 0, "+", "oo", {}),
        ("atanh(-sin x/x)", lambda p, x: q.atanh(-q.sin(x) / x), 0, "-", "-oo", {}),
        ("asin(1-1/x)", lambda p, x: q.asin(1 - 1 / x), "oo", None, mpmath.pi / 2, {}),
        ("atanh(1-1/x^2)", lambda p, x: q.atanh(1 - 1 / x ** 2), "oo", None, "oo", {}),
        ("asin(cos x)", lambda p, x: q.asin(q.cos(x)), 0, "+", mpmath.pi / 2, {}),
        # Quotients at 0 whose series have parameters in their coefficients: sqrt(c) and c^(1/2) are
        # one coefficient, erf(0) = 0.
        ("erf(a x)/erf(x)", lambda p, x: q.erf(sym(p, "a") * x) / q.erf(x), 0, "+", mpmath.mpf("0.7"), {"a": mpmath.mpf("0.7")}),
        ("erf(x)/x", lambda p, x: q.erf(x) / x, 0, "+", 2 / mpmath.sqrt(mpmath.pi), {}),
        ("(sqrt(a+x)-sqrt(a))/x", lambda p, x: (q.sqrt(sym(p, "a", q.Domain.Positive) + x) - q.sqrt(sym(p, "a", q.Domain.Positive))) / x,
         0, "+", 1 / (2 * mpmath.sqrt(3)), {"a": mpmath.mpf(3)}),
        ("(sqrt(e^(a+x)+1)-sqrt(e^a+1))/x",
         lambda p, x: (q.sqrt(q.exp(sym(p, "a") + x) + 1) - q.sqrt(q.exp(sym(p, "a")) + 1)) / x,
         0, "+", mpmath.exp(-1) / (2 * mpmath.sqrt(mpmath.exp(-1) + 1)), {"a": mpmath.mpf(-1)}),
        # Powers of a base that oscillates within [m, M], 0 < m: log b is bounded.
        ("(cos x + 2)^(1/x)", lambda p, x: (q.cos(x) + 2) ** (1 / x), "oo", None, 1, {}),
        ("(sin x + 10)^(1/x)", lambda p, x: (q.sin(x) + 10) ** (1 / x), "oo", None, 1, {}),
        ("(2 + sin(1/x))^x at 0+", lambda p, x: (2 + q.sin(1 / x)) ** x, 0, "+", 1, {}),
        ("(cos x + 3)^x", lambda p, x: (q.cos(x) + 3) ** x, "oo", None, "oo", {}),
        ("(cos(x)/3 + 1/2)^x", lambda p, x: (q.cos(x) / 3 + p.rational(1, 2)) ** x, "oo", None, 0, {}),
        # A bounded factor times a vanishing one, the bound holding where the argument is real.
        ("sin(sqrt x)/x", lambda p, x: q.sin(q.sqrt(x)) / x, "oo", None, 0, {}),
        ("x sin(1/sqrt x) at 0+", lambda p, x: x * q.sin(1 / q.sqrt(x)), 0, "+", 0, {}),
        ("cos(m x)/x, m real", lambda p, x: q.cos(sym(p, "m") * x) / x, "oo", None, 0, {"m": mpmath.mpf("0.3")}),
        ("x cos(log x) at 0+", lambda p, x: x * q.cos(q.log(x)), 0, "+", 0, {}),
        ("e^-x sin(x^(3/2) + 1)", lambda p, x: q.exp(-x) * q.sin(x ** p.rational(3, 2) + 1), "oo", None, 0, {}),
        # Series coefficients that are tiny at every sample point but no zero: x^N/(x + 1)^N near x = 1.
        ("x^1000/((x+1)^1000 + e^-x)", lambda p, x: x ** 1000 / ((x + 1) ** 1000 + q.exp(-x)), "oo", None, 1, {}),
        ("(x^200 + x)/((x+1)^200 - e^-x) - e^-x", lambda p, x: (x ** 200 + x) / ((x + 1) ** 200 - q.exp(-x)) - q.exp(-x),
         "oo", None, 1, {}),
        # Exponents whose growing terms cancel only once logarithms of integers are split into primes
        # (log 46656 = 6 log 6): the pole of the exponent is shown to vanish.
        ("Stirling-type ratio", lambda p, x: q.sqrt(p.integer(30)) * p.integer(5) ** (-5 * x - 1) * (46656 * x) ** x
         * (5 * x + 2) ** (5 * x + p.rational(5, 2)) * (6 * x + 2) ** (-6 * x - p.rational(5, 2)),
         "oo", None, mpmath.mpf(25) / 36, {}),
        ("(4x)^x (x+1)^(3x)/(x+1/2)^(4x) 256^-x", lambda p, x: (4 * x) ** x * (x + 1) ** (3 * x)
         / ((x + p.rational(1, 2)) ** (4 * x) * p.integer(256) ** x) * p.integer(64) ** x,
         "oo", None, mpmath.e, {}),
        # c^x with c > 0 a parameter: log c has no decided sign, but x! or x^x grows faster either way.
        ("c^x e^-c/x!", lambda p, x: sym(p, "c", q.Domain.Positive) ** x * q.exp(-sym(p, "c", q.Domain.Positive))
         / q.gamma(x + 1), "oo", None, 0, {"c": mpmath.mpf(3)}),
        ("x c^x/x^x", lambda p, x: x * sym(p, "c", q.Domain.Positive) ** x / x ** x, "oo", None, 0, {"c": mpmath.mpf(5)}),
        ("(c^x + x!)/x!", lambda p, x: (sym(p, "c", q.Domain.Positive) ** x + q.gamma(x + 1)) / q.gamma(x + 1),
         "oo", None, 1, {"c": mpmath.mpf(3)}),
        # Ei and erfc at an argument whose constant term in the fastest scale grows itself: the tail of
        # the asymptotic expansion is expanded about that term.
        ("x e^(x^2 - x) (Ei(x + e^(-x^2)) - Ei(x))",
         lambda p, x: x * q.exp(x ** 2 - x) * (p.func("Ei", [x + q.exp(-x ** 2)]) - p.func("Ei", [x])), "oo", None, 1, {}),
        ("e^(2x^2) (erfc(x - e^(-x^2)) - erfc(x))",
         lambda p, x: q.exp(2 * x ** 2) * (q.erfc(x - q.exp(-x ** 2)) - q.erfc(x)), "oo", None, 2 / mpmath.sqrt(mpmath.pi), {}),
        # |b^e| = |b|^e for a real exponent, though b^e itself is complex for b < 0.
        ("|(-x/(x+1))^x|", lambda p, x: q.abs((-x / (x + 1)) ** x), "oo", None, 1 / mpmath.e, {}),
        ("|(-2x/(x+1))^(1/x)|", lambda p, x: q.abs((-2 * x / (x + 1)) ** (1 / x)), "oo", None, 1, {}),
        # Products factor by factor.
        ("2 asin(sin x/x)", lambda p, x: 2 * q.asin(q.sin(x) / x), 0, "+", mpmath.pi, {}),
    ]


@pytest.mark.parametrize("name, make, point, direction, want, env", CASES, ids=[c[0] for c in CASES])
@mpmath.workdps(DPS)
def test_limit_classes_agree_with_mpmath(pool, name, make, point, direction, want, env):
    x = pool.symbol("x", q.Domain.Positive) if point == "oo" else pool.symbol("x")
    f = make(pool, x)
    args = (f, x, point_of(pool, point)) + ((direction,) if direction else ())
    got = value_of(q.limit(*args).value, env)
    if want in ("oo", "-oo"):
        assert got == want
    else:
        assert abs(got - want) < mpmath.mpf(10) ** -40, (got, want)
    assert_approached(f, want, point, direction, env, SLOW.get(name, (6, 12)))


# Limits without a real answer, or whose answer hangs on a sign nobody declared: refused, coded.
REFUSED = [
    ("x^n - x^(n-5), n of unknown sign", lambda p, x: x ** sym(p, "n") - x ** (sym(p, "n") - 5), "oo", None),
    ("(x+1)^k - x^k: the leading terms cancel", lambda p, x: (x + 1) ** sym(p, "k", q.Domain.Positive)
     - x ** sym(p, "k", q.Domain.Positive), "oo", None),
    ("(x+1)^k - 2 x^k, k of unknown sign", lambda p, x: (x + 1) ** sym(p, "k") - 2 * x ** sym(p, "k"), "oo", None),
    ("x^n (2 + 1/x) - 2 x^n: the leading terms cancel",
     lambda p, x: x ** sym(p, "n", q.Domain.Positive) * (2 + 1 / x) - 2 * x ** sym(p, "n", q.Domain.Positive), "oo", None),
    ("asin(1 + x^2): real on neither side", lambda p, x: q.asin(1 + x ** 2), 0, None),
    ("asin(1 + x) from above", lambda p, x: q.asin(1 + x), 0, "+"),
    ("acosh(1 - x^2)", lambda p, x: q.acosh(1 - x ** 2), 0, None),
    ("atanh(x/sin x)", lambda p, x: q.atanh(x / q.sin(x)), 0, "+"),
    ("acosh(1 - 1/x)", lambda p, x: q.acosh(1 - 1 / x), "oo", None),
    # A bounded base whose range reaches 0 or straddles 1 leaves b^e oscillating.
    ("(cos x + 1)^(1/x)", lambda p, x: (q.cos(x) + 1) ** (1 / x), "oo", None),
    ("(sin(x)^2)^(1/x)", lambda p, x: (q.sin(x) ** 2) ** (1 / x), "oo", None),
    ("(cos x + 3/2)^x", lambda p, x: (q.cos(x) + p.rational(3, 2)) ** x, "oo", None),
    # sin of an imaginary argument is unbounded: sin(sqrt x) has no real range for x < 0.
    ("(2 + sin(sqrt x))^(1/x) at -oo", lambda p, x: (2 + q.sin(q.sqrt(x))) ** (1 / x), "-oo", None),
    # c^x against slower or comparable growth: the answer hangs on whether c < 1, c = 1 or c > 1.
    ("c^x, c > 0", lambda p, x: sym(p, "c", q.Domain.Positive) ** x, "oo", None),
    ("c^x/2^x, c > 0", lambda p, x: sym(p, "c", q.Domain.Positive) ** x / p.integer(2) ** x, "oo", None),
    ("x c^x, c > 0", lambda p, x: x * sym(p, "c", q.Domain.Positive) ** x, "oo", None),
    ("c^(x^2)/x!, c > 0", lambda p, x: sym(p, "c", q.Domain.Positive) ** (x ** 2) / q.gamma(x + 1), "oo", None),
    ("(c^x + 1)/(c^x + 2), c > 0", lambda p, x: (sym(p, "c", q.Domain.Positive) ** x + 1)
     / (sym(p, "c", q.Domain.Positive) ** x + 2), "oo", None),
    ("sin(sqrt x)/x at -oo", lambda p, x: q.sin(q.sqrt(x)) / x, "-oo", None),
    ("cos(sqrt x)/x at -oo", lambda p, x: q.cos(q.sqrt(x)) / x, "-oo", None),
    ("cos(m x)/x, m complex", lambda p, x: q.cos(sym(p, "m", q.Domain.Complex) * x) / x, "oo", None),
    ("x^2 cos(x^(-1/2)) at 0-", lambda p, x: x ** 2 * q.cos(x ** p.rational(-1, 2)), 0, "-"),
]


@pytest.mark.parametrize("name, make, point, direction", REFUSED, ids=[c[0] for c in REFUSED])
def test_limit_classes_refuse_with_a_code(pool, name, make, point, direction):
    x = pool.symbol("x", q.Domain.Positive) if point == "oo" else pool.symbol("x")
    args = (make(pool, x), x, point_of(pool, point)) + ((direction,) if direction else ())
    with pytest.raises(q.LimitError) as e:
        q.limit(*args)
    assert e.value.code.startswith("E-LIMIT-")
