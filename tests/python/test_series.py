"""series and Fps: expansions compared with SymPy, remainders, refusals, budgets, power-series identities."""
import random
import threading
from fractions import Fraction

import mpmath
import pytest
import sympy

import quorvane as q
from mp_value import to_mp

X = sympy.Symbol("x")
A = sympy.Symbol("a")


NAMES = {"x": X, "a": A, "pi": sympy.pi, "log": sympy.log, "exp": sympy.exp, "sin": sympy.sin, "cos": sympy.cos}


def to_sympy(obj):
    """Our printed expression read back by SymPy (O(...) kept)."""
    text = str(obj).replace("^", "**")
    return sympy.sympify(text, locals={**NAMES, "O": sympy.O})


def split_remainder(obj):
    """(the terms, the argument of the O(...) term) of a printed series."""
    text = str(obj).replace("^", "**")
    bigo = sympy.Function("BigO")
    e = sympy.sympify(text, locals={**NAMES, "O": bigo})
    rem = [t for t in sympy.Add.make_args(e) if isinstance(t, bigo)]
    assert len(rem) == 1
    return e - rem[0], rem[0].args[0]


def numerically_zero(e, points=(sympy.Rational(1, 7), sympy.Rational(2, 5), sympy.Rational(-3, 11))):
    return all(abs(sympy.N(e.subs(X, v), 40)) < sympy.Float("1e-30") for v in points)


def assert_matches_sympy(ours, ref_expr, n, point=0):
    """Agreement up to our remainder, which is O(x^n) from a leading exponent s >= 0
    and O(x^(n + s)) from a pole of order -s."""
    got = to_sympy(ours)
    start = sympy.series(ref_expr, X, point, 1).removeO().as_leading_term(X).as_coeff_exponent(X)[1]
    k = n + min(start, 0)
    assert got.getO() == sympy.O(X ** k), (str(ours), k)
    ref = sympy.series(ref_expr, X, point, k)
    assert numerically_zero(got.removeO() - ref.removeO()), (str(ours), ref)


# (our expression builder, the SymPy expression, order)
TABLE = [
    (lambda x: q.tan(x), sympy.tan(X), 24),
    (lambda x: q.sin(x) / x, sympy.sin(X) / X, 24),
    (lambda x: 1 / (q.exp(x) - 1), 1 / (sympy.exp(X) - 1), 22),
    (lambda x: q.log(q.cos(x)), sympy.log(sympy.cos(X)), 24),
    (lambda x: q.sqrt(1 - x), sympy.sqrt(1 - X), 22),
    (lambda x: q.exp(q.sin(x)), sympy.exp(sympy.sin(X)), 9),
    (lambda x: q.atan(x) * q.asin(x), sympy.atan(X) * sympy.asin(X), 16),
    (lambda x: (1 + x) ** Fraction(1, 3) / q.cosh(x), (1 + X) ** sympy.Rational(1, 3) / sympy.cosh(X), 12),
    (lambda x: 1 / q.sin(x) ** 2, 1 / sympy.sin(X) ** 2, 10),
    (lambda x: x / (q.exp(x) + q.exp(-x) - 2), X / (sympy.exp(X) + sympy.exp(-X) - 2), 8),
    (lambda x: q.tanh(x) - q.sinh(x), sympy.tanh(X) - sympy.sinh(X), 14),
]


@pytest.mark.parametrize("make, ref, n", TABLE)
def test_series_coefficients_agree_with_sympy(pool, x, make, ref, n):
    assert_matches_sympy(q.series(make(x), x, 0, n), ref, n)


def test_cbrt_expands_as_the_real_cube_root(pool, x):
    # cbrt(u) with u(0) < 0 is −(−u)^(1/3), real: never (−1)^(1/3) times a real series.
    third = sympy.Rational(1, 3)
    for u, ref in [(x - 8, -(8 - X) ** third), (x ** 2 - x - 1, -(1 + X - X ** 2) ** third),
                   (1 + x, (1 + X) ** third)]:
        assert_matches_sympy(q.series(pool.func("cbrt", [u]), x, 0, 6), ref, 6)


def test_tan_to_order_fifty_is_exact(pool, x):
    ours = to_sympy(q.series(q.tan(x), x, 0, 50)).removeO()
    ref = sympy.series(sympy.tan(X), X, 0, 50).removeO()
    assert sympy.expand(ours - ref) == 0


GAMMA_NAMES = {**NAMES, "gamma": sympy.gamma, "digamma": sympy.digamma, "zeta": sympy.zeta, "O": sympy.O}


def test_gamma_at_zero_matches_sympy_to_order_twenty(pool, x):
    # Exact constants: Euler's constant is -digamma(1), zeta(2m) a multiple of pi^(2m).
    got = sympy.sympify(str(q.series(q.gamma(x), x, 0, 21)).replace("^", "**"), locals=GAMMA_NAMES)
    assert got.getO() == sympy.O(X ** 20)
    ref = sympy.series(sympy.gamma(X), X, 0, 20).removeO()
    got = sympy.expand(got.removeO())
    for k in range(-1, 20):
        assert sympy.expand(got.coeff(X, k) - ref.coeff(X, k)) == 0, k


@pytest.mark.parametrize("make, ref, point, n", [
    (lambda x: q.gamma(x), sympy.gamma(X), -2, 5),
    (lambda x: q.gamma(x + 3), sympy.gamma(X + 3), 0, 5),
    (lambda x: q.gamma(2 * x + x ** 2), sympy.gamma(2 * X + X ** 2), 0, 5),
    (lambda x: 1 / q.gamma(x), 1 / sympy.gamma(X), 0, 6),
    # SymPy expands the polygammas only at regular points: shifted by their recurrences.
    (lambda x: q.digamma(x), sympy.digamma(X + 1) - 1 / X, 0, 6),
    (lambda x: q.digamma(x), sympy.digamma(X), 3, 6),
    (lambda x: q.trigamma(x), sympy.polygamma(1, X + 2) + 1 / (X + 1) ** 2 + 1 / X ** 2, -1, 5),
])
def test_gamma_family_at_integers(pool, x, make, ref, point, n):
    bigo = sympy.Function("BigO")
    e = sympy.sympify(str(q.series(make(x), x, point, n)).replace("^", "**"), locals={**GAMMA_NAMES, "O": bigo})
    h = sympy.Symbol("h")
    terms = sympy.expand(e.subs(X, h + point))
    rem = [t for t in sympy.Add.make_args(terms) if isinstance(t, bigo)]
    r = ref.subs(X, h + point)
    start = sympy.series(r, h, 0, 1).removeO().as_leading_term(h).as_coeff_exponent(h)[1]
    k = n + min(start, 0)
    assert rem == [bigo(h ** k)]
    diff = sympy.expand(terms - rem[0] - sympy.series(r, h, 0, k).removeO())
    assert all(sympy.simplify(diff.coeff(h, j)) == 0 for j in range(-3, k)), (str(e), r)


GAMMA_FAMILY = {"gamma": (q.gamma, mpmath.gamma), "digamma": (q.digamma, mpmath.digamma),
                "trigamma": (q.trigamma, lambda t: mpmath.psi(1, t))}


def taylor_coefficients(series, point, n):
    """The coefficients of (x − point)^k, k < n, of a printed series, and its remainder exponent."""
    bigo, h = sympy.Function("BigO"), sympy.Symbol("h")
    names = {**GAMMA_NAMES, "O": bigo, "trigamma": lambda u: sympy.polygamma(1, u)}
    e = sympy.expand(sympy.sympify(str(series).replace("^", "**"), locals=names).subs(X, h + point))
    rem = [t for t in sympy.Add.make_args(e) if isinstance(t, bigo)]
    assert len(rem) == 1
    terms = e - rem[0]
    return [terms.coeff(h, k) for k in range(n)], sympy.degree(rem[0].args[0], h)


@pytest.mark.parametrize("name", GAMMA_FAMILY)
@pytest.mark.parametrize("point", [Fraction(1, 2), Fraction(-3, 2), Fraction(5, 2)])
def test_gamma_family_at_half_integers_against_mpmath(pool, x, name, point):
    """At half-integers the constants are exact (√π, ψ(1) − 2 log 2, (2^k − 1)·ζ(k)): as many
    terms as asked, each the mpmath Taylor coefficient. Γ at 1/2 was refused for every order."""
    make, ref = GAMMA_FAMILY[name]
    n = 6
    got, rem = taylor_coefficients(q.series(make(x), x, pool.rational(point.numerator, point.denominator), n),
                                   sympy.Rational(point.numerator, point.denominator), n)
    assert rem == n
    with mpmath.workdps(40):
        want = mpmath.taylor(ref, mpmath.mpf(point.numerator) / point.denominator, n - 1)
        for k, (c, w) in enumerate(zip(got, want)):
            assert c.free_symbols == set(), (k, c)
            assert abs(mpmath.mpf(sympy.N(c, 50)) - w) < mpmath.mpf(10) ** -30 * (1 + abs(w)), (k, c, w)


# Away from integers and half-integers the terms come from derivatives, as far as they have names:
# Γ'' = Γ·(ψ² + ψ₁) is the last (ψ₁' has none), so Γ gives 3 terms, ψ 2, and ψ₁ none.
@pytest.mark.parametrize("name, reachable", [("gamma", 3), ("digamma", 2), ("trigamma", 0)])
def test_gamma_family_elsewhere_stops_where_derivatives_end(pool, x, name, reachable):
    make, ref = GAMMA_FAMILY[name]
    point = pool.rational(1, 3)
    for n in range(1, reachable + 1):
        got, rem = taylor_coefficients(q.series(make(x), x, point, n), sympy.Rational(1, 3), n)
        assert rem == n
        with mpmath.workdps(30):
            want = mpmath.taylor(ref, mpmath.mpf(1) / 3, n - 1)
            for c, w in zip(got, want):
                assert abs(mpmath.mpf(sympy.N(c, 40)) - w) < mpmath.mpf(10) ** -20 * (1 + abs(w)), (c, w)
    with pytest.raises(q.SeriesError) as e:
        q.series(make(x), x, point, reachable + 1)
    assert e.value.code == "E-SERIES-001" and "trigamma" in str(e.value)
    # trigamma is the module's own function: what is missing is its derivative
    assert "unknown function" not in str(e.value) and "derivative of trigamma" in str(e.value)


def test_a_series_does_not_depend_on_what_the_pool_computed_before():
    # Γ at 1/2 reaches the work ceiling between orders 22 and 24; an order-22
    # call that stored most of the nodes used to let order 24 through after it.
    def outcomes(pool, orders):
        x, half, got = pool.symbol("x"), pool.rational(1, 2), []
        for order in orders:
            try:
                q.series(q.gamma(x), x, half, order)
                got.append("answer")
            except q.SeriesError as refusal:
                got.append(refusal.code)
        return got

    fresh = [outcomes(q.ExprPool(), [order])[0] for order in (22, 24)]
    assert outcomes(q.ExprPool(), [22, 22, 24])[1:] == fresh


def test_laurent_and_puiseux_remainders(pool, x):
    # A series of order n starting at exponent s < 0 is known up to h^(s + n).
    s = q.series(1 / x, x, 0, 3)
    assert to_sympy(s) == 1 / X + sympy.O(X ** 2)
    assert str(q.series(x ** 2, x, 0, 5)).count("O(x^5)") == 1
    assert to_sympy(q.series(x ** 5, x, 0, 3)) == sympy.O(X ** 3)
    got = to_sympy(q.series(q.sqrt(x) * (1 + x) / (1 - x), x, 0, 4))
    ref = sympy.series(sympy.sqrt(X) * (1 + X) / (1 - X), X, 0, 4)
    assert sympy.simplify(got.removeO() - ref.removeO()) == 0
    assert "x*log(x)" in str(to_sympy(q.series(x * q.log(x), x, 0, 4)))


def test_series_about_other_points(pool, x):
    a = pool.symbol("a")
    s = to_sympy(q.series(q.exp(x), x, a, 3)).removeO()
    ref = sympy.exp(A) * (1 + (X - A) + (X - A) ** 2 / 2)
    assert sympy.simplify(s - ref) == 0
    terms, rem = split_remainder(q.series(q.log(x), x, 1, 5))
    assert rem == (X - 1) ** 5
    assert sympy.expand(terms - sympy.series(sympy.log(X), X, 1, 5).removeO()) == 0
    # A pole of order 1: three coefficients, known up to (x - 1)^2.
    terms, rem = split_remainder(q.series(1 / (x ** 2 - 1), x, 1, 3))
    assert rem == (X - 1) ** 2
    assert sympy.expand(terms - sympy.series(1 / (X ** 2 - 1), X, 1, 2).removeO()) == 0


# At +-infinity the expansion is in 1/x, `order` terms from the leading power:
# (builder, SymPy expression, point, order, exponent of the O(.) term).
AT_INFINITY = [
    (lambda x: 1 / (x + 1), 1 / (X + 1), sympy.oo, 3, -4),
    (lambda x: 1 / (x + 1), 1 / (X + 1), -sympy.oo, 3, -4),
    (lambda x: q.atan(x), sympy.atan(X), sympy.oo, 2, -2),
    (lambda x: q.atan(x), sympy.atan(X), -sympy.oo, 4, -4),
    (lambda x: q.sqrt(x ** 2 + 1), sympy.sqrt(X ** 2 + 1), sympy.oo, 3, -2),
    (lambda x: q.sqrt(x ** 2 + 1), sympy.sqrt(X ** 2 + 1), -sympy.oo, 3, -2),
    (lambda x: q.log(x + 1) - q.log(x), sympy.log(X + 1) - sympy.log(X), sympy.oo, 3, -4),
    (lambda x: q.exp(1 / x), sympy.exp(1 / X), -sympy.oo, 3, -3),
]


@pytest.mark.parametrize("make, ref, point, n, rem", AT_INFINITY)
def test_series_at_infinity_is_in_one_over_x(pool, x, make, ref, point, n, rem):
    inf = pool.pos_infinity()
    terms, got_rem = split_remainder(q.series(make(x), x, inf if point == sympy.oo else -inf, n))
    assert got_rem == X ** rem
    assert terms.free_symbols == {X}
    # The difference from the function is O(x^rem) along x -> point.
    big = [10 ** 6, 10 ** 9] if point == sympy.oo else [-10 ** 6, -10 ** 9]
    errs = [abs(sympy.N((ref - terms).subs(X, v), 60)) for v in big]
    # A wrong last coefficient would leave an error |x| times larger.
    assert all(e * abs(v) ** -rem < 10 for e, v in zip(errs, big)), errs


def test_series_at_a_multiple_of_infinity(pool, x):
    """2·∞ is +∞ and −3·∞ is −∞; I·∞ is no real point and is refused (it was substituted)."""
    inf = pool.pos_infinity()
    f = 1 / (x + 1)
    assert str(q.series(f, x, 2 * inf, 3)) == str(q.series(f, x, inf, 3))
    assert str(q.series(f, x, -3 * inf, 3)) == str(q.series(f, x, -inf, 3))
    with pytest.raises(q.SeriesError) as e:
        q.series(q.sin(1 / x), x, inf * pool.imaginary_unit(), 3)
    assert e.value.code == "E-SERIES-002"


# Functions with a logarithmic branch point: gamma + log u + a power series.
# Ei holds log|u|, log u only for a variable that stays positive (its series
# for a real x at 0 is refused, as li's at 1 is); Ci and Chi hold the
# principal log u on both sides.
LOG_SINGULAR = [
    (lambda x: q.exp_integral_ei(x), sympy.Ei(X), 0, "positive"),
    (lambda x: q.cos_integral(x), sympy.Ci(X), 0, "real"),
    (lambda x: q.cosh_integral(x), sympy.Chi(X), 0, "real"),
]


@pytest.mark.parametrize("make, ref, point, domain", LOG_SINGULAR)
def test_log_singular_functions_expand_with_log(make, ref, point, domain):
    x = q.ExprPool().symbol("x", domain)
    terms, rem = split_remainder(q.series(make(x), x, point, 5))
    assert rem == (X - point) ** 5
    terms = terms.subs(sympy.Symbol("digamma"), sympy.Function("digamma")).replace(
        sympy.Function("digamma"), sympy.digamma)
    # The error of a right series shrinks like h^5; a wrong term leaves h^4 or more.
    errs = [abs(sympy.N((ref - terms).subs(X, point + h), 60)) for h in (sympy.Rational(1, 10 ** 3), sympy.Rational(1, 10 ** 6))]
    assert errs[1] < errs[0] * 1e-13, (terms, errs)


def test_singular_points_without_a_rule_are_refused(pool, x):
    # The Taylor coefficients there hold 1/0: no series, never one written with 0^-1.
    with pytest.raises(q.SeriesError) as e:
        q.series(q.lambert_w(x), x, -q.exp(pool.integer(-1)), 3)
    assert e.value.code == "E-SERIES-002"


# A point 10⁻³⁰ past a singular point is a regular one: li' = 1/log u at 1 + 10⁻³⁰, W' = W/(z(1 + W)) at
# −1/e + 10⁻³⁰, whose doubles read log u and 1 + W as 0. (function of x, its value in mpmath.)
NEAR_SINGULAR = [
    ("li_past_1", lambda p, x: q.log_integral(x + 1 + p.rational(1, 10**30)),
     lambda h: mpmath.li(1 + mpmath.mpf(10) ** -30 + h)),
    ("lambert_w_past_minus_1_over_e", lambda p, x: q.lambert_w(x - q.exp(p.integer(-1)) + p.rational(1, 10**30)),
     lambda h: mpmath.lambertw(-mpmath.exp(-1) + mpmath.mpf(10) ** -30 + h)),
]


@pytest.mark.parametrize("name, make, ref", NEAR_SINGULAR, ids=[r[0] for r in NEAR_SINGULAR])
def test_a_point_a_hair_past_a_singular_one_has_its_taylor_series(pool, x, name, make, ref):
    s = q.series(make(pool, x), x, 0, 3)
    node = s.expr.node()
    terms = [t for t in node[1] if t.node()[0] != "big_o"]
    assert len(terms) == 3, str(s.expr)
    # The truncation error shrinks like h³ (its coefficient is about 10⁹⁰ for li).
    with mpmath.workdps(80):
        for h in (mpmath.mpf(10) ** -40, mpmath.mpf(10) ** -45):
            err = abs(mpmath.fsum(to_mp(t, {"x": h}) for t in terms) - ref(h))
            assert err <= 10 * mpmath.mpf(10) ** 90 * h**3, (name, str(s.expr), err)


def test_poles_at_multiples_of_pi(pool, x):
    # cos(pi/2) is exactly 0: a pole, never a division by a zero left standing.
    pi = pool.symbol("pi", q.Domain.Positive)
    terms, rem = split_remainder(q.series(q.tan(x), x, pi / 2, 4))
    h = X - sympy.pi / 2
    assert rem == h ** 3
    assert sympy.simplify(terms - (-1 / h + h / 3)) == 0
    terms, rem = split_remainder(q.series(1 / q.sin(x), x, pi, 2))
    assert sympy.simplify(terms - (-1 / (X - sympy.pi))) == 0


def test_symbolic_parameters(pool, x):
    a = pool.symbol("a")
    for ours, ref in [((1 + x) ** a, (1 + X) ** A), (q.log(1 + a * x), sympy.log(1 + A * X)), (1 / (a + x), 1 / (A + X))]:
        got = to_sympy(q.series(ours, x, 0, 5)).removeO()
        assert sympy.simplify(got - sympy.series(ref, X, 0, 5).removeO()) == 0


def test_refusals_are_coded(pool, x):
    with pytest.raises(q.SeriesError) as e:
        q.series(q.sin(1 / x), x, 0, 4)
    assert e.value.code == "E-SERIES-002"
    with pytest.raises(q.SeriesError) as e:
        q.series(q.abs(x), x, 0, 3)
    assert e.value.code == "E-SERIES-002"
    assert to_sympy(q.series(q.abs(x ** 2 + x ** 3), x, 0, 4)) == X ** 2 + X ** 3 + sympy.O(X ** 4)
    with pytest.raises(q.SeriesError) as e:
        q.series(q.exp(x), x, 0, 0)
    assert e.value.code == "E-SERIES-002"
    with pytest.raises(ValueError, match=r"series order must be at most 1048576 \(got 1048577\)"):
        q.series(x, x, 0, 1048577)
    with pytest.raises(OverflowError):
        q.series(x, x, 0, -1)
    # Too large to expand: refused before any work, never a shorter series.
    with pytest.raises(q.SeriesError) as e:
        q.series(q.exp(x), x, 0, 1048576)
    assert e.value.code == "E-SERIES-003"


def test_budget_stops_are_budget_errors(pool, x):
    q.push_budget(max_steps=3)
    try:
        with pytest.raises(q.BudgetExceededError):
            q.series(q.tan(q.sin(x) + q.exp(x) - 1), x, 0, 200)
    finally:
        q.pop_budget()
    q.request_cancel()
    try:
        with pytest.raises(q.BudgetExceededError) as e:
            q.series(q.tan(x), x, 0, 40)
        assert e.value.code == "E-BUDGET-003"
    finally:
        q.clear_cancel()


def test_series_object(pool, x):
    s = q.series(q.exp(x), x, 0, 3)
    assert repr(s) == "Series(" + str(s) + ")"
    assert str(s.expr) == str(s)
    with pytest.raises(TypeError, match="No constructor defined"):
        q.Series()


def random_expr(rng, depth):
    """A random expression analytic at 0, in quorvane and SymPy form."""
    if depth == 0:
        c = rng.randint(1, 4)
        return rng.choice([(lambda x: c * x, c * X), (lambda x: x ** 2 + c, X ** 2 + c), (lambda x: x - c * x ** 3, X - c * X ** 3)])
    f, g = random_expr(rng, depth - 1)
    h, k = random_expr(rng, depth - 1)
    ops = [
        (lambda x: q.exp(f(x)), sympy.exp(g)),
        (lambda x: q.sin(f(x)), sympy.sin(g)),
        (lambda x: q.cos(f(x)) * h(x), sympy.cos(g) * k),
        (lambda x: f(x) + h(x) ** 2, g + k ** 2),
        (lambda x: f(x) / (1 + h(x) ** 2), g / (1 + k ** 2)),
        (lambda x: q.atan(f(x)), sympy.atan(g)),
        (lambda x: q.log(1 + f(x) ** 2), sympy.log(1 + g ** 2)),
    ]
    return rng.choice(ops)


def test_random_expressions_agree_with_sympy(pool, x):
    rng = random.Random(29)
    for _ in range(12):
        make, ref = random_expr(rng, 2)
        assert_matches_sympy(q.series(make(x), x, 0, 7), ref, 7)


def random_rational(rng):
    """Mostly small fractions; now and then one past a machine word."""
    if rng.random() < 0.25:
        return sympy.Rational(rng.randint(-(2 ** 80), 2 ** 80), rng.randint(1, 2 ** 70))
    return sympy.Rational(rng.randint(-9, 9), rng.randint(1, 9))


@pytest.mark.parametrize("order", [12, 24])  # series of width 16 and 28: both sides of the short-series recurrences
@pytest.mark.parametrize("seed", range(3))
def test_functions_of_random_rational_polynomials_agree_with_sympy(pool, x, order, seed):
    rng = random.Random(1000 * order + seed)
    cs = [random_rational(rng) for _ in range(3)]
    if all(c == 0 for c in cs):
        cs[0] = sympy.Integer(1)
    u = sum(Fraction(int(c.p), int(c.q)) * x ** (k + 1) for k, c in enumerate(cs))
    U = sum(c * X ** (k + 1) for k, c in enumerate(cs))
    cases = [
        (q.tan, sympy.tan), (q.sin, sympy.sin), (q.cos, sympy.cos), (q.exp, sympy.exp),
        (lambda v: q.log(1 + v), lambda v: sympy.log(1 + v)),
        (lambda v: q.sqrt(1 + v), lambda v: sympy.sqrt(1 + v)),
        (lambda v: (1 + v) ** Fraction(2, 3), lambda v: (1 + v) ** sympy.Rational(2, 3)),
        (lambda v: 1 / (Fraction(3, 7) + v), lambda v: 1 / (sympy.Rational(3, 7) + v)),
    ]
    for make, ref in cases:
        assert_matches_sympy(q.series(make(u), x, 0, order), ref(U), order)


# Power series.

def test_fps_constructors_and_conversions(pool, x):
    assert q.Fps.exp_series().coeff(3) == Fraction(1, 6)
    assert type(q.Fps.exp_series().coeff(0)) is int
    assert q.Fps.x().coeffs(3) == [0, 1, 0]
    assert q.Fps.from_poly([1, (1, 2), Fraction(3, 4)]).coeffs(5) == [1, Fraction(1, 2), Fraction(3, 4), 0, 0]
    assert q.Fps.constant("7").coeffs(2) == [7, 0]
    assert q.Fps.binomial_series(-1).coeffs(4) == [1, -1, 1, -1]
    assert q.Fps.binomial_series(3).coeffs(6) == [1, 3, 3, 1, 0, 0]
    assert q.Fps.from_rational([1], [1, -1]).coeffs(4) == [1, 1, 1, 1]
    assert q.Fps.from_expr(q.exp(x), x, order=4).coeff(10) == 0
    assert to_sympy(q.Fps.from_poly([1, 0, Fraction(1, 2)]).to_expr(x, 5)) == 1 + X ** 2 / 2 + sympy.O(X ** 5)
    assert repr(q.Fps.zero()) == "Fps(...)"
    with pytest.raises(ZeroDivisionError, match="Fps coefficient denominator is zero"):
        q.Fps.constant((1, 0))
    with pytest.raises(TypeError, match="cannot coerce 0.5 to a rational"):
        q.Fps.constant(0.5)
    with pytest.raises(ValueError, match="Fps coefficient index must be at most 1048576"):
        q.Fps.x().coeff(1048577)
    with pytest.raises(ValueError, match="composition and reversion are limited"):
        q.Fps.sin_series().revert().coeff(1048576)
    for bad, text in [(lambda: q.Fps.exp_series().div(q.Fps.x()), "operation requires f(0) != 0"),
                      (lambda: q.Fps.exp_series().compose(q.Fps.constant(1)), "operation requires f(0) = 0"),
                      (lambda: q.Fps.exp_series().revert(), "operation requires f(0) = 0"),
                      (lambda: q.Fps.from_poly([0, 0, 1]).revert(), "operation requires f(0) != 0"),
                      (lambda: q.Fps.from_rational([1], [0, 1]), "rational-function denominator vanishes at x = 0"),
                      (lambda: q.Fps.from_expr(1 / x, x), "expression is not analytic at x = 0"),
                      (lambda: q.Fps.from_expr(pool.symbol("b") * x, x), "series coefficient is not a rational number")]:
        with pytest.raises(ValueError) as e:
            bad()
        assert str(e.value) == text


@pytest.mark.parametrize("make", [
    lambda x: q.tan(x),
    lambda x: q.exp(q.sin(x)) / (1 - x),
    lambda x: q.log(q.cos(x)) + q.atan(x),
    lambda x: (1 + 2 * x) ** Fraction(1, 3) * q.sqrt(1 - x),
    lambda x: q.lambert_w(x),
])
def test_short_rational_series_agree_with_the_coefficient_wise_path(pool, x, make):
    # Rational series up to 256 terms go through FLINT's power series, longer
    # ones coefficient by coefficient: the first 40 coefficients of both agree.
    f = make(x)
    short = q.Fps.from_expr(f, x, order=40).coeffs(40)
    long_ = q.Fps.from_expr(f, x, order=300).coeffs(40)
    assert short == long_
    assert any(c != 0 for c in short[20:])


def test_fps_identities_to_two_hundred(pool, x):
    n = 200
    e = q.Fps.exp_series()
    minus_x = q.Fps.x().scale(-1)
    assert e.mul(e.compose(minus_x)).coeffs(n) == [1] + [0] * (n - 1)
    asin = [Fraction(int(c.p), int(c.q)) for c in sympy.Poly(sympy.series(sympy.asin(X), X, 0, 40).removeO(), X).all_coeffs()[::-1]]
    assert q.Fps.sin_series().revert().coeffs(len(asin)) == asin
    s = q.Fps.sin_series()
    assert s.revert().compose(s).coeffs(n) == q.Fps.x().coeffs(n)
    assert q.Fps.cos_series().integral().coeffs(n) == s.coeffs(n)
    assert e.derivative().coeffs(n) == e.coeffs(n)
    assert q.Fps.log1p_series().compose(e.sub(q.Fps.constant(1))).coeffs(n) == q.Fps.x().coeffs(n)
    fib = q.Fps.from_rational([0, 1], [1, -1, -1]).coeffs(n)
    assert fib[100] == 354224848179261915075
    comp = q.Fps.exp_series().compose(q.Fps.sin_series()).coeffs(12)
    ref = sympy.Poly(sympy.series(sympy.exp(sympy.sin(X)), X, 0, 12).removeO(), X).all_coeffs()[::-1]
    assert comp == [Fraction(int(c.p), int(c.q)) for c in ref]
    ex = q.Fps.from_expr(q.tan(x), x, order=30).coeffs(30)
    ref = sympy.Poly(sympy.series(sympy.tan(X), X, 0, 30).removeO(), X).all_coeffs()[::-1]
    assert ex == [Fraction(int(c.p), int(c.q)) for c in ref] + [0] * (30 - len(ref))


def test_fps_is_bound_to_its_thread():
    f = q.Fps.exp_series()
    errors = []

    def use():
        try:
            f.coeff(2)
        except RuntimeError as e:
            errors.append(str(e))

    t = threading.Thread(target=use)
    t.start()
    t.join()
    assert errors and "another thread" in errors[0]
    assert f.coeff(2) == Fraction(1, 2)
