"""multilimit, asymptotic_expand, coefficient_asymptotics, euler_maclaurin and AsymptoticReport."""
import math
import random

import mpmath
import pytest
import sympy

import quorvane as q

X = sympy.Symbol("x", positive=True)


def sym(e):
    return sympy.sympify(str(e).replace("^", "**"), locals={"x": X, "n": sympy.Symbol("n"), "pi": sympy.pi,
                                                           "sqrt": sympy.sqrt, "log": sympy.log})


@pytest.mark.parametrize("make, a, b, status, value", [
    (lambda x, y: x * y / (x ** 2 + y ** 2), 0, 0, "dne", None),
    (lambda x, y: x * y, 0, 0, "value", 0),
    (lambda x, y: x + y, 1, 2, "value", 3),
    (lambda x, y: x ** 2 * y / (x ** 4 + y ** 2), 0, 0, "dne", None),
    # Every straight line and the curves y = x^2, x = y^2, ... give 0; x = y^6 gives 1/2.
    (lambda x, y: x * y ** 6 / (x ** 2 + y ** 12), 0, 0, "dne", None),
    # Paths only propose 0; the bound |x y^2| <= r^3 over x^2 + y^2 = r^2 proves it.
    (lambda x, y: x * y ** 2 / (x ** 2 + y ** 2), 0, 0, "value", 0),
    (lambda x, y: (x ** 3 + y ** 4) / (x ** 2 + 2 * y ** 2), 0, 0, "value", 0),
    # Agreement along every path tried, no proof: undecided, never a value.
    (lambda x, y: x * y / q.sqrt(x ** 2 + y ** 2), 0, 0, "undecided", None),
    (lambda x, y: x ** 2 * y ** 2 / (x ** 2 * y ** 2 + (x - y) ** 2), 0, 0, "dne", None),
    (lambda x, y: x * y ** 2 / (x ** 2 + y ** 4), 0, 0, "dne", None),
])
def test_multilimit(pool, x, y, make, a, b, status, value):
    r = q.multilimit(make(x, y), x, y, x * 0 + a, x * 0 + b)
    assert r["status"] == status
    if status == "value":
        assert str(r["value"]) == str(value)
    if status == "dne":
        assert abs(r["path_a"]["value_numeric"] - r["path_b"]["value_numeric"]) > 1e-6
        assert set(r["path_a"]) == {"description", "value", "value_numeric"}
    assert q.multilimit(x, x, x, x * 0, x * 0) == {"status": "undecided"}


def test_budget_stops_are_budget_errors(pool, x, y):
    k, n = pool.symbol("k"), pool.symbol("n")
    q.request_cancel()
    try:
        for call in (lambda: q.multilimit(x * y / (x ** 2 + y ** 2), x, y, x * 0, x * 0),
                     lambda: q.euler_maclaurin(q.log(k), k, 1, n),
                     lambda: q.asymptotic_expand(q.sqrt(x ** 2 + x), x, 3)):
            with pytest.raises(q.BudgetExceededError) as e:
                call()
            assert e.value.code == "E-BUDGET-003"
    finally:
        q.clear_cancel()


def test_asymptotic_expand_against_sympy(pool, x):
    cases = [(x ** 2 / (x + 1), X ** 2 / (X + 1)), (q.sqrt(x ** 2 + x), sympy.sqrt(X ** 2 + X)),
             (q.exp(1 / x), sympy.exp(1 / X)), (1 / x, 1 / X)]
    for f, F in cases:
        terms = q.asymptotic_expand(f, x, 4)
        ours = sum(sym(t) for t in terms)
        last = sym(terms[-1])
        ref = sympy.series(F, X, sympy.oo, len(terms) + 3).removeO()
        # what we leave out is o(our last term), and each term is smaller than the one before
        assert sympy.limit((ref - ours) / last, X, sympy.oo) == 0, (F, terms)
        for a, b in zip(terms, terms[1:]):
            assert sympy.limit(sym(b) / sym(a), X, sympy.oo) == 0
    assert [str(t) for t in q.asymptotic_expand(q.log(x ** 2 + 1), x, 1)] == ["(2 * log(x))"]
    assert len(q.asymptotic_expand(x * q.exp(-x), x, 2)) == 1
    for bad in (q.sin(x), x * q.exp(x)):
        with pytest.raises(ValueError, match="asymptotic scale not supported by current rules"):
            q.asymptotic_expand(bad, x, 3)
    with pytest.raises(ValueError, match="n_terms must be >= 1"):
        q.asymptotic_expand(x, x, 0)


def test_coefficient_growth_is_exact(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    fib = q.coefficient_asymptotics(1 / (1 - z - z ** 2), z, n)
    assert fib.method == "singularity-analysis" and fib.rigor == "numerically_consistent"
    term = sym(fib.leading)
    phi = (1 + sympy.sqrt(5)) / 2
    # [z^n] 1/(1 - z - z^2) = F(n+1) ~ phi^(n+1)/sqrt(5): exact golden ratio, no decimals.
    assert sympy.simplify(term - phi ** (sympy.Symbol("n") + 1) / sympy.sqrt(5)) == 0
    assert fib.max_relative_error < 1e-9
    assert fib.derivation[0] == "dominant pole at z \u2248 0.618033988750 with multiplicity 1"
    assert str(q.coefficient_asymptotics(1 / (1 - 2 * z), z, n).leading) == "2^n"
    assert str(q.coefficient_asymptotics(1 / (1 + z), z, n).leading) == "(-1)^n"
    for bad in (1 / (1 - z ** 2), 1 / (1 + z ** 2), z ** 3 + 1, 1 / z, q.sin(z)):
        with pytest.raises(ValueError, match="asymptotic scale not supported by current rules"):
            q.coefficient_asymptotics(bad, z, n)
    with pytest.raises(ValueError, match="numeric o\\(\\)-gate rejected"):
        q.coefficient_asymptotics(z * 0, z, n)
    with pytest.raises(ValueError, match="n_terms must be >= 1"):
        q.coefficient_asymptotics(1 / (1 - z), z, z)
    # A cubic pole: the growth constant is a 12-digit decimal and the report says so.
    trib = q.coefficient_asymptotics(1 / (1 - z - z ** 3), z, n)
    assert not trib.all_hypotheses_checked
    assert any(s == "assumed" and "rounded" in t for s, t in trib.hypotheses)


def squarings(base, times):
    for _ in range(times):
        base = base * base
    return base


# A few nodes spelling a degree of 2^60: refused at once for its size, with the code, as numerator or denominator.
@pytest.mark.parametrize("shape", ["polynomial", "denominator"])
def test_coefficient_growth_refuses_astronomic_degree(pool, shape):
    z, n = pool.symbol("z"), pool.symbol("n")
    d = squarings(z + 1, 60)
    gf = d if shape == "polynomial" else 1 / d
    with pytest.raises(q.ConversionError) as info:
        q.coefficient_asymptotics(gf, z, n)
    assert info.value.code == "E-POLY-011"
    # Eleven squarings (degree 2048) pass the size caps though not the rules: the refusal stays the rules' own.
    with pytest.raises(ValueError, match="asymptotic scale not supported by current rules"):
        q.coefficient_asymptotics(1 / squarings(z + 1, 11), z, n)


def test_square_root_singularities(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    N = sympy.Symbol("n")
    cases = [((1 - q.sqrt(1 - 4 * z)) / (2 * z), lambda k: sympy.catalan(k), 4 ** N / (sympy.sqrt(sympy.pi) * N ** sympy.Rational(3, 2))),
             (1 / q.sqrt(1 - 4 * z), lambda k: sympy.binomial(2 * k, k), 4 ** N / sympy.sqrt(sympy.pi * N))]
    for gf, exact, want in cases:
        r = q.coefficient_asymptotics(gf, z, n)
        term = sympify_term(r.leading)
        assert sympy.simplify(term - want) == 0, term
        k = 2000
        assert abs(sympy.N(term.subs(N, k) / exact(k), 30) - 1) < sympy.Float(2e-3)


def sympify_term(e):
    return sympy.sympify(str(e).replace("^", "**"), locals={"n": sympy.Symbol("n"), "pi": sympy.pi, "sqrt": sympy.sqrt})


def test_random_rational_generating_functions_against_exact_coefficients(pool):
    z, n = pool.symbol("z"), pool.symbol("n")
    Z = sympy.Symbol("z")
    rng = random.Random(7)
    checked = 0
    for _ in range(12):
        c1, c2 = rng.randint(-3, 3), rng.randint(-3, 3)
        if c2 == 0:
            continue
        try:
            r = q.coefficient_asymptotics(1 / (1 + c1 * z + c2 * z ** 2), z, n)
        except ValueError:
            continue
        coeffs = sympy.Poly(sympy.series(1 / (1 + c1 * Z + c2 * Z ** 2), Z, 0, 61).removeO(), Z).all_coeffs()[::-1]
        a60 = coeffs[60] if len(coeffs) > 60 else 0
        approx = sympy.N(sym(r.leading).subs(sympy.Symbol("n"), 60), 30)
        assert abs(approx - a60) <= abs(a60) * sympy.Float("1e-6"), (c1, c2)
        checked += 1
    assert checked >= 3


def test_euler_maclaurin(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    h = q.euler_maclaurin(1 / k, k, 1, n)
    assert h.method == "euler-maclaurin"
    texts = [str(t) for t in h.terms]
    assert texts[0] == "log(n)"
    gamma = [sym(t) for t in h.terms if not sym(t).free_symbols][0]
    assert abs(float(gamma) - float(mpmath.euler)) < 1e-9
    assert h.hypotheses[-1][0] == "assumed"
    # Stirling: sum log k = n log n - n + log(n)/2 + log(sqrt(2 pi)) + 1/(12 n) + ...
    s = q.euler_maclaurin(q.log(k), k, 1, n)
    const = [sym(t) for t in s.terms if not sym(t).free_symbols][0]
    assert abs(float(const) - math.log(math.sqrt(2 * math.pi))) < 1e-9
    assert any(sympy.simplify(sym(t) - sympy.log(sympy.Symbol("n")) / 2) == 0 for t in s.terms)
    with pytest.raises(ValueError, match="n_terms must be >= 1"):
        q.euler_maclaurin(1 / k, k, 1, n, corrections=9)
    with pytest.raises(ValueError, match="numeric o\\(\\)-gate rejected"):
        q.euler_maclaurin(1 / (k - 100), k, 1, n)
    # A lower bound far below the check points is refused before any summing.
    with pytest.raises(ValueError, match="numeric o\\(\\)-gate rejected"):
        q.euler_maclaurin(1 / k ** 2, k, -2 ** 63, n)
    r = repr(h)
    assert r.startswith('AsymptoticReport(method="euler-maclaurin", terms=')
    with pytest.raises(TypeError, match="No constructor defined"):
        q.AsymptoticReport()
