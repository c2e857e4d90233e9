"""Resultants, real roots, factorisation modulo p, rational normal forms, and fuzzing of the entry points."""
from fractions import Fraction

import pytest
from hypothesis import given, settings, strategies as st

import quorvane as q


def deep(x):
    e = x
    for _ in range(2100):
        e = q.sin(e)
    return e


def exact(texts):
    return Fraction(int(texts[0]), int(texts[1]))


def ends(iv):
    return exact(iv.lo_exact()), exact(iv.hi_exact())


def as_text(expr, vars):
    return str(q.MultiPoly.from_symbolic(expr, vars))


# ---------------------------------------------------------------- resultant and subresultants

def test_resultant_values(pool, x, y):
    r = q.resultant(x**2 + y**2 - 1, y - x, y)
    assert isinstance(r, q.DerivedResult)
    assert as_text(r.value, [x]) == "-1 + 2x^2"
    assert "Resultant" in r.derivation
    assert q.resultant(x**2 - 2, x - 1, x).value == pool.integer(-1)
    assert q.resultant(p=x**3, q=x - 2, var=x).value == pool.integer(-8)  # (-2)^3


def test_subresultant_prs(pool, x):
    seq = q.subresultant_prs(x - 1, x**2 - 1, x)
    assert [as_text(e, [x]) for e in seq] == ["-1 + x^2", "-1 + x"]
    seq = q.subresultant_prs((x + 1) * (x - 2), x**3 + x, x)
    assert [as_text(e, [x]) for e in seq[:2]] == ["x + x^3", "-2 - x + x^2"]


@pytest.mark.parametrize("fn", [q.resultant, q.subresultant_prs])
def test_resultant_errors(pool, x, y, fn):
    with pytest.raises(q.ResultantError) as info:
        fn(pool.rational(1, 2) * x, x - 1, x)
    assert info.value.code == "E-RES-001"
    assert str(info.value) == (
        "[E-RES-001] not a polynomial: non-integer coefficient (rational or float) in polynomial\n"
        "Remediation: ensure both arguments are polynomial expressions with integer coefficients "
        "in the given variable")
    with pytest.raises(q.PoolError):
        fn(x, q.ExprPool().symbol("x"), x)
    with pytest.raises(q.PoolError):
        fn(x, x + 1, q.ExprPool().symbol("x"))
    with pytest.raises(q.DepthLimitError):
        fn(x, deep(x), x)
    with pytest.raises(TypeError, match="argument 'q'"):
        fn(x, 3, x)
    with pytest.raises(TypeError):
        fn(x, x, x, x)


def test_subresultant_prs_needs_one_variable(x, y):
    with pytest.raises(q.ResultantError, match="E-RES-001"):
        q.subresultant_prs(x + y, x - 1, x)


# ---------------------------------------------------------------- real roots

def test_real_roots_basic(pool, x):
    two = q.real_roots(x**2 - 4, x)
    assert len(two) == 2
    (lo0, hi0), (lo1, hi1) = map(ends, two)
    assert lo0 <= -2 <= hi0 and lo1 <= 2 <= hi1
    assert q.real_roots(x**2 + 1, x) == []
    big = q.real_roots(x - 10**6, x)
    assert [ends(iv) for iv in big] == [(10**6, 10**6)]
    assert (big[0].lo, big[0].hi, str(big[0])) == (1e6, 1e6, "RootInterval(1000000)")


def test_real_roots_multiple_and_rational_roots(pool, x):
    roots = q.real_roots((x - 1)**3 * (x + 2)**2 * (3 * x - 1) * (x**2 - 2), x)
    assert len(roots) == 5
    expected = [-2, -2**0.5, Fraction(1, 3), 1, 2**0.5]
    for iv, r in zip(roots, expected):
        lo, hi = ends(iv)
        assert lo <= r <= hi
    assert [float(ends(iv)[0]) for iv in roots] == sorted(float(ends(iv)[0]) for iv in roots)
    # Rational coefficients are cleared by the lcm of their denominators.
    assert len(q.real_roots(x**2 * pool.rational(1, 4) - 1, x)) == 2


@settings(max_examples=40, deadline=None)
@given(st.lists(st.integers(-30, 30), min_size=1, max_size=6))
def test_real_roots_isolate_every_integer_root(roots):
    pool = q.ExprPool()
    x = pool.symbol("x")
    p = pool.integer(1)
    for r in roots:
        p = p * (x - r)
    ivs = q.real_roots(p, x)
    assert len(ivs) == len(set(roots))
    for iv, r in zip(ivs, sorted(set(roots))):
        lo, hi = ends(iv)
        assert lo <= r <= hi and hi - lo <= 64


def _chebyshev_t(n):
    """Coefficients of T_n, lowest first."""
    a, b = [1], [0, 1]
    for _ in range(n - 1):
        following = [0] + [2 * c for c in b]
        for i, c in enumerate(a):
            following[i] -= c
        a, b = b, following
    return b


def test_real_root_isolation_work_follows_the_step_limit(pool, x):
    # The isolation's work cap scales with max_steps: T_300's 300 roots are
    # refused under a small step limit and answered under a larger one.
    t300 = pool.add([pool.integer(c) * x ** i for i, c in enumerate(_chebyshev_t(300)) if c])
    for steps, expected in ((2**20, "E-ROOT-003"), (2**22, 300)):
        q.push_budget(max_steps=steps)
        try:
            outcome = len(q.real_roots(t300, x))
        except q.QuorvaneError as e:
            outcome = e.code
        finally:
            q.pop_budget()
        assert outcome == expected, steps


@pytest.mark.parametrize("factor,text,lo", [
    ((2, -1), "RootInterval(0.5)", ("1", "2")),
    ((1, 3), "RootInterval(-3)", ("-3", "1")),
    ((10**7, -1), "RootInterval(0.0000001)", ("1", "10000000")),
    ((3, -1), "RootInterval(0.3333333333333333)", ("1", "3")),
])
def test_root_interval_text_and_exact_ends(pool, x, factor, text, lo):
    a, b = factor
    (iv,) = q.real_roots(pool.integer(a) * x + pool.integer(b), x)
    assert (str(iv), repr(iv), iv.lo_exact(), iv.hi_exact()) == (text, text, lo, lo)
    assert isinstance(iv.lo, float) and iv.lo == iv.hi
    with pytest.raises(TypeError, match="No constructor defined"):
        q.RootInterval()


def test_root_interval_two_value_text(x):
    iv = q.real_roots(x**2 - 2, x)[1]
    assert str(iv) == f"RootInterval({iv.lo:g}, {iv.hi:g})".replace(".0,", ",").replace(".0)", ")")
    assert iv.lo < 2**0.5 < iv.hi


def test_real_roots_errors(pool, x, y):
    with pytest.raises(q.RealRootError) as info:
        q.real_roots(pool.integer(0), x)
    assert (info.value.code, str(info.value), info.value.remediation) == (
        "E-ROOT-002",
        "[E-ROOT-002] zero polynomial has infinitely many roots (E-ROOT-002)\n"
        "Remediation: real_roots is only defined for non-zero polynomials",
        "real_roots is only defined for non-zero polynomials")
    with pytest.raises(q.RealRootError) as info:
        q.real_roots(x + y, x)
    assert str(info.value).startswith(
        "[E-ROOT-001] not a polynomial: unexpected free symbol 'y' in polynomial expression\nRemediation: ")
    with pytest.raises(TypeError, match="argument 'poly'"):
        q.real_roots(3, x)
    with pytest.raises(q.PoolError):
        q.real_roots(x, q.ExprPool().symbol("x"))
    with pytest.raises(q.DepthLimitError):
        q.real_roots(deep(x), x)


# ---------------------------------------------------------------- factorisation modulo p

@pytest.mark.parametrize("coeffs,modulus,factors", [
    ([1, 0, 1], 2, [([1, 1], 2)]),
    ([2, 2], 5, [([1, 1], 1)]),
    ([-1, 0, 1], 5, [([1, 1], 1), ([4, 1], 1)]),
    ([-2**63, 1], 7, [([(-2**63) % 7, 1], 1)]),
    ([3], 7, []),
    ([], 7, []),
])
def test_factor_univariate_mod_p(coeffs, modulus, factors):
    f = q.factor_univariate_mod_p(coeffs, modulus)
    assert f.modulus == modulus
    assert sorted(f.factor_list()) == sorted(factors)


@pytest.mark.parametrize("seed, modulus", [(1, 1000003), (2, 3), (3, 2**61 - 1)])
def test_factor_univariate_mod_p_of_long_parts_matches_python_flint(seed, modulus):
    # Square-free parts this long are factored in budgeted stages of our own.
    flint = pytest.importorskip("flint")
    import random
    rng = random.Random(seed)
    part = [rng.randrange(modulus) for _ in range(600)] + [1]
    square = [rng.randrange(modulus) for _ in range(40)] + [1]
    poly = flint.nmod_poly(part, modulus) * flint.nmod_poly(square, modulus) ** 2
    coeffs = [int(c) for c in poly.coeffs()]
    _, expected = poly.factor()
    want = sorted(([int(c) for c in g.coeffs()], e) for g, e in expected)
    assert sorted(q.factor_univariate_mod_p(coeffs, modulus).factor_list()) == want


def test_factor_univariate_mod_p_errors():
    for m in (0, 1):
        with pytest.raises(q.FactorError) as info:
            q.factor_univariate_mod_p([1, 1], m)
        assert str(info.value) == ("[E-POLY-009] modulus must be at least 2\nRemediation: use a modulus ≥ 2 "
                                   "that fits in a machine word (FLINT `nmod`)")
    # The factoriser assumes a prime modulus; a composite one is refused rather than handed over.
    with pytest.raises(q.FactorError, match="E-POLY-010"):
        q.factor_univariate_mod_p([1, 0, 1], 4)
    with pytest.raises(q.FactorError, match="E-POLY-010"):
        q.factor_univariate_mod_p(range(2**25), 7)  # refused by length, before any element is read
    with pytest.raises(TypeError, match="argument 'coeffs': Can't extract `str` to `Vec`"):
        q.factor_univariate_mod_p("11", 5)
    with pytest.raises(OverflowError):
        q.factor_univariate_mod_p([2**63], 5)
    with pytest.raises(OverflowError):
        q.factor_univariate_mod_p([1], 2**64)
    with pytest.raises(TypeError, match="argument 'coeffs'"):
        q.factor_univariate_mod_p([1.5], 5)


@settings(max_examples=60, deadline=None)
@given(st.lists(st.integers(-2**63, 2**63 - 1), max_size=8), st.sampled_from([2, 3, 5, 7, 101, 2**61 - 1]))
def test_factor_mod_p_multiplies_back(coeffs, p):
    f = q.factor_univariate_mod_p(coeffs, p)
    product = [1]
    for g, m in f.factor_list():
        assert all(0 <= c < p for c in g) and g[-1] == 1
        for _ in range(m):
            out = [0] * (len(product) + len(g) - 1)
            for i, a in enumerate(product):
                for j, b in enumerate(g):
                    out[i + j] = (out[i + j] + a * b) % p
            product = out
    reduced = [c % p for c in coeffs]
    while reduced and reduced[-1] == 0:
        reduced.pop()
    if len(reduced) >= 2:
        lead = reduced[-1]
        assert [lead * c % p for c in product] == reduced


# ---------------------------------------------------------------- cancel, together, poly_normal, apart

def test_cancel_and_together(pool, x, y):
    e = (x**2 - 1) / (x - 1)
    assert q.cancel(e) == q.cancel(e, [x]) == q.cancel(e, vars=None)
    assert as_text(q.cancel(e), [x]) == "1 + x"
    t = q.together(1 / x + 1 / y)
    assert t == q.together(1 / x + 1 / y, [x, y])
    assert as_text(q.cancel(t * x * y), [x, y]) == "y + x"


def test_poly_normal(pool, x, y):
    assert as_text(q.poly_normal((x + 1)**2, [x]), [x]) == "1 + 2x + x^2"
    with pytest.raises(q.ConversionError) as info:
        q.poly_normal(x + y, [x])
    assert str(info.value) == ("[E-POLY-001] unexpected free symbol 'y' in polynomial expression\n"
                               "Remediation: pass all free variables in the `vars` argument to poly_normal")
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'vars'"):
        q.poly_normal(x)


# A 60-level product DAG is a few hundred nodes standing for a tree of 2^60
# leaves: each shared node is converted once and the size estimate refuses the
# expansion long before it is built. The budget only guards against a regression.
_DAG_STEPS = {"d*(d+1)": lambda d, one: d * (d + one), "d*d": lambda d, one: d * d}
_DAG_CALLS = [
    ("MultiPoly.from_symbolic", lambda d, x, y: q.MultiPoly.from_symbolic(d, [x, y]), True),
    ("poly_normal", lambda d, x, y: q.poly_normal(d, [x, y]), True),
    ("together", lambda d, x, y: q.together(d), True),
    ("cancel", lambda d, x, y: q.cancel(d * (x - y) ** -1), True),
    ("resultant", lambda d, x, y: q.resultant(d, x + y, y), True),
    ("UniPoly.from_symbolic", lambda d, x, y: q.UniPoly.from_symbolic(d, x), False),
    ("real_roots", lambda d, x, y: q.real_roots(d, x), False),
    ("resultant univariate", lambda d, x, y: q.resultant(d, x + 1, x), False),
]


@pytest.mark.parametrize("step", sorted(_DAG_STEPS))
@pytest.mark.parametrize("name, call, bivariate", _DAG_CALLS, ids=[c[0] for c in _DAG_CALLS])
def test_shared_dag_conversions_are_refused_by_size(pool, x, y, step, name, call, bivariate):
    one = pool.integer(1)
    d = x + y if bivariate else x
    for _ in range(60):
        d = _DAG_STEPS[step](d, one)
    q.push_budget(wall_ms=20000)
    try:
        with pytest.raises(q.QuorvaneError) as info:
            call(d, x, y)
    finally:
        q.pop_budget()
    # E-POLY-011 result too large, E-POLY-004 exponent past 32 bits, alone or
    # inside the resultant's and real-root isolation's "not a polynomial".
    assert info.value.code in {"E-POLY-011", "E-POLY-004", "E-RES-001", "E-ROOT-001"}
    assert "size limit" in str(info.value) or "u32::MAX" in str(info.value)


def test_rational_normal_forms_against_sympy(pool):
    """cancel, poly_normal and resultant on random small inputs, against SymPy."""
    import random
    sympy = pytest.importorskip("sympy")
    rng = random.Random(2026)
    names = "xyz"
    ours = [pool.symbol(s) for s in names]
    theirs = sympy.symbols(" ".join(names))

    def random_poly():
        terms = [(rng.randint(-9, 9), [rng.randint(0, 2) for _ in names]) for _ in range(rng.randint(1, 4))]
        a = pool.add([pool.integer(c) * ours[0] ** e[0] * ours[1] ** e[1] * ours[2] ** e[2] for c, e in terms])
        b = sum(c * theirs[0] ** e[0] * theirs[1] ** e[1] * theirs[2] ** e[2] for c, e in terms)
        return a, b

    def back(expr):
        return sympy.sympify(str(expr), locals=dict(zip(names, theirs)))

    for _ in range(60):
        (a, sa), (b, sb), (g, sg) = random_poly(), random_poly(), random_poly()
        if sympy.expand(sb * sg) == 0:
            continue
        got = back(q.cancel(a * g * (b * g) ** -1, ours))
        want = sympy.cancel(sa * sg / (sb * sg))
        assert sympy.expand(got - want) == 0 or sympy.cancel(got - want) == 0
        num, den = sympy.fraction(sympy.together(got))
        assert sympy.gcd(num, den).is_number
        assert sympy.expand(back(q.poly_normal(a * (b + g), ours)) - sympy.expand(sa * (sb + sg))) == 0
        if sa.has(theirs[0]) and sb.has(theirs[0]):
            r = q.resultant(a, b, ours[0]).value
            assert sympy.expand(back(r) - sympy.resultant(sa, sb, theirs[0])) == 0


@pytest.mark.parametrize("fn", [q.cancel, q.together, q.poly_normal])
def test_rational_normal_arguments(pool, x, fn):
    with pytest.raises(TypeError, match="argument 'vars': Can't extract `str` to `Vec`"):
        fn(x, "x")
    with pytest.raises(q.PoolError):
        fn(x, [q.ExprPool().symbol("x")])
    with pytest.raises(q.DepthLimitError):
        fn(deep(x), [x])
    with pytest.raises(TypeError, match="argument 'expr'"):
        fn(1, [x])


def test_apart(pool, x, y):
    r = q.apart(1 / (x**2 - 1), x)
    assert q.cancel(r - 1 / (x**2 - 1)) == pool.integer(0)
    with pytest.raises(ValueError) as info:
        q.apart(q.sin(x) / x, x)
    assert type(info.value) is ValueError
    assert str(info.value) == "apart: input is not a rational function of the variable"
    with pytest.raises(q.PoolError):
        q.apart(x, q.ExprPool().symbol("x"))


# A rational function whose exponent no conversion holds is refused by its
# size, as the same power written as nested squares is, never as "not a
# rational function".
@pytest.mark.parametrize("build", [
    lambda x: (x + 1) ** (2**60),
    lambda x: 1 / ((x + 1) ** (2**60) * (x - 1)),
    lambda x: (x**2 + 1) ** (2**100) / (x - 1),
    lambda x: 1 / (x ** -(2**40) + 1),
], ids=["power", "denominator", "past 64 bits", "negative"])
def test_apart_refuses_exponents_past_32_bits_by_size(x, build):
    with pytest.raises(q.QuorvaneError) as info:
        q.apart(build(x), x)
    assert info.value.code == "E-POLY-004"


@pytest.mark.parametrize("seed", range(8))
def test_apart_against_sympy(pool, x, seed):
    # Factors of multiplicity up to 9 and coefficients of hundreds of digits
    # go through the split of each numerator into powers of its factor; the
    # decomposition over Q is unique, so it must equal SymPy's.
    sympy = pytest.importorskip("sympy")
    import random
    rng = random.Random(seed)
    t = sympy.Symbol("x")
    factors = [x + rng.randint(-5, 5), 2 * x**2 + rng.randint(1, 4), x**3 - rng.choice([2, 3, 5]) * x + 1]
    den, sden = pool.integer(1), sympy.Integer(1)
    for f in factors:
        m = rng.randint(1, 9)
        den = den * f**m
        sden *= sympy.sympify(str(f).replace("^", "**"), locals={"x": t}) ** m
    coeffs = [rng.randint(-10**6, 10**6) for _ in range(rng.randint(1, 40))]
    num = pool.add([pool.integer(c) * x**i for i, c in enumerate(coeffs)])
    snum = sum(c * t**i for i, c in enumerate(coeffs))
    got = sympy.sympify(str(q.apart(num / den, x)).replace("^", "**"), locals={"x": t})
    assert sympy.cancel(got - sympy.apart(snum / sden, t)) == 0


# ---------------------------------------------------------------- no input crashes the process

anything = st.one_of(st.integers(-2**80, 2**80), st.booleans(), st.floats(allow_nan=True), st.text(max_size=3),
                     st.none(), st.lists(st.integers(-2**70, 2**70), max_size=4))
expected = (TypeError, ValueError, OverflowError, ZeroDivisionError, q.QuorvaneError)


@settings(max_examples=150, deadline=None)
@given(st.lists(anything, max_size=6), anything)
def test_fuzz_factor_mod_p(coeffs, modulus):
    try:
        f = q.factor_univariate_mod_p(coeffs, modulus)
    except expected:
        return
    assert all(0 <= c < f.modulus for g, _ in f.factor_list() for c in g)


def _trim(c):
    c = list(c)
    while c and c[-1] == 0:
        c.pop()
    return c


def _add(a, b):
    n = max(len(a), len(b))
    return _trim((a[i] if i < len(a) else 0) + (b[i] if i < len(b) else 0) for i in range(n))


def _mul(a, b):
    out = [0] * max(len(a) + len(b) - 1, 0)
    for i, u in enumerate(a):
        for j, v in enumerate(b):
            out[i + j] += u * v
    return _trim(out)


def _is_power_multiple(lhs, p, base):
    """lhs = base^k·p for some k ≥ 0 (the pseudo-division's scaling)."""
    if not p:
        return not lhs
    if not lhs or lhs[-1] % p[-1] != 0:
        return False
    c = lhs[-1] // p[-1]
    if lhs != [c * v for v in p]:
        return False
    while c not in (1, -1) and abs(base) > 1 and c % base == 0:
        c //= base
    return c == 1 or (c == -1 and base < 0)


def _holds(op, prop):
    try:
        r = op()
    except expected:
        return
    assert prop(r), r


@settings(max_examples=150, deadline=None)
@given(st.lists(st.one_of(st.integers(-2**64, 2**64), anything), max_size=6),
       st.lists(st.integers(-2**63, 2**63 - 1), max_size=5), st.integers(-3, 2**33), anything)
def test_fuzz_unipoly(coeffs, other, exponent, junk):
    x = q.ExprPool().symbol("x")
    try:
        p = q.UniPoly.from_coefficients(coeffs, x)
    except expected:
        return
    b = q.UniPoly.from_coefficients(other, x)
    P, B = p.coefficients(), b.coefficients()
    _holds(lambda: p + b, lambda r: r.coefficients() == _add(P, B))
    _holds(lambda: p * b, lambda r: r.coefficients() == _mul(P, B))
    # Pseudo-division over Z: quotient·b + remainder is lc(b)^k·p, the remainder of lower degree.
    _holds(lambda: (p // b, p % b), lambda qr: qr[1].degree < b.degree and _is_power_multiple(
        _add(_mul(qr[0].coefficients(), B), qr[1].coefficients()), P, B[-1]))
    # The gcd divides both (zero only for two zeros).
    _holds(lambda: p.gcd(b), lambda g: (g.coefficients() == []) == (P == [] and B == [])
           and (g.coefficients() == [] or ((p % g).coefficients() == [] and (b % g).coefficients() == [])))

    def power_is(r, k):
        if k <= 4:
            want = [1]
            for _ in range(k):
                want = _mul(want, P)
            return r.coefficients() == want
        return r.degree == (k * p.degree if P else -1)
    _holds(lambda: p ** exponent, lambda r: exponent >= 0 and power_is(r, exponent))
    _holds(lambda: p ** junk, lambda r: isinstance(junk, int) and junk >= 0 and power_is(r, int(junk)))
    _holds(lambda: p.gcd(junk), lambda g: isinstance(g, q.UniPoly))

    def factors_rebuild(f):
        prod = [int(f.unit)]
        for g, e in f.factor_list():
            for _ in range(e):
                prod = _mul(prod, g.coefficients())
        return prod == P
    _holds(lambda: p.factor_z(), factors_rebuild)
    _holds(lambda: q.RationalFunction(p, b), lambda r: not r.denom().is_zero and r.numer().is_zero == (P == []))
    _holds(lambda: q.RationalFunction(b, p) / q.RationalFunction(p, b), lambda r: isinstance(r, q.RationalFunction))


@settings(max_examples=100, deadline=None)
@given(st.lists(st.tuples(st.integers(-2**70, 2**70), st.integers(0, 40), st.integers(0, 40)), max_size=5),
       st.integers(-2**70, 2**70))
def test_fuzz_expression_entry_points(terms, constant):
    pool = q.ExprPool()
    x, y = pool.symbol("x"), pool.symbol("y")
    e = pool.integer(constant)
    e_at_y = pool.integer(constant)  # e with x replaced by y
    for c, i, j in terms:
        e = e + pool.integer(c) * x**i * y**j
        e_at_y = e_at_y + pool.integer(c) * y**(i + j)
    zero = pool.integer(0)
    _holds(lambda: q.real_roots(e, x), lambda roots: all(iv.lo <= iv.hi for iv in roots)
           and all(a.hi <= b.lo for a, b in zip(roots, roots[1:])))
    # The resultant with x − y substitutes y for x, up to sign.
    _holds(lambda: q.resultant(e, x - y, x),
           lambda r: q.cancel(r.value - e_at_y) == zero or q.cancel(r.value + e_at_y) == zero)
    _holds(lambda: q.subresultant_prs(e, x, x), lambda r: r is not None)
    m = q.MultiPoly.from_symbolic(e)
    _holds(lambda: m.factor_z(), lambda f: sum(g.total_degree * k for g, k in f.factor_list()) == max(m.total_degree, 0))
    _holds(lambda: q.cancel(e / (x + 1)), lambda r: q.cancel(r * (x + 1) - e) == zero)
    # x³ = constant has its one real root inside the one interval.
    root = (abs(constant) ** (1 / 3)) * (1 if constant >= 0 else -1)
    _holds(lambda: q.real_roots(e - e + x**3 - constant, x),
           lambda roots: len(roots) == 1 and roots[0].lo <= root * (1 + 1e-12) + 1e-12 and
           root * (1 - 1e-12) - 1e-12 <= roots[0].hi if root >= 0 else
           len(roots) == 1 and roots[0].lo <= root * (1 - 1e-12) + 1e-12 and root * (1 + 1e-12) - 1e-12 <= roots[0].hi)


@settings(max_examples=100, deadline=None)
@given(st.integers(-10**30, 10**30), st.integers(1, 10**30))
def test_root_interval_text_is_shortest_positional(a, b):
    pool = q.ExprPool()
    x = pool.symbol("x")
    (iv,) = q.real_roots(pool.integer(b) * x - pool.integer(a), x)
    text = str(iv)[len("RootInterval("):-1]
    assert "e" not in text and float(text) == iv.lo
    significant = lambda s: s.lstrip("-").replace(".", "").strip("0")  # noqa: E731
    mantissa = repr(iv.lo).split("e")[0]
    assert significant(text) == significant(mantissa)


def test_refine_root_encloses_the_isolated_root():
    pool = q.ExprPool()
    x = pool.symbol("x")
    positive = [iv for iv in q.real_roots(x**2 - 2, x) if iv.lo > 0]
    ball = q.refine_root(x**2 - 2, positive[0], x)
    assert isinstance(ball, q.ArbBall)
    assert abs(ball.mid - 1.4142135623730951) < 1e-15
    assert ball.lo <= 2**0.5 <= ball.hi and ball.rad < 1e-15
    with pytest.raises(TypeError):
        q.refine_root(x**2 - 2, positive[0], x, 53)


def test_refine_root_ignores_a_root_at_an_end_of_the_open_interval():
    pool = q.ExprPool()
    x = pool.symbol("x")
    e = 4 * x**2 + 13 * x + 10  # roots -2 and -5/4
    balls = [q.refine_root(e, iv, x) for iv in q.real_roots(e, x)]
    assert [(b.lo <= r <= b.hi) for b, r in zip(balls, (-2.0, -1.25))] == [True, True]


@settings(max_examples=150, deadline=None)
@given(st.lists(st.tuples(st.integers(1, 6), st.integers(-12, 12)), min_size=1, max_size=5),
       st.lists(st.integers(-9, 9), min_size=3, max_size=3))
def test_refined_roots_match_sympy(linear, cubic):
    """Every real root of a product of linear factors and a cubic lies in exactly one refined ball."""
    import sympy

    pool = q.ExprPool()
    x = pool.symbol("x")
    t = sympy.Symbol("t")
    e = x**3 + cubic[0] * x**2 + cubic[1] * x + cubic[2]
    ref = t**3 + cubic[0] * t**2 + cubic[1] * t + cubic[2]
    for a, b in linear:
        e = e * (a * x - b)
        ref = ref * (a * t - b)
    truth = sorted(float(r.evalf(30)) for r in set(sympy.Poly(ref, t).real_roots()))
    balls = sorted((q.refine_root(e, iv, x) for iv in q.real_roots(e, x)), key=lambda b: b.mid)
    assert len(balls) == len(truth)
    for b, r in zip(balls, truth):
        assert b.lo - 1e-12 <= r <= b.hi + 1e-12 and b.rad < 1e-9


def test_refine_root_refuses_rational_coefficients_that_real_roots_clears():
    pool = q.ExprPool()
    x = pool.symbol("x")
    e = x**2 * Fraction(1, 4) - 1
    iv = q.real_roots(e, x)[0]
    with pytest.raises(q.RealRootError) as info:
        q.refine_root(e, iv, x)
    assert info.value.code == "E-ROOT-001"
    with pytest.raises(TypeError, match="argument 'interval'"):
        q.refine_root(e, 1.5, x)


def test_size_and_exponent_refusals_say_which(pool, x, y):
    cases = [
        (lambda: q.poly_normal((x + y + 1) ** (2**20), [x, y]), "E-POLY-011"),
        (lambda: q.UniPoly.from_symbolic(x ** (2**31), x), "E-POLY-011"),
        (lambda: q.UniPoly.from_symbolic(x ** (2**32), x), "E-POLY-004"),
        (lambda: q.poly_normal(x ** (2**32), [x]), "E-POLY-004"),
    ]
    for call, code in cases:
        with pytest.raises(q.ConversionError) as info:
            call()
        assert info.value.code == code


def test_a_sum_of_sixty_fractions_is_cancelled():
    # Each partial sum is reduced by a gcd no poll reaches, so the conversion
    # counts the terms it combines; ordinary sums stay far below that count.
    pool = q.ExprPool()
    x, y, z = (pool.symbol(c) for c in "xyz")
    fractions = pool.add([(x + pool.integer(i) * y + z) ** -3 for i in range(1, 61)])
    r = q.cancel(fractions, [x, y, z])
    point = {x: 2, y: 3, z: 5}
    assert q.evaluate(r.value if hasattr(r, "value") else r, point).value == pytest.approx(
        sum(1 / (2 + 3 * i + 5) ** 3 for i in range(1, 61)), rel=1e-12)
