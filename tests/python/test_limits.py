"""limit: classic limits against SymPy and a 100-digit evaluation, coded refusals, budgets."""
import random
import time
from fractions import Fraction

import mpmath
import pytest
import sympy

import quorvane as q
from mp_value import to_mp

X = sympy.Symbol("x", positive=True)
XR = sympy.Symbol("x")
mpmath.mp.dps = 100


def ours_to_sympy(v):
    text = str(v).replace("^", "**").replace("\u221e", "oo")
    return sympy.sympify(text, locals={"pi": sympy.pi, "E": sympy.E, "exp": sympy.exp, "log": sympy.log,
                                       "sqrt": sympy.sqrt, "oo": sympy.oo})


def mp_value(sym_expr, at):
    return mpmath.mpf(sympy.N(sym_expr.subs(X, at), 110))


# name, quorvane builder, SymPy expression, point ("oo", "-oo" or a number), direction
CLASSIC = [
    ("sin(x)/x", lambda x: q.sin(x) / x, sympy.sin(X) / X, 0, None),
    ("(1+1/x)^x", lambda x: (1 + 1 / x) ** x, (1 + 1 / X) ** X, "oo", None),
    ("(1+3/x)^x", lambda x: (1 + 3 / x) ** x, (1 + 3 / X) ** X, "oo", None),
    ("x^x at 0+", lambda x: x ** x, X ** X, 0, "+"),
    ("log(x)^3/x^(1/4)", lambda x: q.log(x) ** 3 / x ** sympy.Rational(1, 4) if False else q.log(x) ** 3 / q.sqrt(q.sqrt(x)),
     sympy.log(X) ** 3 / X ** sympy.Rational(1, 4), "oo", None),
    ("gruntz 1", lambda x: q.exp(x) * (q.exp(1 / x - q.exp(-x)) - q.exp(1 / x)),
     sympy.exp(X) * (sympy.exp(1 / X - sympy.exp(-X)) - sympy.exp(1 / X)), "oo", None),
    ("keep every factor", lambda x: (q.exp(x + q.sqrt(x)) + 1) / (q.exp(x) + 1),
     (sympy.exp(X + sympy.sqrt(X)) + 1) / (sympy.exp(X) + 1), "oo", None),
    ("exp ratio", lambda x: q.exp(x) / q.exp(2 * x + 1), sympy.exp(X) / sympy.exp(2 * X + 1), "oo", None),
    ("tower", lambda x: q.exp(q.exp(x)) / q.exp(q.exp(x) - q.exp(-x)), sympy.exp(sympy.exp(X)) / sympy.exp(sympy.exp(X) - sympy.exp(-X)), "oo", None),
    ("nested log", lambda x: q.log(q.log(x) + q.log(q.log(x))) - q.log(q.log(x)),
     sympy.log(sympy.log(X) + sympy.log(sympy.log(X))) - sympy.log(sympy.log(X)), "oo", None),
    ("x^(1/x)", lambda x: x ** (1 / x), X ** (1 / X), "oo", None),
    ("sqrt(x^2+x)-x", lambda x: q.sqrt(x ** 2 + x) - x, sympy.sqrt(X ** 2 + X) - X, "oo", None),
    ("(1-cos x)/x^2", lambda x: (1 - q.cos(x)) / x ** 2, (1 - sympy.cos(X)) / X ** 2, 0, None),
    ("(tan x - sin x)/x^3", lambda x: (q.tan(x) - q.sin(x)) / x ** 3, (sympy.tan(X) - sympy.sin(X)) / X ** 3, 0, None),
    ("x log x", lambda x: x * q.log(x), X * sympy.log(X), 0, "+"),
    ("rational at oo", lambda x: (x ** 2 + 1) / (2 * x ** 2 - 3), (X ** 2 + 1) / (2 * X ** 2 - 3), "oo", None),
    ("atan", lambda x: q.atan(x), sympy.atan(X), "oo", None),
    ("tanh", lambda x: q.tanh(x), sympy.tanh(X), "oo", None),
    ("x exp(-x)", lambda x: x * q.exp(-x), X * sympy.exp(-X), "oo", None),
    ("(e^x-1)/x", lambda x: (q.exp(x) - 1) / x, (sympy.exp(X) - 1) / X, 0, None),
    ("x^10/exp(x)", lambda x: x ** 10 / q.exp(x), X ** 10 / sympy.exp(X), "oo", None),
    ("log(1+x)/x", lambda x: q.log(1 + x) / x, sympy.log(1 + X) / X, 0, None),
    ("1/x^2", lambda x: 1 / x ** 2, 1 / X ** 2, 0, None),
    ("1/x from the left", lambda x: 1 / x, 1 / XR, 0, "-"),
    ("-sqrt(2) x", lambda x: -q.sqrt(x - x + 2) * x, -sympy.sqrt(2) * X, "oo", None),
    ("(sin x)^(1/log x)", lambda x: q.sin(x) ** (1 / q.log(x)), sympy.sin(X) ** (1 / sympy.log(X)), 0, "+"),
    ("(3^x+5^x)^(1/x)", lambda x: ((x * 0 + 3) ** x + (x * 0 + 5) ** x) ** (1 / x), (3 ** X + 5 ** X) ** (1 / X), "oo", None),
    ("x 2^x / 3^x", lambda x: x * (x * 0 + 2) ** x / (x * 0 + 3) ** x, X * 2 ** X / 3 ** X, "oo", None),
    ("log(x)/log(2x+1)", lambda x: q.log(x) / q.log(2 * x + 1), sympy.log(X) / sympy.log(2 * X + 1), "oo", None),
]


# Sample points for the 100-digit check where x = 10^8, 10^16 would need more
# digits than the cancellation leaves (exponentially small differences).
SAMPLES = {
    "gruntz 1": (10, 40), "keep every factor": (10, 40), "exp ratio": (10, 40), "tower": (10, 20),
    "x exp(-x)": (10, 40), "x^10/exp(x)": (100, 200), "tanh": (10, 40),
    "nested log": (10 ** 20, 10 ** 40), "(3^x+5^x)^(1/x)": (100, 400), "x 2^x / 3^x": (100, 400),
}


def point_of(pool, p):
    if p == "oo":
        return pool.pos_infinity()
    if p == "-oo":
        return -pool.pos_infinity()
    return p


@pytest.mark.parametrize("name, make, ref, point, direction", CLASSIC, ids=[c[0] for c in CLASSIC])
def test_classic_limits_agree_with_sympy_and_high_precision(pool, x, name, make, ref, point, direction):
    got = ours_to_sympy(q.limit(make(x), x, point_of(pool, point), direction).value)
    sym_point = sympy.oo if point == "oo" else point
    expected = sympy.limit(ref, ref.free_symbols.pop() if ref.free_symbols else X, sym_point, direction or "+-")
    assert sympy.simplify(got - expected) == 0 or got == expected, (got, expected)
    # Independent check: 100 digits at x = 10^k (or p -+ 10^-k), sign included.
    var = ref.free_symbols.pop()
    if point == "oo":
        samples = [mpmath.mpf(v) for v in SAMPLES[name]] if name in SAMPLES else [mpmath.mpf(10) ** k for k in (8, 16)]
    else:
        s = -1 if direction == "-" else 1
        samples = [point + s * mpmath.mpf(10) ** -k for k in (20, 40)]
    vals = [mpmath.mpf(sympy.N(ref.subs(var, sympy.Float(v, 110)), 100)) for v in samples]
    if got.is_infinite:
        assert all(mpmath.sign(v) == (1 if got == sympy.oo else -1) for v in vals)
        assert abs(vals[1]) > abs(vals[0])
    else:
        target = mpmath.mpf(sympy.N(got, 100))
        assert abs(vals[1] - target) <= abs(vals[0] - target) + mpmath.mpf(10) ** -30


def test_nested_exp_log_limits(pool, x):
    """Classic exp-log towers; where SymPy answers quickly its value is compared too."""
    E, L = q.exp, q.log
    e_, l_ = sympy.exp, sympy.log
    cases = [
        (E(x) * (E(1 / x + E(-x) + E(-x ** 2)) - E(1 / x - E(-E(x)))), 1,
         e_(X) * (e_(1 / X + e_(-X) + e_(-X ** 2)) - e_(1 / X - e_(-e_(X))))),
        (E(E(x - E(-x)) / (1 - 1 / x)) - E(E(x)), sympy.oo, None),
        (E(E(E(x) / (1 - 1 / x))) - E(E(E(x) / (1 - 1 / x - L(x) ** (-L(x))))), -sympy.oo, None),
        (E(E(E(x + E(-x)))) / E(E(E(x))), sympy.oo, None),
        (E(E(E(x))) / E(E(E(x - E(-E(E(x)))))), 1, None),
        (E(E(x)) / E(E(x - E(-E(E(x))))), 1, None),
        # exp(sqrt(log x) ...) grows more slowly than x^(1/2)
        (L(x) ** 2 * E(q.sqrt(L(x)) * L(L(x)) ** 2 * E(q.sqrt(L(L(x))) * L(L(L(x))) ** 3)) / q.sqrt(x), 0, None),
        (E(q.sqrt(L(x))) / q.sqrt(x), 0, e_(sympy.sqrt(l_(X))) / sympy.sqrt(X)),
        ((x * L(x) * L(x * E(x) - x ** 2) ** 2) / L(L(x ** 2 + 2 * E(E(3 * x ** 3 * L(x))))), sympy.Rational(1, 3), None),
        ((E(x * E(-x) / (E(-x) + E(-2 * x ** 2 / (x + 1)))) - E(x)) / x, -e_(2), None),
    ]
    for f, want, ref in cases:
        got = ours_to_sympy(q.limit(f, x, pool.pos_infinity()).value)
        assert sympy.simplify(got - want) == 0 or got == want, (str(f), got, want)
        if ref is not None:
            assert sympy.limit(ref, X, sympy.oo) == want


def test_nested_logarithms_sampled_where_they_have_values(pool, x):
    """exp(log log(x + x^(log log x)) / log log log(x + e^x + log x)) -> e. Coefficients holding
    log log x were sampled at x = e, where that is 0, and taken for zeros that could not be proved.
    mpmath at x = exp(exp(s)): log log log(x + e^x + log x) is log log x = s to every digit there."""
    E, L = q.exp, q.log
    f = E(L(L(x + E(L(x) * L(L(x))))) / L(L(L(x + E(x) + L(x)))))
    assert str(q.limit(f, x, pool.pos_infinity()).value) == "exp(1)"
    with mpmath.workdps(30):
        gaps = []
        for s in (mpmath.mpf(100), mpmath.mpf(10) ** 4):
            lx = mpmath.exp(s)
            num = mpmath.log(mpmath.log(mpmath.exp(lx) + mpmath.exp(lx * mpmath.log(lx))))
            gaps.append(abs(mpmath.exp(num / s) - mpmath.e))
        assert gaps[1] < gaps[0] / 10 and gaps[1] < mpmath.mpf(10) ** -2, gaps


@pytest.mark.parametrize("build", [
    lambda x, E: (E(4 * x * E(-x) / (E(-2 * x ** 2 / (x + 1)) + E(-x))) - E(x)) / E(4 * x),
    lambda x, E: E(4 * x * E(-x) / (E(-2 * x ** 2 / (x + 1)) + E(-x))) / E(4 * x),
])
def test_reference_exponential_is_an_innermost_one(build):
    """The fastest exponentials here are e^-x, e^(-2x^2/(x+1)), e^(4x) and e^A with
    A = 4x e^-x/(...) holding two of the others; rewriting in e^-A left them as
    constants and gave 0. f(30) = 0.99999999992."""
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = build(x, q.exp)
    assert str(q.limit(f, x, pool.pos_infinity()).value) == "1"


def test_gamma_limits_have_exact_constants(pool, x):
    """Limits read off the Laurent series of gamma/digamma at 0: Euler's constant
    is -digamma(1); each is compared with SymPy and with 100 digits at x = 10^-k."""
    cases = [(q.gamma(x) - 1 / x, sympy.gamma(XR) - 1 / XR), (x * q.gamma(x), XR * sympy.gamma(XR)),
             (q.gamma(x) / q.gamma(2 * x), sympy.gamma(XR) / sympy.gamma(2 * XR)),
             ((q.gamma(1 + x) - 1) / x, (sympy.gamma(1 + XR) - 1) / XR),
             # SymPy takes this limit only as psi(x + 1), the same function.
             (q.digamma(x) + 1 / x, sympy.digamma(XR) + 1 / XR)]
    for f, F in cases:
        got = sympy.sympify(str(q.limit(f, x, 0).value), locals={"digamma": sympy.digamma})
        ref = sympy.limit(F if not F.has(sympy.polygamma) else sympy.digamma(XR + 1), XR, 0)
        assert sympy.simplify(got - ref) == 0, (str(f), got)
        vals = [mpmath.mpf(sympy.N(F.subs(XR, s * sympy.Rational(1, 10) ** k), 100)) for s in (1, -1) for k in (20, 40)]
        assert all(abs(v - mpmath.mpf(sympy.N(got, 100))) < mpmath.mpf(10) ** -15 for v in vals)


@pytest.mark.parametrize("make, ref, point, direction", [
    (lambda x: q.exp_integral_ei(-q.log(x)) - q.log(q.log(x)) / x,
     lambda t: mpmath.ei(-mpmath.log(t)) - mpmath.log(mpmath.log(t)) / t, 1, "+"),
    (lambda x: q.exp_integral_ei(x) - q.log(x), lambda t: mpmath.ei(t) - mpmath.log(t), 0, "+"),
    (lambda x: q.exp_integral_ei(x) - q.log(-x), lambda t: mpmath.ei(t) - mpmath.log(-t), 0, "-"),
    (lambda x: q.cos_integral(x) - q.log(x), lambda t: mpmath.ci(t) - mpmath.log(t), 0, "+"),
    (lambda x: q.log_integral(x) - q.log(q.log(x)), lambda t: mpmath.li(t) - mpmath.log(mpmath.log(t)), 1, "+"),
])
def test_logarithmic_branch_points_give_eulers_constant(pool, x, make, ref, point, direction):
    """Ei, Ci and li are gamma + log|u| + O(u) at their branch point; the first
    case was answered oo."""
    got = q.limit(make(x), x, point, direction).value
    value = mpmath.mpf(sympy.N(sympy.sympify(str(got), locals={"digamma": sympy.digamma}), 50))
    s = 1 if direction == "+" else -1
    assert abs(value - mpmath.euler) < mpmath.mpf(10) ** -40
    assert abs(ref(point + s * mpmath.mpf(10) ** -30) - value) < mpmath.mpf(10) ** -25


def gamma_cases(x, pool):
    pi = pool.symbol("pi", q.Domain.Positive)
    half = pool.rational(1, 2)
    return [
        # Stirling's limit; Gamma used to be kept as a slowly varying coefficient: 0.
        (q.gamma(x + 1) / (q.sqrt(2 * pi * x) * (x / q.exp(pool.integer(1))) ** x),
         lambda t: mpmath.gamma(t + 1) / (mpmath.sqrt(2 * mpmath.pi * t) * (t / mpmath.e) ** t)),
        (q.gamma(x + 1) / (x ** x * q.exp(-x) * q.sqrt(x)),
         lambda t: mpmath.gamma(t + 1) / (t ** t * mpmath.exp(-t) * mpmath.sqrt(t))),
        (q.gamma(x) * q.exp(-x), lambda t: mpmath.gamma(t) * mpmath.exp(-t)),
        (q.gamma(2 * x) / q.gamma(x) ** 2, lambda t: mpmath.gamma(2 * t) / mpmath.gamma(t) ** 2),
        (q.gamma(x + half) / (q.gamma(x) * q.sqrt(x)), lambda t: mpmath.gamma(t + 0.5) / (mpmath.gamma(t) * mpmath.sqrt(t))),
        (pool.func("loggamma", [x]) / (x * q.log(x)), lambda t: mpmath.loggamma(t) / (t * mpmath.log(t))),
    ]


@pytest.mark.parametrize("index", range(6))
def test_gamma_at_infinity_follows_stirling(pool, x, index):
    f, ref = gamma_cases(x, pool)[index]
    value = q.limit(f, x, pool.pos_infinity()).value
    if index == 0:
        assert str(value) == "1"  # sqrt(2 pi) (2 pi)^(-1/2) merged
    got = ours_to_sympy(value)
    vals = [ref(mpmath.mpf(10) ** k) for k in (6, 12)]
    if got.is_infinite:
        assert got == sympy.oo and vals[1] > vals[0] > 1
    else:
        target = mpmath.mpf(sympy.N(got, 50))
        assert abs(vals[1] - target) < abs(vals[0] - target) < mpmath.mpf(10) ** -1


# f, value at +oo as SymPy reads it, or None for a coded refusal.
SPECIAL_AT_INFINITY = [
    (lambda x: q.erf(x), 1), (lambda x: q.erf(-x), -1), (lambda x: q.erfc(x), 0), (lambda x: q.erfc(-x), 2),
    (lambda x: q.sin_integral(x), sympy.pi / 2), (lambda x: q.cos_integral(x), 0),
    (lambda x: q.fresnels(x), sympy.Rational(1, 2)), (lambda x: q.fresnelc(-x), -sympy.Rational(1, 2)),
    (lambda x: q.atan(x), sympy.pi / 2), (lambda x: q.tanh(x), 1), (lambda x: q.exp_integral_ei(x), sympy.oo),
    (lambda x: q.exp_integral_ei(-x), 0), (lambda x: q.gamma(x), sympy.oo), (lambda x: q.lambert_w(x), sympy.oo),
    (lambda x: q.lambert_w(x) * q.exp(-x), 0), (lambda x: q.sin(x) * q.exp(-x), 0),
    (lambda x: q.sin(x), None),
    # Ei grows like e^x/x and erfc decays like e^(-x^2)/(x sqrt(pi)): their
    # growth is compared with the other exponentials, not taken as a coefficient.
    (lambda x: q.exp_integral_ei(x) * q.exp(-x), 0),
    (lambda x: x * q.exp_integral_ei(x) * q.exp(-x), 1),
    (lambda x: q.exp_integral_ei(x) * q.exp(-2 * x), 0),
    (lambda x: q.exp_integral_ei(x) / x, sympy.oo),
    (lambda x: x * q.erfc(x) * q.exp(x ** 2), 1 / sympy.sqrt(sympy.pi)),
    (lambda x: x * q.exp(x ** 2) * (1 + q.erf(-x)), 1 / sympy.sqrt(sympy.pi)),
    # Sums and products of such functions, where the terms' limits combine.
    (lambda x: 3 * q.erf(x) / 2, sympy.Rational(3, 2)),
    (lambda x: q.erf(x) - 1 / x, 1), (lambda x: q.erf(x) * q.atan(x), sympy.pi / 2),
    (lambda x: -x * q.atan(x), -sympy.oo), (lambda x: q.atan(x) - x, -sympy.oo),
    (lambda x: q.atan(x) * (q.erf(x) - 1), 0), (lambda x: q.tanh(x) + x * q.exp(-x), 1),
    (lambda x: x * q.erfc(x), 0),
]


@pytest.mark.parametrize("make, want", SPECIAL_AT_INFINITY)
def test_special_functions_at_infinity(pool, x, make, want):
    if want is None:
        with pytest.raises(q.LimitError) as e:
            q.limit(make(x), x, pool.pos_infinity())
        assert e.value.code == "E-LIMIT-005"
        return
    got = ours_to_sympy(q.limit(make(x), x, pool.pos_infinity()).value)
    assert sympy.simplify(got - want) == 0 or got == want, got


# f, point, direction, value as SymPy reads it (None: a coded refusal).
SQUEEZE_AND_STEPS = [
    # a bounded factor times a vanishing one
    (lambda x: x * q.sin(1 / x), 0, None, 0),
    (lambda x: x ** 2 * q.cos(1 / x) ** 3, 0, "-", 0),
    (lambda x: q.sin(x) / x, "oo", None, 0),
    (lambda x: q.exp(-x) * q.sin(q.exp(x)), "oo", None, 0),
    (lambda x: q.atan(q.exp(1 / x)) * x, 0, "+", 0),
    (lambda x: q.sin(x) / x, "-oo", None, 0),
    (lambda x: q.sin(1 / x), 0, "+", None),           # bounded but no limit
    (lambda x: q.sin(1 / x) / x, 0, "+", None),       # bounded times unbounded
    # step functions next to a point, and within one of c u
    (lambda x: q.floor(x), 1, "+", 1),
    (lambda x: q.floor(x), 1, "-", 0),
    (lambda x: q.ceil(x ** 2), 0, "+", 1),
    (lambda x: q.floor(x), sympy.Rational(1, 2), None, 0),
    (lambda x: q.sign(x) * x + q.sign(x), 0, "-", -1),
    (lambda x: q.heaviside(x - 1) + x, 1, "+", 2),
    (lambda x: q.heaviside(1 - x), 1, "+", 0),
    (lambda x: x * q.ceil(3 / x), 0, "+", 3),
    (lambda x: x * q.floor(1 / x), 0, "+", 1),
    (lambda x: q.floor(x), 1, None, None),            # the sides differ
]


@pytest.mark.parametrize("make, point, direction, want", SQUEEZE_AND_STEPS)
def test_squeeze_and_step_functions(pool, x, make, point, direction, want):
    at = point_of(pool, point) if isinstance(point, str) else (
        pool.rational(point.p, point.q) if isinstance(point, sympy.Rational) else point)
    if want is None:
        with pytest.raises(q.LimitError):
            q.limit(make(x), x, at, direction)
        return
    got = ours_to_sympy(q.limit(make(x), x, at, direction).value)
    assert got == want, got


def test_real_cube_root_at_a_negative_radicand(pool, x):
    # cbrt(x − 8) = −2 + x/12 + …: a derivative, where the principal root gives none.
    f = (pool.func("cbrt", [x - 8]) + 2) / x
    assert str(q.limit(f, x, 0).value) == "1/12"


def test_declared_signs_of_parameters(pool, x):
    """The sign of a coefficient comes from its symbols' declared domains; an
    undeclared one is refused, never taken as +1."""
    oo = pool.pos_infinity()
    a = pool.symbol("a", q.Domain.Positive)
    assert str(q.limit(q.exp(-a * x), x, oo).value) == "0"
    assert ours_to_sympy(q.limit(a * x, x, oo).value) == sympy.oo
    assert ours_to_sympy(q.limit(-a * x ** 2 + x, x, oo).value) == -sympy.oo
    # The principal root of a positive parameter is positive.
    assert str(q.limit(q.erf(q.sqrt(a) * x), x, oo).value) == "1"
    assert str(q.limit(q.exp(-q.sqrt(a) * x), x, oo).value) == "0"
    b = pool.symbol("b")
    # √b for b of unknown sign, and √(−a), which is not real, decide nothing.
    for f in (q.exp(-b * x), b * x, q.sqrt(b) * x, q.erf(q.sqrt(b) * x), q.sqrt(-a) * x):
        with pytest.raises(q.LimitError):
            q.limit(f, x, oo)


def test_parameters_stay_exact(pool, x):
    a = pool.symbol("a")
    assert ours_to_sympy(q.limit((1 + a / x) ** x, x, pool.pos_infinity()).value) == sympy.exp(sympy.Symbol("a"))


def test_a_leading_coefficient_that_vanishes_in_disguise_is_not_leading(pool, x):
    """1 − cos²a − sin²a is the zero constant term of the denominator: the limit
    is 2/(cos²a − sin²a), never 0 from dividing by it."""
    a = pool.symbol("a")
    f = x / (1 - q.sqrt(1 - x) * q.cos(a) ** 2 - q.sqrt(x + 1) * q.sin(a) ** 2)
    got = ours_to_sympy(q.limit(f, x, x * 0, "+").value)
    sa = sympy.Symbol("a")
    assert sympy.simplify(got - 1 / (sympy.cos(sa) ** 2 - sympy.Rational(1, 2))) == 0


@pytest.mark.parametrize("make, point, want", [
    # A step function at a limit off its jumps; a function continuous at the
    # limit of its argument; a constant power of an unbounded base.
    (lambda p, x: p.func("floor", [q.atan(x)]), "oo", "1"),
    (lambda p, x: p.func("floor", [q.atan(x)]), "-oo", "-2"),
    (lambda p, x: p.func("ceil", [q.atan(x)]), "-oo", "-1"),
    (lambda p, x: p.func("round", [q.atan(x)]), "oo", "2"),
    (lambda p, x: q.gamma(p.rational(1, 7) + 1 / x), "oo", "gamma(1/7)"),
    (lambda p, x: q.tan(1 + 1 / x), "oo", "tan(1)"),
    (lambda p, x: q.atanh(q.tanh(x) / 2), "oo", "atanh(1/2)"),
    (lambda p, x: x ** p.rational(-999999999, 1000000000), "oo", "0"),
    (lambda p, x: q.erf(1 - x / p.symbol("d", q.Domain.Positive)), "oo", "-1"),
    # Sums term by term, a product with a sum factor multiplied out.
    (lambda p, x: (x + q.cos(x)) / x, "oo", "1"),
    (lambda p, x: (x ** 2 + x * q.sin(x)) / x ** 2, "-oo", "1"),
])
def test_limits_through_the_outermost_function(pool, x, make, point, want):
    oo = pool.pos_infinity()
    assert str(q.limit(make(pool, x), x, oo if point == "oo" else -oo).value) == want


# At -infinity the growth method is reached only through x = -1/t at 0 from above
# (at +infinity it has run before that substitution and is not run again after it).
@pytest.mark.parametrize("make, want", [
    (lambda p, x: x * q.exp(x) / (q.exp(x) - 1), "0"),
    (lambda p, x: 2 * q.exp(x) * q.cosh(x), "1"),
    (lambda p, x: 2 * q.exp(x) * q.sinh(x), "-1"),
    (lambda p, x: q.exp(-x) * p.func("Ei", [x]), "0"),
])
def test_growth_method_at_negative_infinity(pool, x, make, want):
    assert str(q.limit(make(pool, x), x, -pool.pos_infinity()).value) == want


@pytest.mark.parametrize("make, direction", [
    (lambda x: q.sin(1 / x) * q.abs(x), "+"),
    (lambda x: q.sin(1 / x) * q.abs(x), None),
    (lambda x: q.sin(1 / x) * q.atan(x), "+"),  # both factors bounded, one vanishing
])
def test_bounded_times_vanishing_at_zero(pool, x, make, direction):
    got = q.limit(make(x), x, x * 0, direction) if direction else q.limit(make(x), x, x * 0)
    assert str(got.value) == "0"


def test_outer_functions_are_not_continued_across_their_cuts(pool, x):
    # atanh at the limit 2 is off the real line's domain, atan at 2i on its cut.
    j = pool.imaginary_unit()
    for f in (q.atanh(2 + 1 / x), q.atan(2 * j + j / x)):
        with pytest.raises(q.LimitError):
            q.limit(f, x, pool.pos_infinity())


def test_refusals_are_coded(pool, x):
    oo = pool.pos_infinity()
    for f, p, d, code in [(1 / x, 0, None, "E-LIMIT-003"), (q.sin(x), oo, None, "E-LIMIT-005"),
                          (pool.symbol("a") * x, oo, None, "E-LIMIT-005")]:
        with pytest.raises(q.LimitError) as e:
            q.limit(f, x, p, d)
        assert e.value.code == code
    # A value with an undefined part (log 0 from 0^c rewritten) is no value.
    with pytest.raises(q.LimitError):
        q.limit((x + 1 - 1 - x) ** q.cos(x * 0 + 1), x, 0, "+")
    with pytest.raises(q.LimitError):
        q.limit(q.log(q.log(x * 0 + 1)) + x, x, 0)
    # Undecided signs are never taken as +1: a*x has no limit we can name.
    assert str(q.limit(-q.sqrt(x - x + 2) * x, x, oo).value) in ("(-1 * \u221e)", "(\u221e * -1)")


@pytest.mark.parametrize("make, point, direction", [
    (lambda x, oo: (x + 1) ** oo, 0, "+"),      # infinite
    (lambda x, oo: (x + 1) ** oo, 0, "-"),      # 0
    (lambda x, oo: oo / x, "oo", None),          # infinite
    (lambda x, oo: x + (-1) * oo, "oo", None),   # oo - oo
    (lambda x, oo: q.exp(-oo * x), 1, None),     # 0
])
def test_infinity_inside_the_expression_is_refused(pool, x, make, point, direction):
    """A literal infinity is no number: the strategies read it as one and
    answered 1, 1, 0 and oo."""
    oo = pool.pos_infinity()
    with pytest.raises(q.LimitError) as e:
        q.limit(make(x, oo), x, point_of(pool, point), direction)
    assert e.value.code == "E-LIMIT-005"


@pytest.mark.parametrize("make, point, want", [
    (lambda x: q.exp(x), lambda p, oo: 2 * oo, "oo"),
    (lambda x: q.exp(x), lambda p, oo: -2 * oo, 0),
    (lambda x: q.atan(x), lambda p, oo: oo * q.sqrt(p.integer(2)), mpmath.pi / 2),
    (lambda x: q.atan(x), lambda p, oo: -p.rational(1, 3) * oo, -mpmath.pi / 2),
    (lambda x: (1 + 1 / x) ** x, lambda p, oo: p.symbol("c", q.Domain.Positive) * oo, mpmath.e),
])
def test_a_positive_multiple_of_infinity_is_infinity(pool, x, make, point, want):
    """2·∞ is +∞ and −⅓·∞ is −∞: the point was substituted into the expression (exp(∞·2))."""
    value = q.limit(make(x), x, point(pool, pool.pos_infinity())).value
    if want == "oo":
        assert str(value) == "\u221e"
    else:
        assert abs(to_mp(value, {}) - want) < mpmath.mpf(10) ** -30, str(value)


@pytest.mark.parametrize("make, point", [
    (lambda p, x: q.exp(x), lambda p, oo: oo * p.imaginary_unit()),
    (lambda p, x: p.func("bessel_j1", [x]), lambda p, oo: -oo * p.imaginary_unit()),
    (lambda p, x: q.sin(x), lambda p, oo: 2 * oo),       # a real infinity, but sin oscillates there
    (lambda p, x: 1 / x, lambda p, oo: oo * p.symbol("c")),  # c of unknown sign
    (lambda p, x: 1 / x, lambda p, oo: oo - oo),
])
def test_points_holding_infinity_that_are_no_real_infinity_are_refused(pool, x, make, point):
    """I·∞ and the like: complex limits are refused; the point used to be substituted
    (bessel_j1(I·∞·(−1)), exp(I·∞))."""
    with pytest.raises(q.LimitError) as e:
        q.limit(make(pool, x), x, point(pool, pool.pos_infinity()))
    assert e.value.code == "E-LIMIT-005"


def test_pi_is_one_constant_across_engines(pool, x):
    oo = pool.pos_infinity()
    integral = q.integrate_definite(1 / (x ** 2 + 1), x, -oo, oo).value
    lim = q.limit(2 * q.atan(x), x, oo).value
    assert str(q.simplify(integral - lim).value) == "0"
    assert str(q.simplify(integral - pool.symbol("pi", q.Domain.Positive)).value) == "0"


# f(x), the same function in mpmath, direction: limits at 0 onto a branch cut,
# where the value depends on the side the argument comes from.
CUTS = [
    (lambda x, j: q.atan(x + 2 * j), lambda t: mpmath.atan(t + 2j)),
    (lambda x, j: q.atanh(2 + j * x), lambda t: mpmath.atanh(2 + 1j * t)),
    (lambda x, j: q.atanh(-3 - j * x), lambda t: mpmath.atanh(-3 - 1j * t)),
    (lambda x, j: q.log(-1 + j * x), lambda t: mpmath.log(-1 + 1j * t)),
    (lambda x, j: q.sqrt(-4 + j * x), lambda t: mpmath.sqrt(-4 + 1j * t)),
    (lambda x, j: (-1 + j * x) ** Fraction(1, 3), lambda t: mpmath.power(-1 + 1j * t, mpmath.mpf(1) / 3)),
    (lambda x, j: q.asin(3 + j * x), lambda t: mpmath.asin(3 + 1j * t)),
    (lambda x, j: q.acos(-3 + j * x), lambda t: mpmath.acos(-3 + 1j * t)),
    (lambda x, j: q.asinh(x + 2 * j), lambda t: mpmath.asinh(t + 2j)),
    (lambda x, j: q.acosh(-2 + j * x), lambda t: mpmath.acosh(-2 + 1j * t)),
    (lambda x, j: q.acosh(Fraction(1, 2) + j * x), lambda t: mpmath.acosh(0.5 + 1j * t)),
    (lambda x, j: x + q.atan(2 * j - x ** 3), lambda t: t + mpmath.atan(2j - t ** 3)),
]


@pytest.mark.parametrize("make, ref", CUTS)
def test_limits_onto_a_branch_cut_take_the_side_of_approach(pool, x, make, ref):
    """The principal value at the point belongs to one side only; it was
    returned whatever the direction."""
    f = make(x, pool.imaginary_unit())
    sides = {}
    for d, s in (("+", 1), ("-", -1)):
        got = sympy.N(ours_to_sympy(q.limit(f, x, 0, d).value).subs(sympy.Symbol("I"), sympy.I), 40)
        with mpmath.workdps(100):  # other modules may have lowered the precision
            want = ref(s * mpmath.mpf(10) ** -60)
        assert abs(complex(got) - complex(want)) < 1e-12, (d, got, want)
        sides[d] = complex(got)
    # The two sides differ, so there is no two-sided limit.
    assert abs(sides["+"] - sides["-"]) > 0.1
    with pytest.raises(q.LimitError):
        q.limit(f, x, 0)


@pytest.mark.parametrize("r, side", [(Fraction(1, 3), 1), (Fraction(2, 3), -1), (Fraction(3, 4), 1), (Fraction(-5, 6), -1)])
def test_a_root_beside_its_cut_is_exact_in_square_roots(pool, x, r, side):
    # (−1 + s·i·x²)^r at 0 is e^(s·iπr): a multiple of π/4 or π/6 has a cosine and
    # sine in square roots, and the value is written in them.
    j = pool.imaginary_unit()
    value = q.limit((-1 + side * j * x ** 2) ** r, x, 0).value
    assert not any(name in str(value) for name in ("exp", "cos", "sin")), str(value)
    got = complex(sympy.N(ours_to_sympy(value).subs(sympy.Symbol("I"), sympy.I), 30))
    assert abs(got - complex(mpmath.expjpi(side * mpmath.mpf(r.numerator) / r.denominator))) < 1e-12, str(value)


def test_branch_cut_without_a_side_is_refused(pool, x):
    j = pool.imaginary_unit()
    # Along the cut (no side at all) and on it from both sides at once.
    for f, d in [(q.atanh(2 + x), "+"), (q.atan(2 * j + j * x), "+"), (q.atan(x + 2 * j), None)]:
        with pytest.raises(q.LimitError):
            q.limit(f, x, 0, d)
    # A path touching the cut from one side only has a two-sided limit.
    got = sympy.N(ours_to_sympy(q.limit(q.atanh(2 + j * x ** 2), x, 0).value).subs(sympy.Symbol("I"), sympy.I), 30)
    with mpmath.workdps(100):
        assert abs(complex(got) - complex(mpmath.atanh(2 + 1j * mpmath.mpf(10) ** -40))) < 1e-12


def test_functions_real_on_one_side(pool, x):
    # Left of 0, log x and sqrt x have no real values. log at 0 is a pole unless
    # approached from above; a two-sided limit is otherwise the one over the
    # side where f is real when that is finite, and a one-sided pole when not.
    cases = [(q.log(x), "-", "E-LIMIT-003"), (q.log(x), None, "E-LIMIT-003"), (q.sqrt(x), "-", "E-LIMIT-005"),
             (1 / q.sqrt(x), None, "E-LIMIT-003"), (q.log(x) / q.sqrt(x), None, "E-LIMIT-003"),
             (q.sqrt(x) * q.log(x), "-", "E-LIMIT-005")]
    for f, d, code in cases:
        with pytest.raises(q.LimitError) as e:
            q.limit(f, x, 0, d)
        assert e.value.code == code, (str(f), d)
    # Two non-real parts may cancel (√x·√x is real), so the left side is judged
    # on the whole expression's principal values; where those are not shown
    # non-real (acos past 1 has no principal expansion here) the limit is refused.
    f = q.acos(1 - x) + q.sqrt(x)
    with pytest.raises(q.LimitError) as e:
        q.limit(f, x, 0)
    assert e.value.code == "E-LIMIT-005"
    for f, F, d in [(q.sqrt(x), sympy.sqrt(XR), None), (x * q.log(x), XR * sympy.log(XR), None),
                    (q.sqrt(x) * q.log(x), sympy.sqrt(XR) * sympy.log(XR), None),
                    (q.acos(1 - x) + q.sqrt(x), sympy.acos(1 - XR) + sympy.sqrt(XR), "+")]:
        got = q.limit(f, x, 0, d).value
        assert str(q.limit(f, x, 0, "+").value) == str(got)
        want = sympy.sympify(str(got), locals={"acos": sympy.acos})
        assert want == sympy.limit(F, XR, 0, "+")
        vals = [abs(mpmath.mpf(sympy.N(F.subs(XR, sympy.Rational(1, 10) ** k), 100)) - mpmath.mpf(sympy.N(want, 100)))
                for k in (20, 40)]
        assert vals[1] < vals[0] < mpmath.mpf(10) ** -8
    assert str(q.limit(1 / q.sqrt(x), x, 0, "+").value) == "\u221e"


def test_directions(pool, x):
    assert str(q.limit(1 / x, x, 0, "+").value) == "\u221e"
    assert str(q.limit(1 / x, x, 0, " - ").value) != "\u221e"
    assert str(q.limit(1 / x ** 2, x, 0, "both").value) == "\u221e"
    with pytest.raises(TypeError, match="dir"):
        q.limit(x, x, 0, 1)
    assert q.limit(q.exp(x), x, -pool.pos_infinity()).value == q.limit(x * 0, x, 1).value


def test_budget_stops_are_budget_errors(pool, x):
    q.request_cancel()
    try:
        with pytest.raises(q.BudgetExceededError) as e:
            q.limit(q.sin(x) / x, x, 0)
        assert e.value.code == "E-BUDGET-003"
    finally:
        q.clear_cancel()
    f = q.exp(x) * (q.exp(1 / x - q.exp(-x)) - q.exp(1 / x))
    for steps in (1, 5, 20, 80):
        q.push_budget(max_steps=steps)
        try:
            q.limit(f, x, pool.pos_infinity())
        except q.BudgetExceededError:
            pass
        finally:
            q.pop_budget()


def test_random_rational_functions_agree_with_sympy(pool, x):
    rng = random.Random(1229)
    for _ in range(20):
        num = [rng.randint(-5, 5) for _ in range(rng.randint(1, 4))]
        den = [rng.randint(-5, 5) for _ in range(rng.randint(1, 4))]
        if not any(den):
            continue
        f = sum((c * x ** i for i, c in enumerate(num)), 0 * x) / sum((c * x ** i for i, c in enumerate(den)), 0 * x + 0)
        F = sum(c * XR ** i for i, c in enumerate(num)) / sum(c * XR ** i for i, c in enumerate(den))
        expected = sympy.limit(F, XR, sympy.oo)
        got = ours_to_sympy(q.limit(f, x, pool.pos_infinity()).value)
        assert sympy.simplify(got - expected) == 0 or got == expected, (F, got, expected)


def test_random_quotients_at_zero_agree_with_sympy(pool, x):
    rng = random.Random(3)
    funcs = [(q.sin, sympy.sin), (q.tan, sympy.tan), (q.atan, sympy.atan), (lambda t: q.exp(t) - 1, lambda t: sympy.exp(t) - 1),
             (lambda t: q.log(1 + t), lambda t: sympy.log(1 + t))]
    for _ in range(15):
        (f1, s1), (f2, s2) = rng.choice(funcs), rng.choice(funcs)
        k1, k2 = rng.randint(1, 4), rng.randint(1, 4)
        got = ours_to_sympy(q.limit(f1(k1 * x) / f2(k2 * x), x, 0).value)
        assert got == sympy.limit(s1(k1 * XR) / s2(k2 * XR), XR, 0)


def random_exp_log(rng, depth, x):
    """A random exp-log-power expression in quorvane and SymPy form."""
    if depth == 0:
        k = rng.randint(1, 3)
        return rng.choice([(x, X), (x * 0 + k, sympy.Integer(k)), (x ** 2, X ** 2), (1 / x, 1 / X)])
    (a, A), (b, B) = random_exp_log(rng, depth - 1, x), random_exp_log(rng, depth - 1, x)
    return rng.choice([
        (a + b, A + B), (a * b, A * B), (a - b, A - B), (a / (b + 2), A / (B + 2)),
        (q.exp(a), sympy.exp(A)), (q.exp(-a), sympy.exp(-A)), (q.log(a + 1), sympy.log(A + 1)),
        (q.sqrt(a + 1), sympy.sqrt(A + 1)),
    ])


def test_random_exp_log_limits_agree_with_sympy():
    import signal

    pool = q.ExprPool()
    x = pool.symbol("x", q.Domain.Positive)
    rng = random.Random(2026)

    def alarm(*_):
        raise TimeoutError

    old = signal.signal(signal.SIGALRM, alarm)
    compared = 0
    try:
        for _ in range(25):
            f, F = random_exp_log(rng, 3, x)
            at_infinity = rng.random() < 0.5
            signal.alarm(5)
            try:
                ref = sympy.limit(F, X, sympy.oo if at_infinity else 0, "+")
            except Exception:
                ref = None
            finally:
                signal.alarm(0)
            if ref is None or ref.has(sympy.Limit) or ref.has(sympy.AccumBounds):
                continue
            try:
                got = ours_to_sympy(q.limit(f, x, pool.pos_infinity() if at_infinity else 0, None if at_infinity else "+").value)
            except q.LimitError:
                continue  # a refusal is allowed; a different value is not
            assert got == ref or sympy.simplify(got - ref) == 0, (F, got, ref)
            compared += 1
    finally:
        signal.signal(signal.SIGALRM, old)
    assert compared >= 15


def test_random_limits_at_finite_points_agree_with_sympy():
    """Continuity, 0/0 quotients, poles and one-sided cases at points other than 0,
    both directions and two-sided, against SymPy (a refusal is allowed, a different value is not)."""
    import signal

    pool = q.ExprPool()
    x = pool.symbol("x", q.Domain.Real)
    rng = random.Random(4242)
    atoms = [(q.sin, sympy.sin), (q.cos, sympy.cos), (q.exp, sympy.exp), (q.atan, sympy.atan),
             (lambda t: q.log(1 + t * t), lambda t: sympy.log(1 + t * t)), (lambda t: t, lambda t: t)]

    def alarm(*_):
        raise TimeoutError

    old = signal.signal(signal.SIGALRM, alarm)
    compared = 0
    try:
        for _ in range(30):
            p = rng.choice([1, -1, 2, Fraction(1, 2)])
            P = sympy.Rational(p.numerator, p.denominator)
            (f1, s1), (f2, s2) = rng.choice(atoms), rng.choice(atoms)
            k = rng.randint(1, 3)
            # f1(x - p)^k / f2(x - p) - or its reciprocal - plus a continuous part.
            num, Num = f1(x - p) ** k, s1(XR - P) ** k
            den, Den = f2(x - p) - f2(x * 0), s2(XR - P) - s2(sympy.Integer(0))
            if rng.random() < 0.5:
                num, den, Num, Den = den, num, Den, Num
            f, F = num / den + q.cos(x), Num / Den + sympy.cos(XR)
            d = rng.choice([None, "+", "-"])
            signal.alarm(5)
            try:
                ref = sympy.limit(F, XR, P, d or "+-")
            except Exception:
                ref = None
            finally:
                signal.alarm(0)
            if ref is None or ref.has(sympy.Limit) or ref is sympy.zoo or ref.has(sympy.AccumBounds):
                continue
            try:
                got = ours_to_sympy(q.limit(f, x, p, d).value)
            except q.LimitError:
                continue
            assert got == ref or sympy.simplify(got - ref) == 0, (F, P, d, got, ref)
            compared += 1
    finally:
        signal.signal(signal.SIGALRM, old)
    assert compared >= 15


def _refused_or(call, accept):
    """The limit's value passes `accept`, or the limit is a coded refusal."""
    try:
        got = call().value
    except q.LimitError as e:
        assert e.code.startswith("E-LIMIT-")
        return None
    assert accept(got), str(got)
    return got


def test_log_of_exp_folds_only_for_real_arguments(pool, x):
    # log(e^(10i)) = 10i − 4πi: the constant c below is −4πi, and k = i·c = 4π.
    i = pool.imaginary_unit()
    oo = pool.pos_infinity()
    zero, one = pool.integer(0), pool.integer(1)
    for shift in (10 * i, 7 * i, 2 + 10 * i):
        c = q.log(q.exp(shift)) - shift
        with mpmath.workdps(30):
            assert abs(to_mp(c, {})) > 1  # the reference sees the 2πi multiple
        _refused_or(lambda: q.limit(c, x, one), lambda v: abs(to_mp(v, {}) - to_mp(c, {})) < 1e-20)
        _refused_or(lambda: q.limit(x * c, x, oo), lambda v: str(v) != "0")
        _refused_or(lambda: q.limit(x / (x + c), x, zero), lambda v: str(v) == "0")
    k = i * (q.log(q.exp(10 * i)) - 10 * i)
    _refused_or(lambda: q.limit(x * k, x, oo), lambda v: str(v) == "\u221e")
    _refused_or(lambda: q.limit(q.exp(-k * x), x, oo), lambda v: str(v) == "0")
    # A real argument still folds, in the values and in the growth method.
    assert str(q.limit(q.log(q.exp(x + 1)), x, zero).value) == "1"
    assert str(q.limit(q.log(q.exp(x)) / x, x, oo).value) == "1"


def test_constants_whose_realness_is_undecided_are_refused(pool, x):
    # w < 0 by 2·10^-32, z = log(w²) − 2·log(−w) = 0 exactly while its double
    # is NaN, so K = cos(π/2 + z) = 0: log K and 1/K have no value.
    w = q.sqrt(pool.integer(2)) - pool.rational(14142135623730950488016887242097, 10 ** 31)
    z = q.log(w ** 2) - 2 * q.log(-w)
    pi = pool.symbol("pi", "positive")
    K = q.cos(pi / 2 + z)
    oo = pool.pos_infinity()
    for f, point in [(q.log(K), 0), (1 / K, 0), (x / K, 1), (q.log(K) + 1 / x, oo), (q.exp(-x) + 1 / K, oo),
                     (q.log(q.cos(pi / 2)), 0)]:
        with pytest.raises(q.LimitError) as e:
            q.limit(f, x, point)
        assert e.value.code == "E-LIMIT-005", str(f)
    # A constant the decider places in its domain keeps its value.
    got = q.limit(q.log(2 + z), x, pool.integer(0)).value
    with mpmath.workdps(60):
        assert abs(to_mp(got, {}) - mpmath.log(2)) < 1e-40


# Constants written with atan2: a non-zero one (10^-30 away from 0 in the last row) leads an expansion once balls
# enclose atan2; each limit agrees with its value at 60 digits (all were refused: no coefficient zero test held).
ATAN2_CONSTANTS = [
    (lambda x, c, p: x / (x + c), "0"),
    (lambda x, c, p: 1 / (x + c), 6 / mpmath.pi),
    (lambda x, c, p: x / (x + c - p.symbol("pi", "positive") / 7), "0"),
    (lambda x, c, p: q.sin(x) / (x + p.symbol("a", "positive") * q.atan2(p.integer(-1), -q.sqrt(p.integer(3)))), "0"),
    (lambda x, c, p: (x + 1) / (x ** 2 + c - p.symbol("pi", "positive") / 6 + p.rational(1, 10 ** 30)),
     mpmath.mpf(10) ** 30),
]


@pytest.mark.parametrize("make, truth", ATAN2_CONSTANTS)
def test_limits_with_atan2_constants_decide_their_coefficients(pool, x, make, truth):
    c = q.atan2(pool.integer(1), q.sqrt(pool.integer(3)))
    got = q.limit(make(x, c, pool), x, pool.integer(0)).value
    if isinstance(truth, str):
        assert str(got) == truth
        return
    with mpmath.workdps(60):
        assert abs(to_mp(got, {}) / truth - 1) < mpmath.mpf(10) ** -40, str(got)


@pytest.mark.parametrize("name, value", [("Si", "0"), ("Shi", "0"), ("erf", "0"), ("erfc", "1"), ("li", "0"),
                                         ("fresnels", "0"), ("fresnelc", "0"), ("dilog", "0")])
def test_special_functions_take_their_exact_value_at_zero(pool, x, name, value):
    assert str(q.simplify(pool.func(name, [pool.integer(0)])).value) == value
    # A limit reaching the point reports the value, not the call.
    got = _refused_or(lambda: q.limit(pool.func(name, [x]), x, pool.integer(0), "+"), lambda v: str(v) == value)
    if name in ("Si", "Shi", "erf", "erfc"):
        assert got is not None


def test_a_value_deep_in_a_chain_of_sines_is_tidied_once():
    # The tidy of the value asked at each of 20000 levels whether the rest of
    # the chain vanishes, walking it to the bottom each time: 14 s of CPU,
    # with no poll on the way. Each link is now read once.
    pool = q.ExprPool()
    x = pool.symbol("x")
    point = pool.integer(1)
    for _ in range(20000):
        point = q.sin(point)
    start = time.process_time()
    try:
        q.limit(q.sin(x) / x, x, point)
    except q.LimitError:
        pass
    assert time.process_time() - start < 5


def test_terms_whose_poles_cancel_are_taken_together_beside_finite_ones(pool, x):
    # −1/x + cos(x)/x has a limit though neither term has one; Si(x) beside
    # them is finite. The antiderivatives of (1 − cos x)/x² and sin²x/x² are
    # such sums, so their improper integrals from 0 are decided.
    zero, oo = pool.integer(0), pool.pos_infinity()
    si = lambda u: pool.func("Si", [u])
    assert str(q.limit(si(x) - 1 / x + q.cos(x) / x, x, zero, "+").value) == "0"
    assert str(q.limit(si(x) + 1 / x + 1 / x ** 2, x, zero, "+").value) == "\u221e"
    for f, a, b, want in [((1 - q.cos(x)) / x ** 2, zero, pool.integer(1),
                           lambda: mpmath.quad(lambda t: 2 * mpmath.sin(t / 2) ** 2 / t ** 2, [0, 1])),
                          (q.sin(x) ** 2 / x ** 2, zero, oo, lambda: mpmath.pi / 2)]:
        got = q.integrate_definite(f, x, a, b).value
        with mpmath.workdps(40):
            assert abs(to_mp(got, {}) - want()) < 1e-25, str(got)
