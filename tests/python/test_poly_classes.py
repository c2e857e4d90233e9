"""UniPoly, MultiPoly, RationalFunction and the factorisation results."""
import pytest
from hypothesis import given, settings, strategies as st

import quorvane as q


def up(coeffs, var):
    return q.UniPoly.from_coefficients(coeffs, var)


def trim(cs):
    cs = list(cs)
    while cs and cs[-1] == 0:
        cs.pop()
    return cs


def convolve(a, b):
    if not a or not b:
        return []
    out = [0] * (len(a) + len(b) - 1)
    for i, u in enumerate(a):
        for j, v in enumerate(b):
            out[i + j] += u * v
    return trim(out)


def poly_pow(a, e):
    r = [1]
    for _ in range(e):
        r = convolve(r, a)
    return r


def check_coded(info, cls, code, text, remediation=None):
    e = info.value
    assert type(e) is cls and e.code == code and e.remediation == remediation and e.span is None
    assert str(e) == f"[{code}] {text}" + (f"\nRemediation: {remediation}" if remediation else "")


small = st.integers(-50, 50)
coeff_lists = st.lists(st.integers(-2**63, 2**63 - 1), max_size=8)


# ---------------------------------------------------------------- UniPoly construction

def test_unipoly_zero_and_trimming(x):
    for zero in (up([], x), up([0, 0], x), q.UniPoly.from_symbolic(x - x, x)):
        assert (zero.degree, zero.is_zero, zero.coefficients(), zero.leading_coeff) == (-1, True, [], 0)
        assert (str(zero), repr(zero)) == ("0", "UniPoly(0)")
    one = up([1, 0, 0], x)
    assert (one.degree, one.coefficients(), one.is_zero) == (0, [1], False)


@pytest.mark.parametrize("big", [2**100, -3**400, 7 * 10**5000 + 1], ids=["2^100", "-3^400", "10^5000"])
def test_unipoly_big_coefficients_arrive_exactly(pool, x, big):
    p = q.UniPoly.from_symbolic(pool.integer(big) * x**2 + x, x)
    assert p.coefficients() == [0, 1, big]
    assert p.leading_coeff == big


def test_unipoly_from_coefficients_elements(pool, x):
    assert up([True, pool.integer(-5), 2**63 - 1], x).coefficients() == [1, -5, 2**63 - 1]
    # Big coefficients convert exactly, as everywhere else.
    assert up([1, 2**70, pool.integer(-(10**40))], x).coefficients() == [1, 2**70, -(10**40)]
    cases = [
        ([1.0], TypeError, "coefficient at index 0 must be int or integer Expr"),
        ([0, 0, x], TypeError, "coefficient at index 2 is not an integer expression"),
    ]
    for coeffs, cls, text in cases:
        with pytest.raises(cls) as info:
            up(coeffs, x)
        assert str(info.value) == "UniPoly.from_coefficients: " + text
    with pytest.raises(TypeError, match="argument 'coefficients': Can't extract `str` to `Vec`"):
        up("12", x)
    with pytest.raises(TypeError, match="argument 'var'"):
        up([1], 1)


def test_unipoly_text_uses_x_for_any_variable(y):
    p = up([-1, 0, 3], y)
    assert (str(p), repr(p)) == ("3*x^2-1", "UniPoly(3*x^2-1)")


@pytest.mark.parametrize("expr,code,text", [
    (lambda p, x, y: x + y, "E-POLY-001", "unexpected free symbol 'y' in polynomial expression"),
    (lambda p, x, y: p.rational(1, 2) * x, "E-POLY-002", "non-integer coefficient (rational or float) in polynomial"),
    (lambda p, x, y: x**-1, "E-POLY-003", "negative exponent yields a rational function, not a polynomial"),
    (lambda p, x, y: x**y, "E-POLY-005", "exponent is not a constant integer"),
    (lambda p, x, y: q.sin(x), "E-POLY-006", "function 'sin' cannot appear in a polynomial"),
])
def test_unipoly_conversion_errors(pool, x, y, expr, code, text):
    with pytest.raises(q.ConversionError) as info:
        q.UniPoly.from_symbolic(expr(pool, x, y), x)
    assert info.value.code == code
    assert str(info.value).startswith(f"[{code}] {text}\nRemediation: ")


def test_unipoly_refuses_other_pools_and_deep_input(pool, x):
    other = q.ExprPool().symbol("x")
    with pytest.raises(q.PoolError):
        q.UniPoly.from_symbolic(x + 1, other)
    with pytest.raises(q.PoolError):
        up([q.ExprPool().integer(3)], x)
    deep = x
    for _ in range(2100):
        deep = q.sin(deep)
    with pytest.raises(q.DepthLimitError):
        q.UniPoly.from_symbolic(deep, x)
    with pytest.raises(TypeError, match="No constructor defined"):
        q.UniPoly()


# ---------------------------------------------------------------- UniPoly arithmetic

@settings(max_examples=60, deadline=None)
@given(coeff_lists, coeff_lists, st.integers(0, 4))
def test_unipoly_arithmetic_matches_exact_model(a, b, e):
    pool = q.ExprPool()
    x = pool.symbol("x")
    pa, pb = up(a, x), up(b, x)
    width = max(len(a), len(b))
    pad = lambda c: c + [0] * (width - len(c))  # noqa: E731
    assert (pa + pb).coefficients() == trim(u + v for u, v in zip(pad(a), pad(b)))
    assert (pa - pb).coefficients() == trim(u - v for u, v in zip(pad(a), pad(b)))
    assert (pa * pb).coefficients() == convolve(trim(a), trim(b))
    assert (pa ** e).coefficients() == poly_pow(trim(a), e)


@settings(max_examples=60, deadline=None)
@given(st.lists(small, max_size=7), st.lists(small, min_size=1, max_size=4).filter(lambda c: c[-1] != 0))
def test_pseudo_division_identity(a, b):
    x = q.ExprPool().symbol("x")
    pa, pb = up(a, x), up(b, x)
    quo, rem = (pa // pb).coefficients(), (pa % pb).coefficients()
    assert len(rem) < len(b)
    # l^d·a = q·b + r for the exponent FLINT chose, at most deg a - deg b + 1.
    rhs = trim(u + v for u, v in zip(convolve(quo, trim(b)) + [0] * 20, rem + [0] * 40))
    lhs = [[c * b[-1]**d for c in trim(a)] for d in range(max(len(trim(a)) - len(b) + 2, 1))]
    assert rhs in lhs


def test_unipoly_division_and_gcd(x, y):
    a, b = up([1, 0, 1], x), up([1, 1], x)
    assert ((a // b).coefficients(), (a % b).coefficients()) == ([-1, 1], [2])
    g = up([-2, 0, 2], x).gcd(up([2, 2], x))
    assert g.coefficients() == [2, 2]
    with pytest.raises(ZeroDivisionError, match="//: division by the zero polynomial"):
        a // up([], x)
    with pytest.raises(ZeroDivisionError, match="%: division by the zero polynomial"):
        a % up([], x)
    with pytest.raises(TypeError, match="argument 'other'"):
        a.gcd(x)


@pytest.mark.parametrize("op,text", [
    (lambda a, b: a.gcd(b), "gcd: variable mismatch"),
    (lambda a, b: a // b, "//: variable mismatch"),
    (lambda a, b: a % b, "%: variable mismatch"),
    (lambda a, b: a + b, "+: variable mismatch"),
    (lambda a, b: a - b, "-: variable mismatch"),
    (lambda a, b: a * b, "*: variable mismatch"),
])
def test_unipoly_variable_mismatch(x, y, op, text):
    with pytest.raises(ValueError) as info:
        op(up([1, 1], x), up([1, 1], y))
    assert str(info.value) == text


def test_unipoly_power_and_foreign_operands(x):
    p = up([1, 1], x)
    assert (up([], x) ** 0).coefficients() == [1]
    assert pow(p, 2, 5).coefficients() == [1, 2, 1]  # the modulus is ignored
    for bad in (-1, 2**32, 2.0):
        with pytest.raises(TypeError):
            p ** bad
    for bad in (lambda: p + 1, lambda: 1 + p, lambda: p * x, lambda: x * p):
        with pytest.raises(TypeError):
            bad()
    assert p != up([1, 1], x)  # identity comparison only


def test_unipoly_huge_results_are_refused_not_fatal(x):
    with pytest.raises(OverflowError, match="from_coefficients: result beyond the size limit"):
        up(range(2**25), x)
    with pytest.raises(OverflowError, match=r"\*\*: result beyond the size limit"):
        up([1, 1], x) ** (2**32 - 1)
    big = up([2**62] * 2, x) ** 4000
    with pytest.raises(OverflowError):
        big ** 100000
    with pytest.raises(OverflowError, match="//: result beyond the size limit"):
        (up([1, 1], x) ** 70000) // up([1, 3**39], x)


# ---------------------------------------------------------------- factorisation over Z

@pytest.mark.parametrize("coeffs,unit,factors", [
    ([-2, 0, 2], "2", [([-1, 1], 1), ([1, 1], 1)]),
    ([1, 3, 3, 1], "1", [([1, 1], 3)]),
    ([0, 0, -1], "-1", [([0, 1], 2)]),
    ([7], "7", []),
])
def test_unipoly_factor_z(x, coeffs, unit, factors):
    f = up(coeffs, x).factor_z()
    assert f.unit == unit
    assert sorted((g.coefficients(), m) for g, m in f.factor_list()) == sorted(factors)
    v = f.verification
    assert v == {"status": "exactly_verified", "evidence": "factor_product",
                 "method": "in_kernel_exact_reconstruction", "lean_checked": False}
    assert list(v) == ["status", "evidence", "method", "lean_checked"]
    v["status"] = "changed"
    assert f.verification["status"] == "exactly_verified"


def test_unipoly_factor_z_of_high_degree_agrees_with_flint(x):
    # Square-free parts of degree 64 or more give up their rational roots one
    # polled stage at a time before Zassenhaus's algorithm runs on the rest:
    # the factors must be FLINT's own (python-flint, an independent binding).
    import random

    flint = pytest.importorskip("flint")
    rng = random.Random(77)
    # Fixed first: word-sized end coefficients, whose divisors bound the
    # rational roots that the root stage may take out (1/2, -1 and -2/3 here).
    fixed = [[-1, 2], [1, 1], [2, 3], [1, 1] + [0] * 62 + [1]]
    checked = 0
    for n in range(9):
        parts = fixed if n == 8 else [[rng.randrange(-40, 41), rng.choice([1, 1, 2, 3, 7])]
                                      for _ in range(rng.randrange(64, 110))]
        parts += [[rng.randrange(1, 9)] + [0] * rng.randrange(1, 5) + [1] for _ in range(rng.randrange(0, 4))]
        coeffs = [1]
        for part in parts:
            coeffs = convolve(coeffs, part)
        if len(coeffs) < 65:
            continue
        mine = up(coeffs, x).factor_z()
        content, theirs = flint.fmpz_poly(coeffs).factor()
        assert int(mine.unit) == int(content)
        want = sorted((tuple(int(c) for c in g.coeffs()), e) for g, e in theirs)
        assert sorted((tuple(g.coefficients()), m) for g, m in mine.factor_list()) == want
        checked += 1
    assert checked >= 7


@settings(max_examples=40, deadline=None)
@given(st.lists(st.lists(small, min_size=1, max_size=4), min_size=1, max_size=4))
def test_unipoly_factor_z_multiplies_back(parts):
    x = q.ExprPool().symbol("x")
    p = [1]
    for part in parts:
        p = convolve(p, part)
    if not p:
        return
    f = up(p, x).factor_z()
    product = [int(f.unit)]
    for g, m in f.factor_list():
        product = convolve(product, poly_pow(g.coefficients(), m))
    assert product == p
    assert f.verification["status"] == "exactly_verified"


def test_factor_errors(pool, x):
    with pytest.raises(q.FactorError) as info:
        up([], x).factor_z()
    check_coded(info, q.FactorError, "E-POLY-008", "cannot factor the zero polynomial",
                "factorization is only defined for non-zero polynomials")
    with pytest.raises(q.FactorError) as info:
        q.MultiPoly.from_symbolic(x - x, [x]).factor_z()
    assert info.value.code == "E-POLY-008"
    for cls in (q.UniPolyFactorization, q.MultiPolyFactorization, q.UniPolyFactorModP):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()


# ---------------------------------------------------------------- MultiPoly

def test_multipoly_text(pool, x, y):
    p = q.MultiPoly.from_symbolic(x * y + 2 * x**2)
    assert (str(p), repr(p)) == ("xy + 2x^2", "MultiPoly(x0x1 + 2x0^2)")
    cases = [(-x - 1, "-1 - x"), (pool.integer(-1) + x - x, "-1"), (-x, "-x"), (3 * x, "3x"), (x - x, "0")]
    for expr, text in cases:
        assert str(q.MultiPoly.from_symbolic(expr, [x])) == text
    f = q.MultiPoly.from_symbolic(x**2 * y - y).factor_z()
    assert sorted(str(g) for g, _ in f.factor_list()) == ["-1 + x0", "1 + x0", "x1"]
    assert f.verification["status"] == "exactly_verified"


def test_multipoly_variable_order_is_creation_order(pool):
    b, a = pool.symbol("b"), pool.symbol("a")
    assert str(q.MultiPoly.from_symbolic(a + 2 * b)) == "a + 2b"  # slots (b, a): ascending puts a first


def test_multipoly_content_degree_and_gcd(pool, x, y):
    mp = lambda e: q.MultiPoly.from_symbolic(e, [x, y])  # noqa: E731
    assert mp(6 * x + 4).integer_content() == "2"
    assert mp(x - x).integer_content() == "0"
    assert str(mp(-6 * x - 4).primitive_part()) == "-2 - 3x"
    assert [mp(e).total_degree for e in (x**2 * y**3 + x**4, pool.integer(7), x - x)] == [5, 0, 0]
    assert (mp(x - x).is_zero, mp(x).is_zero) == (True, False)
    assert str(mp(x**2 - y**2).gcd(mp(2 * x + 2 * y))) == "y + x"
    with pytest.raises(ValueError, match="gcd: incompatible variable lists or zero polynomial"):
        mp(x).gcd(mp(x - x))
    with pytest.raises(ValueError, match="gcd: incompatible variable lists or zero polynomial"):
        mp(x).gcd(q.MultiPoly.from_symbolic(x, [y, x]))


def test_multipoly_arithmetic(pool, x, y):
    a, b = q.MultiPoly.from_symbolic(x + y, [x, y]), q.MultiPoly.from_symbolic(x - y, [x, y])
    assert [str(a + b), str(a - b), str(a * b)] == ["2x", "2y", "-y^2 + x^2"]
    with pytest.raises(ValueError, match="MultiPoly arithmetic requires matching variable lists"):
        a + q.MultiPoly.from_symbolic(x + y, [y, x])
    for bad in (lambda: a + 1, lambda: a * x, lambda: a - up([1], x)):
        with pytest.raises(TypeError):
            bad()
    # A pool-less factor combined with a pooled polynomial takes the pool for its text.
    (g, _), = q.MultiPoly.from_symbolic(x * y, [x, y]).factor_z().factor_list()[:1]
    assert "x" in str(g + a) and "x0" not in str(g + a)


def test_multipoly_arguments(pool, x, y):
    with pytest.raises(TypeError, match="argument 'vars': Can't extract `str` to `Vec`"):
        q.MultiPoly.from_symbolic(x, "xy")
    with pytest.raises(q.PoolError):
        q.MultiPoly.from_symbolic(x, [x, q.ExprPool().symbol("y")])
    with pytest.raises(q.ConversionError) as info:
        q.MultiPoly.from_symbolic(x + y, [x])
    assert info.value.code == "E-POLY-001"
    with pytest.raises(OverflowError):
        q.MultiPoly.from_symbolic(x**(2**32 - 1), [x]) * q.MultiPoly.from_symbolic(x, [x])


# ---------------------------------------------------------------- RationalFunction

def test_rational_function_construction_and_text(x):
    r = q.RationalFunction(up([-1, 0, 1], x), up([-1, 1], x))
    assert (str(r), repr(r)) == ("1 + x0", "RationalFunction(1 + x0)")
    half = q.RationalFunction(numer=up([0, 1], x), denom=up([2], x))
    assert str(half) == "(x0) / (2)"
    assert str(q.RationalFunction(up([0, 2], x), up([4, 0, 2], x))) == "(x0) / (2 + x0^2)"
    assert q.RationalFunction(up([], x), up([5, 1], x)).is_zero
    assert q.RationalFunction.__text_signature__ == "(numer, denom)"
    assert q.RationalFunction.is_zero.__doc__ == "True if the numerator is the zero polynomial."


def test_rational_function_errors(pool, x, y):
    with pytest.raises(q.ConversionError) as info:
        q.RationalFunction(up([1], x), up([], x))
    check_coded(info, q.ConversionError, "E-POLY-007", "denominator is zero")
    zero = q.RationalFunction(up([], x), up([1], x))
    with pytest.raises(q.ConversionError, match=r"\[E-POLY-007\]"):
        q.RationalFunction(up([1], x), up([1], x)) / zero
    with pytest.raises(TypeError, match="argument 'denom'"):
        q.RationalFunction(up([1], x), x)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'denom'"):
        q.RationalFunction(up([1], x))
    with pytest.raises(ValueError, match="different variables"):
        q.RationalFunction(up([1], x), up([1, 1], y))
    with pytest.raises(q.ConversionError) as info:
        q.RationalFunction.from_symbolic(x, x - x, [x])
    assert info.value.code == "E-POLY-007"
    with pytest.raises(q.PoolError):
        q.RationalFunction.from_symbolic(x, q.ExprPool().symbol("x"), [x])
    with pytest.raises(TypeError, match="argument 'vars'"):
        q.RationalFunction.from_symbolic(x, x + 1, "x")


def test_rational_function_arithmetic(pool, x, y):
    rf = lambda n, d: q.RationalFunction.from_symbolic(n, d, [x, y])  # noqa: E731
    a, b = rf(pool.integer(1), x), rf(pool.integer(1), y)
    assert str(a + b) == "(y + x) / (xy)"
    assert str(a - a) == "0" and (a - a).is_zero
    assert str(a * b / (a + b)) == "(1) / (y + x)"
    assert str(-a) == "(-1) / (x)" and repr(-a) == "RationalFunction((-1) / (x0))"
    assert (str(a.numer()), str(a.denom())) == ("1", "x")
    constructed = q.RationalFunction(up([0, 1], x), up([1], x))
    assert str(constructed.numer()) == "x0"
    with pytest.raises(ValueError, match="RationalFunction arithmetic requires matching variable lists"):
        a + q.RationalFunction.from_symbolic(pool.integer(1), x, [x])
    for bad in (lambda: a + 1, lambda: a + q.MultiPoly.from_symbolic(x, [x, y]), lambda: 1 / a):
        with pytest.raises(TypeError):
            bad()


@settings(max_examples=40, deadline=None)
@given(st.lists(small, min_size=1, max_size=3), st.lists(small, min_size=1, max_size=3).filter(any),
       st.lists(small, min_size=1, max_size=3).filter(any))
def test_rational_function_field_laws(n, d, e):
    x = q.ExprPool().symbol("x")
    a = q.RationalFunction(up(n, x), up(d, x))
    b = q.RationalFunction(up(e, x), up(d[::-1], x))
    assert str((a + b) - b) == str(a)
    if not b.is_zero:
        assert str((a * b) / b) == str(a)
