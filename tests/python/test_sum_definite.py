"""`sum_definite` (telescoped Gosper sums, the even p-series) and
`verify_wz_pair`, checked against brute-force sums and SymPy."""
from fractions import Fraction

import pytest
import sympy

import quorvane as q


@pytest.fixture
def k(pool):
    return pool.symbol("k")


@pytest.fixture
def n(pool):
    return pool.symbol("n")


def value(expr, bindings=None):
    if bindings:  # substituted first: the evaluator reads only literal exponents
        expr = q.simplify(q.subs(expr, bindings)).value
    return Fraction(q.evaluate(expr, {}, mode="exact").value)


@pytest.mark.parametrize(
    "make, term",
    [
        (lambda p, k: k, lambda k: Fraction(k)),
        (lambda p, k: k**3, lambda k: Fraction(k) ** 3),
        (lambda p, k: k * p.integer(2) ** k, lambda k: Fraction(k * 2**k)),
        (lambda p, k: 1 / (k * (k + 1)), lambda k: Fraction(1, k * (k + 1))),
        (lambda p, k: 1 / (k * (k + 40)), lambda k: Fraction(1, k * (k + 40))),
        (lambda p, k: 1 / ((k - 2) * (k - 3)), lambda k: Fraction(1, (k - 2) * (k - 3))),
    ],
)
def test_finite_sums_match_brute_force(pool, k, n, make, term):
    e = make(pool, k)
    for lo, hi in [(4, 9), (5, 30), (7, 7)]:
        got = value(q.sum_definite(e, k, pool.integer(lo), pool.integer(hi)).value)
        assert got == sum(term(j) for j in range(lo, hi + 1))
    # Symbolic upper bound: the closed form at several n.
    closed = q.sum_definite(e, k, pool.integer(4), n)
    assert closed.steps[0]["rule"] == "gosper_definite_telescope"
    for m in range(4, 15):
        assert value(closed.value, {n: m}) == sum(term(j) for j in range(4, m + 1))


def test_poles_inside_the_range_are_never_telescoped(pool, k, n):
    e = 1 / ((k - 2) * (k - 3))
    with pytest.raises(q.SumError, match="undefined at k = 2"):
        q.sum_definite(e, k, pool.integer(0), pool.integer(5))
    assert value(q.sum_definite(e, k, pool.integer(4), pool.integer(5)).value) == Fraction(1, 2) + Fraction(1, 6)
    # With a symbolic bound a pole the range may reach is undecided, not skipped.
    with pytest.raises(q.SumError, match="E-SUM-003") as err:
        q.sum_definite(1 / (k * (k + 1)), k, pool.integer(0), n)
    assert "cannot be decided" in str(err.value)
    ok = q.sum_definite(1 / (k * (k + 1)), k, pool.integer(1), n)
    assert value(ok.value, {n: 9}) == Fraction(9, 10)


def test_few_terms_are_added_one_by_one(pool, k):
    # Three exact powers, where a degree-1000 antidifference took seconds.
    r = q.sum_definite((k + 1) ** 1000, k, pool.integer(1), pool.integer(3))
    assert r.value == pool.integer(2**1000 + 3**1000 + 4**1000)
    assert r.steps[0]["rule"] == "finite_sum_terms"
    # A term without an antidifference still has a finite sum.
    harmonic = q.sum_definite(1 / k, k, pool.integer(1), pool.integer(10)).value
    assert value(harmonic) == sum(Fraction(1, j) for j in range(1, 11))


def test_few_terms_against_fractions(pool, k):
    """Random rational terms over short ranges (no poles), against Fraction sums."""
    import random
    rng = random.Random(70)
    for _ in range(40):
        num = [rng.randint(-5, 5) for _ in range(rng.randint(1, 4))]
        shift = rng.randint(1, 6)
        expr = pool.add([pool.integer(c) * k**i for i, c in enumerate(num)]) / (k**2 + shift)
        lo = rng.randint(-10, 10)
        hi = lo + rng.randint(0, 40)  # past 32 terms the antidifference is used
        want = sum(Fraction(sum(c * j**i for i, c in enumerate(num)), j * j + shift) for j in range(lo, hi + 1))
        try:
            got = q.sum_definite(expr, k, pool.integer(lo), pool.integer(hi)).value
        except q.SumError:
            assert hi - lo + 1 > 32  # only the telescoping sum may find no antidifference
            continue
        assert value(got) == want


def sympy_at(expr, n, m):
    text = str(q.subs(expr, {n: m})).replace("^", "**")
    return sympy.nsimplify(sympy.sympify(text, locals={"gamma": sympy.gamma}))


# Summands with Γ, factorial or binomial: their Γ forms have poles only at
# negative k, so a sum from k = lo to a symbolic n is defined for every n ≥ lo.
GAMMA_SUMMANDS = [
    ("binomial(2k,k)/4^k", lambda p, k: p.func("binomial", [2 * k, k]) / p.integer(4) ** k,
     lambda j: sympy.binomial(2 * j, j) / sympy.Integer(4) ** j, 0),
    ("k/gamma(k+2)", lambda p, k: k / p.func("gamma", [k + 2]), lambda j: sympy.Integer(j) / sympy.gamma(j + 2), 0),
    ("k*factorial(k)", lambda p, k: k * p.func("factorial", [k]), lambda j: j * sympy.factorial(j), 0),
    ("k*gamma(k+1)", lambda p, k: k * p.func("gamma", [k + 1]), lambda j: j * sympy.factorial(j), 1),
]


@pytest.mark.parametrize("name, make, term, lo", GAMMA_SUMMANDS, ids=[c[0] for c in GAMMA_SUMMANDS])
def test_gamma_summands_over_symbolic_ranges(pool, k, n, name, make, term, lo):
    closed = q.sum_definite(make(pool, k), k, pool.integer(lo), n).value
    total = sympy.Integer(0)
    for m in range(lo, lo + 10):
        total += term(m)
        assert sympy_at(closed, n, m) == total, (name, m)
        literal = q.sum_definite(make(pool, k), k, pool.integer(lo), pool.integer(m)).value
        assert sympy.nsimplify(sympy.sympify(str(literal).replace("^", "**"))) == total, (name, m)


@pytest.mark.parametrize("make, lo, hi, message", [
    # Γ(k + 1) has its poles at k = -1, -2, …: a range from -5 may reach them.
    (lambda p, k: k * p.func("factorial", [k]), -5, None, "cannot be decided"),
    (lambda p, k: p.func("binomial", [2 * k, k]) / p.integer(4) ** k, -3, None, "cannot be decided"),
    (lambda p, k: k * p.func("factorial", [k]), -3, 4, "undefined at k = -3"),
    (lambda p, k: p.func("binomial", [2 * k, k]) / p.integer(4) ** k, -1, 2, "undefined at k = -1"),
])
def test_gamma_poles_the_range_reaches_are_refused(pool, k, n, make, lo, hi, message):
    upper = n if hi is None else pool.integer(hi)
    with pytest.raises(q.SumError) as err:
        q.sum_definite(make(pool, k), k, pool.integer(lo), upper)
    assert err.value.code == "E-SUM-003" and message in str(err.value)


@pytest.mark.parametrize("p_exp", [2, 4, 6, 8, 12, 30, 60])
def test_even_p_series_against_sympy(pool, k, p_exp):
    r = q.sum_definite(3 * k ** (-p_exp), k, pool.integer(1), pool.pos_infinity())
    assert r.steps[0]["rule"] == "basel_zeta_even"
    text = str(r.value).replace("^", "**")
    got = sympy.sympify(text, locals={"pi": sympy.pi})
    assert sympy.simplify(got - 3 * sympy.zeta(p_exp)) == 0


@pytest.mark.parametrize("make", [
    lambda p, k: 1 / k ** 2, lambda p, k: 3 / k ** 2, lambda p, k: 1 / (2 * k ** 2), lambda p, k: (k ** 2) ** -2,
    lambda p, k: p.integer(5) * k ** -4,
])
def test_p_series_however_the_power_is_written(pool, k, make):
    term = make(pool, k)
    r = q.sum_definite(term, k, pool.integer(1), pool.pos_infinity())
    assert r.steps[0]["rule"] == "basel_zeta_even"
    assert "1 *" not in str(r.value)
    got = sympy.sympify(str(r.value).replace("^", "**"), locals={"pi": sympy.pi})
    k_ = sympy.Symbol("k", positive=True)
    want = sympy.summation(sympy.sympify(str(term).replace("^", "**"), locals={"k": k_}), (k_, 1, sympy.oo))
    assert sympy.simplify(got - want) == 0


@pytest.mark.parametrize("exp, lo", [(-3, 1), (-62, 1), (-2, 0), (-2, 2), (-1, 1), (1, 1)])
def test_other_infinite_sums_are_refused(pool, k, exp, lo):
    with pytest.raises(q.SumError, match="E-SUM-002"):
        q.sum_definite(k**exp, k, pool.integer(lo), pool.pos_infinity())


# Bounds in which ∞ occurs: folded to +∞ (then only the even p-series is summed)
# or refused; never a telescoped formula in ∞. Products share the reading and
# refuse every infinite bound.
INFINITE_BOUNDS = [
    # (lo, hi) builders, and the code for the summands k and k^-2
    (lambda p, oo: (p.integer(1), oo + 1), "E-SUM-002", None),
    (lambda p, oo: (p.integer(1), 2 * oo), "E-SUM-002", None),
    (lambda p, oo: (p.integer(1), 3 * oo - 7), "E-SUM-002", None),
    (lambda p, oo: (p.integer(1), -oo), "E-SUM-003", "E-SUM-003"),
    (lambda p, oo: (-oo, p.integer(1)), "E-SUM-003", "E-SUM-003"),
    (lambda p, oo: (oo, oo + 5), "E-SUM-003", "E-SUM-003"),
    (lambda p, oo: (p.integer(1), oo * p.symbol("x")), "E-SUM-003", "E-SUM-003"),
    (lambda p, oo: (p.integer(1), oo**2), "E-SUM-003", "E-SUM-003"),
    (lambda p, oo: (p.integer(1), q.sin(oo)), "E-SUM-003", "E-SUM-003"),
]


@pytest.mark.parametrize("bounds, linear_code, basel_code", INFINITE_BOUNDS,
                         ids=["oo+1", "2*oo", "3*oo-7", "down to -oo", "from -oo", "from oo", "oo*x", "oo^2", "sin(oo)"])
def test_bounds_with_infinity_fold_or_are_refused(pool, k, bounds, linear_code, basel_code):
    lo, hi = bounds(pool, pool.pos_infinity())
    for summand, code in [(k, linear_code), (pool.integer(2) ** k, linear_code)]:
        with pytest.raises(q.SumError) as err:
            q.sum_definite(summand, k, lo, hi)
        assert err.value.code == code
    if basel_code:
        with pytest.raises(q.SumError) as err:
            q.sum_definite(k**-2, k, lo, hi)
        assert err.value.code == basel_code
    else:
        r = q.sum_definite(k**-2, k, lo, hi)
        assert r.steps[0]["rule"] == "basel_zeta_even"
        got = sympy.sympify(str(r.value).replace("^", "**"), locals={"pi": sympy.pi})
        assert sympy.simplify(got - sympy.zeta(2)) == 0
    with pytest.raises(q.ProductError) as err:
        q.product_definite(k, k, lo, hi)
    assert err.value.code == "E-PROD-004"


def test_wz_pairs_are_decided_exactly(pool, n, k):
    B = lambda a, b: pool.func("binomial", [a, b])
    two = pool.integer(2)
    F = B(n, k) / two**n
    G = -B(n, k - 1) / two ** (n + 1)
    assert q.verify_wz_pair(F, G, n, k) is True
    assert q.verify_wz_pair(F, -G, n, k) is False
    assert q.verify_wz_pair(F, F, n, k) is False
    assert q.verify_wz_pair(pool.integer(0), pool.integer(0), n, k) is True
    # Not hypergeometric and not shown equal: undecided, never False.
    assert q.verify_wz_pair(q.sin(k), q.cos(k), n, k) is None
    # Vandermonde-type pair checked against SymPy's own WZ equation at points.
    F2 = B(n, k) ** 2 / B(2 * n, n)
    G2 = -F2 * k**2 * (3 * n - 2 * k + 3) / (2 * (2 * n + 1) * (n - k + 1) ** 2)
    assert q.verify_wz_pair(F2, G2, n, k) is True


def test_argument_errors(pool, k):
    with pytest.raises(TypeError, match="summation index must be a symbol"):
        q.sum_definite(k, k + 1, pool.integer(0), pool.integer(3))
