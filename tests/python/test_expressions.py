"""Domain, ExprPool and Expr: construction, operators, equality, hashing, views."""
import decimal
import fractions
import math
import struct

import pytest
from hypothesis import given, settings, strategies as st

import quorvane as q


# ---------------------------------------------------------------- Domain

DOMAINS = [("Real", 0, "real"), ("Complex", 1, "complex"), ("Integer", 2, "integer"),
           ("Positive", 3, "positive"), ("NonNegative", 4, "nonneg"), ("NonZero", 5, "nonzero")]


@pytest.mark.parametrize("name,value,text", DOMAINS)
def test_domain_attributes(name, value, text):
    d = getattr(q.Domain, name)
    assert d is getattr(q.Domain, name)
    assert (int(d), str(d), repr(d)) == (value, text, "Domain." + name)
    assert d == value and not (d != value)


def test_domain_comparisons():
    assert q.Domain.Complex == True  # noqa: E712 (bool is an int)
    assert q.Domain.Real != 0.0 and q.Domain.Real != "real"
    assert q.Domain.Real != q.Domain.Complex
    assert q.Domain.Real != 2**70
    with pytest.raises(TypeError):
        q.Domain.Real < q.Domain.Complex  # noqa: B015
    with pytest.raises(TypeError):
        hash(q.Domain.Real)
    with pytest.raises(TypeError, match="No constructor defined"):
        q.Domain()
    assert q.Domain.__doc__ == "Python-visible symbol domain (matches :class:`quorvane_core::kernel::Domain`)."


# Every spelling the documentation uses: str() of a Domain, its attribute name, "nonnegative", in any case.
@pytest.mark.parametrize("arg,expected", [
    (None, "Real"), ("nonneg", "NonNegative"), ("nonnegative", "NonNegative"), ("NonNegative", "NonNegative"),
    ("complex", "Complex"), ("Positive", "Positive"), ("POSITIVE", "Positive"), ("REAL", "Real"),
    ("Integer", "Integer"), ("NonZero", "NonZero"), (q.Domain.Positive, "Positive"),
])
def test_domain_argument(pool, arg, expected):
    assert pool.symbol("s", domain=arg) == pool.symbol("s", domain=getattr(q.Domain, expected))


@pytest.mark.parametrize("d", [q.Domain.Real, q.Domain.Complex, q.Domain.Integer, q.Domain.Positive,
                               q.Domain.NonNegative, q.Domain.NonZero])
def test_domain_names_read_back(pool, d):
    for text in (str(d), repr(d).removeprefix("Domain.")):
        assert pool.symbol("s", domain=text) == pool.symbol("s", domain=d)


# A word that names no domain is refused: it would otherwise build a Real symbol.
@pytest.mark.parametrize("arg", ["reals", "", "positiv", "non-negative", "nonneg "])
def test_unknown_domain_name_refused(pool, arg):
    with pytest.raises(q.QuorvaneError) as info:
        pool.symbol("s", domain=arg)
    assert info.value.code == "E-DOMAIN-001" and isinstance(info.value, ValueError)
    assert str(info.value).startswith(f"[E-DOMAIN-001] unknown symbol domain '{arg}'")


@pytest.mark.parametrize("arg", [3, 3.0, b"real"])
def test_domain_argument_refused(pool, arg):
    with pytest.raises(TypeError, match=r"^domain must be a str \(e.g. 'real'\) or quorvane.Domain$"):
        pool.symbol("s", domain=arg)
    assert len(pool.add([]).node()) == 2 and pool.add([]) == pool.add([])


# ---------------------------------------------------------------- ExprPool construction

def test_symbols_identity(pool):
    assert pool.symbol("x") == pool.symbol("x")
    assert pool.symbol("x") != pool.symbol("x", "positive")
    assert pool.symbol("x") != pool.symbol("x", commutative=False)
    assert pool.symbol("I", "complex") == pool.imaginary_unit()
    assert pool.symbol("\u221e", "positive") == pool.pos_infinity()
    assert pool.pos_infinity().node() == ["symbol", "\u221e"]
    assert pool.symbol("").node() == ["symbol", ""]
    with pytest.raises(TypeError, match="argument 'commutative'"):
        pool.symbol("x", commutative=1)
    with pytest.raises(TypeError, match="argument 'name'"):
        pool.symbol(b"x")


def test_context_domain_hook(pool, monkeypatch):
    import quorvane._context as ctx
    monkeypatch.setattr(ctx, "active_domain", lambda: q.Domain.Integer)
    assert pool.symbol("n") == pool.symbol("n", "real")  # no frame open: the hook is not consulted
    q._note_context_push()
    try:
        assert pool.symbol("n") == pool.symbol("n", "integer")
        assert pool.symbol("n", "real") == pool.symbol("n", q.Domain.Real)
        monkeypatch.setattr(ctx, "active_domain", lambda: "integer")
        assert pool.symbol("n") == pool.symbol("n", "integer")
        for broken in (lambda: 1 / 0, lambda: 3.5):
            monkeypatch.setattr(ctx, "active_domain", broken)
            assert pool.symbol("n") == pool.symbol("n", "real")
    finally:
        q._note_context_pop()


@pytest.mark.parametrize("arg,expected", [
    (2**200, str(2**200)), (-(10**5000), "-1" + "0" * 5000), (True, "1"), ("42", "42"),
    (" -1_000 ", "-1000"), ("+\t7", "7"), (-(2**63), str(-(2**63))),
], ids=["2^200", "-10^5000", "True", "text", "spaced", "plus-tab", "i64-min"])
def test_integer_conversion(pool, arg, expected):
    assert pool.integer(arg).node() == ["integer", expected]


@pytest.mark.parametrize("arg", [3.5, "0x10", "", "--1", "_1", "1.0", "1e3", "- -1"])
def test_integer_conversion_refused(pool, arg):
    with pytest.raises(OverflowError, match=r"^integer literal out of range or invalid: "):
        pool.integer(arg)


def test_non_numbers_are_no_integers(pool):
    nested = []
    for _ in range(100_000):
        nested = [nested]  # its str() would recurse past the interpreter's limit
    for arg in (object(), nested, None):
        with pytest.raises(TypeError, match="cannot be interpreted as an integer"):
            pool.integer(arg)


class ClaimsToBeHuge:
    """A sequence whose __len__ claims 2^62 items but which holds three."""

    def __init__(self, item):
        self.item = item

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        if i < 3:
            return self.item
        raise IndexError(i)


def test_reported_lengths_are_not_trusted_for_allocation(pool, x):
    rule = q.make_rule(q.sin(pool.symbol("a")), pool.symbol("a"))
    branch = (pool.gt(x, pool.integer(0)), x)
    calls = [lambda s: pool.add(s), lambda s: pool.mul(s), lambda s: q.grad(x, s), lambda s: pool.pred_and(s),
             lambda s: q.poly_normal(x, s), lambda s: q.MultiPoly.from_symbolic(x, s), lambda s: pool.func("f", s),
             lambda s: q.cancel(x, s), lambda s: q.simplify_with(x, ClaimsToBeHuge(rule)),
             lambda s: q.piecewise(ClaimsToBeHuge(branch), x)]
    for call in calls:
        with pytest.raises(IndexError):
            call(ClaimsToBeHuge(x))


def test_rationals(pool):
    assert pool.rational(2, 4) == pool.rational(1, 2)
    assert pool.rational(1, -2) == pool.rational(-1, 2)
    assert pool.rational(4, 2) != pool.integer(2)
    assert pool.rational(4, 2).node() == ["rational", "2", "1"]
    assert pool.rational(-6, 4).node() == ["rational", "-3", "2"]
    assert pool.rational(10**400, 3 * 10**400).node() == ["rational", "1", "3"]
    with pytest.raises(ZeroDivisionError, match=r"^pool.rational\(p, q\) needs a non-zero denominator$"):
        pool.rational(1, 0)
    with pytest.raises(OverflowError):
        pool.rational("a", 0)


def test_floats(pool):
    assert pool.float(0.1) == pool.float(0.1, 53) != pool.float(0.1, 54)
    pool.float(1.0, prec=16777216)
    for bad in (0, 16777217):
        with pytest.raises(ValueError, match=rf"^precision must be between 1 and 16777216 bits \(got {bad}\)$"):
            pool.float(1.0, bad)
    for bad in (-1, 2**64):
        with pytest.raises(OverflowError):
            pool.float(1.0, bad)
    with pytest.raises(OverflowError):
        pool.float(10**400)
    assert pool.float(math.nan).node() == ["float", "NaN"]
    assert pool.float(math.inf).node() == ["float", "inf"]
    assert pool.float(-0.0).node() == ["float", "-0"]


@pytest.mark.parametrize("value,text", [
    (1.5, "1.5000000000000000"), (100.0, "100.00000000000000"), (0.5, "5.0000000000000000e-1"),
    (1e20, "1.0000000000000000e20"),
])
def test_float_view_text(pool, value, text):
    assert pool.float(value).node() == ["float", text]


def test_builders_keep_or_sort_order(pool, x):
    y = pool.symbol("y")
    assert pool.add([y, x]) == pool.add([x, y])
    assert pool.func("f", [y, x]) != pool.func("f", [x, y])
    assert pool.pred_and([x, y]) != pool.pred_and([y, x])
    assert pool.func("sin", (x,)).node() == ["func", "sin", [x]]
    for empty in (pool.add([]), pool.mul([]), pool.pred_and([]), pool.pred_or([])):
        assert empty.node()[1:] in ([[]], ["and", []], ["or", []])
    with pytest.raises(TypeError, match=r"argument 'args': Can't extract `str` to `Vec`"):
        pool.add("xy")
    with pytest.raises(TypeError, match="argument 'args'"):
        pool.add([x, 1])


def test_predicates_and_quantifiers(pool, x):
    a, b = x, pool.symbol("b")
    assert pool.pred_true().node() == ["predicate", "true", []]
    assert pool.ge(a, b).node() == ["predicate", "ge", [a, b]]
    for name in ("lt", "le", "gt", "ge", "eq", "ne"):
        build = getattr(pool, name if len(name) == 2 and name not in ("eq", "ne") else "pred_" + name)
        assert build(a, b).node() == ["predicate", name, [a, b]]
    assert pool.pred_not(a).node() == ["predicate", "not", [a]]
    assert pool.pred_false().node() == ["predicate", "false", []]
    assert pool.forall(a, b).node() == ["forall", a, b]
    assert pool.exists(a, b).node() == ["exists", a, b]
    assert pool.big_o(a).node() == ["big_o", a]


def test_context_manager_does_nothing(pool):
    with pool as p:
        assert p is pool
    with pytest.raises(KeyError):
        with q.ExprPool():
            raise KeyError("inside")
    with pytest.raises(TypeError):
        pool.__exit__(None, None)


def test_pool_mixing_is_refused_by_builders(pool, x):
    other = q.ExprPool().symbol("x")
    calls = [lambda: pool.add([x, other]), lambda: pool.func("f", [other]), lambda: pool.lt(x, other),
             lambda: pool.big_o(other), lambda: pool.forall(other, x), lambda: x.pow_expr(other),
             lambda: pool.pred_and([other])]
    for call in calls:
        with pytest.raises(q.PoolError, match="^expressions belong to different ExprPool instances"):
            call()


def test_no_constructor_and_signatures(pool):
    import inspect
    with pytest.raises(TypeError, match="No constructor defined"):
        q.Expr()
    with pytest.raises(TypeError):
        q.ExprPool(1)
    assert str(inspect.signature(q.ExprPool)) == "()"
    assert str(inspect.signature(pool.float)) == "(value, prec=None)"
    assert str(inspect.signature(q.ExprPool.load_from)) == "(path)"
    assert pool.symbol.__doc__.startswith("Free symbol. ``domain`` defaults to the ambient\n")
    assert pool.integer.__doc__ is None or pool.integer.__doc__ == ""


# ---------------------------------------------------------------- operators

def test_coercions(pool, x):
    f53 = lambda v: pool.float(v)  # noqa: E731
    cases = [
        (x + 1, pool.add([x, pool.integer(1)])),
        (1 + x, pool.add([x, pool.integer(1)])),
        (x + True, pool.add([x, pool.integer(1)])),
        (x + 0.5, pool.add([x, f53(0.5)])),
        (x + decimal.Decimal("0.25"), pool.add([x, f53(0.25)])),
        # Python ints and Fractions convert exactly, at any size.
        (x + 2**70, pool.add([x, pool.integer(2**70)])),
        (x + 10**400, pool.add([x, pool.integer(10**400)])),
        (x + fractions.Fraction(1, 3), pool.add([x, pool.rational(1, 3)])),
        (x + fractions.Fraction(4, 2), pool.add([x, pool.integer(2)])),
        (x - 1, pool.add([x, pool.mul([pool.integer(-1), pool.integer(1)])])),
        (3 - x, pool.add([pool.integer(3), pool.mul([pool.integer(-1), x])])),
        (x / 2, pool.mul([x, pool.integer(2).pow_expr(pool.integer(-1))])),
        (2 / x, pool.mul([pool.integer(2), x.pow_expr(pool.integer(-1))])),
        (x ** 2, x.pow_expr(pool.integer(2))),
        (x ** 2**70, x.pow_expr(pool.integer(2**70))),
        (x ** fractions.Fraction(1, 2), x.pow_expr(pool.rational(1, 2))),
        (x ** 0.5, x.pow_expr(f53(0.5))),
        (pow(x, 2, 5), x ** 2),
        (-x, pool.mul([pool.integer(-1), x])),
    ]
    for got, want in cases:
        assert got == want, (got, want)
    assert -(-x) != x
    assert x - x != pool.integer(0)


def test_noncommutative_products_keep_source_order(pool):
    a = pool.symbol("A", commutative=False)
    assert (a * 2).node()[1][0] == a and (2 * a).node()[1][1] == a
    assert a * 2 != 2 * a


@pytest.mark.parametrize("op", ["+", "-", "*", "/", "**"])
@pytest.mark.parametrize("other", ["a", None, 1j, [1]])
def test_unsupported_operands(x, op, other):
    with pytest.raises(TypeError):
        eval(f"x {op} other")
    with pytest.raises(TypeError):
        eval(f"other {op} x")


@pytest.mark.parametrize("base, built", [
    (2, lambda p: p.integer(2)),
    (-3, lambda p: p.integer(-3)),
    (2.5, lambda p: p.float(2.5)),
])
def test_a_number_raised_to_an_expr(pool, x, base, built):
    assert base ** x == built(pool) ** x


def test_abs_is_the_registered_absolute_value(x):
    assert abs(x) == q.abs(x)
    assert abs(-x + 1) == q.abs(1 - x)


@pytest.mark.parametrize("zero", [0, 0.0, -0.0, False, fractions.Fraction(0)])
def test_division_by_zero_literal(pool, x, zero):
    with pytest.raises(ZeroDivisionError, match="^division by zero$"):
        x / zero
    with pytest.raises(ZeroDivisionError):
        x / pool.rational(0, 5)
    with pytest.raises(ZeroDivisionError):
        1 / pool.integer(0)


def test_refused_division_interns_no_minus_one(pool, x):
    with pytest.raises(ZeroDivisionError):
        x / 0
    assert hash(pool.integer(-1)) == expected_hash(2)  # ids: x 0, the zero 1, then -1


def test_division_by_nan_or_symbol_builds(pool, x):
    assert (x / math.nan).node()[0] == "mul"
    assert (x / pool.symbol("z")).node()[0] == "mul"


def test_pool_mixing_in_operators(pool, x):
    other = q.ExprPool()
    y = other.symbol("x")
    assert x.node() == y.node() and hash(x) == hash(y) and x != y
    for op in ("+", "-", "*", "/", "**"):
        with pytest.raises(q.PoolError, match="^expressions belong to different ExprPool instances; combine only "
                                              "symbols and values created from the same pool$"):
            eval(f"x {op} y")


# ---------------------------------------------------------------- equality and hashing

def siphash13(data, k0=0, k1=0):
    mask = (1 << 64) - 1
    rotl = lambda v, b: ((v << b) | (v >> (64 - b))) & mask  # noqa: E731
    v = [0x736F6D6570736575 ^ k0, 0x646F72616E646F6D ^ k1, 0x6C7967656E657261 ^ k0, 0x7465646279746573 ^ k1]

    def rnd():
        v[0] = (v[0] + v[1]) & mask; v[1] = rotl(v[1], 13) ^ v[0]; v[0] = rotl(v[0], 32)  # noqa: E702
        v[2] = (v[2] + v[3]) & mask; v[3] = rotl(v[3], 16) ^ v[2]  # noqa: E702
        v[0] = (v[0] + v[3]) & mask; v[3] = rotl(v[3], 21) ^ v[0]  # noqa: E702
        v[2] = (v[2] + v[1]) & mask; v[1] = rotl(v[1], 17) ^ v[2]; v[2] = rotl(v[2], 32)  # noqa: E702

    tail = len(data) % 8
    for i in range(0, len(data) - tail, 8):
        m = int.from_bytes(data[i:i + 8], "little")
        v[3] ^= m; rnd(); v[0] ^= m  # noqa: E702
    m = int.from_bytes(data[len(data) - tail:], "little") | ((len(data) & 0xFF) << 56)
    v[3] ^= m; rnd(); v[0] ^= m  # noqa: E702
    v[2] ^= 0xFF
    for _ in range(3):
        rnd()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def expected_hash(node_id):
    h = struct.unpack("<q", struct.pack("<Q", siphash13(struct.pack("<I", node_id))))[0]
    return -2 if h == -1 else h


def test_hash_is_siphash13_of_the_id(pool):
    exprs = [pool.integer(i) for i in range(300)]
    for node_id, e in enumerate(exprs):
        assert hash(e) == expected_hash(node_id)


def test_equality_semantics(pool, x):
    assert x == pool.symbol("x") and hash(x) == hash(pool.symbol("x"))
    assert pool.integer(3) != 3 and not (pool.integer(3) == 3)
    assert x != "x"
    with pytest.raises(TypeError):
        x < pool.symbol("y")  # noqa: B015
    assert {x: 1}[pool.symbol("x")] == 1


@settings(max_examples=60, deadline=None)
@given(st.lists(st.one_of(st.integers(), st.fractions(), st.text(max_size=3)), min_size=1, max_size=12))
def test_equal_exactly_when_built_from_equal_values(values):
    pool = q.ExprPool()

    def build(v):
        if isinstance(v, str):
            return pool.symbol(v)
        if isinstance(v, fractions.Fraction):
            return pool.rational(v.numerator, v.denominator)
        return pool.integer(v)

    exprs = [build(v) for v in values]
    for v, e in zip(values, exprs):
        for w, f in zip(values, exprs):
            same = type(v) is type(w) and v == w
            assert (e == f) == same
            if same:
                assert hash(e) == hash(f)


@settings(max_examples=60, deadline=None)
@given(st.integers(), st.fractions())
def test_operands_round_trip_exactly(n, r):
    pool = q.ExprPool()
    x = pool.symbol("x")
    assert (x + n).node()[1][1].node() == ["integer", str(n)] or (x + n).node()[1][0].node() == ["integer", str(n)]
    term = [t for t in (x * r).node()[1] if t != x][0]
    if r.denominator == 1:
        assert term.node() == ["integer", str(r.numerator)]
    else:
        assert term.node() == ["rational", str(r.numerator), str(r.denominator)]


# ---------------------------------------------------------------- views and texts

def test_node_views(pool, x):
    y, z = pool.symbol("y"), pool.symbol("z")
    s = pool.add([x, y, z])
    assert s.node() == ["add", [x, y, z]]
    assert (x ** 2).node() == ["pow", x, pool.integer(2)]
    assert pool.integer(10**30).node() == ["integer", "1" + "0" * 30]
    assert pool.rational(-3, 4).node() == ["rational", "-3", "4"]
    assert x.node_tag() == "symbol" and pool.integer(1).node_tag() == "integer"
    for other in (pool.rational(1, 2), pool.float(1.0), s):
        assert other.node_tag() == "other"


def chain(pool, depth):
    e = pool.symbol("x")
    for _ in range(depth - 1):
        e = pool.func("f", [e])
    return e


def test_text_depth_limit(pool):
    assert str(chain(pool, 2048)).startswith("f(")
    deep = chain(pool, 2049)
    for render in (str, repr):
        with pytest.raises(q.DepthLimitError) as info:
            render(deep)
        assert info.value.code == "E-DEPTH-001"
        assert str(info.value).startswith("[E-DEPTH-001] expression nesting depth 2049 exceeds the limit of 2048")
    assert deep.node()[0] == "func"  # views are one level and never refuse


def test_numpy_values_convert(pool, x):
    np = pytest.importorskip("numpy")
    assert pool.symbol("A", commutative=np.bool_(False)) == pool.symbol("A", commutative=False)
    assert x + np.int64(3) == x + 3
    assert pool.integer(np.int32(-7)).node() == ["integer", "-7"]
    assert x + np.float64(0.5) == x + 0.5


# ---------------------------------------------------------------- ints past the interpreter's 4300-digit text limit

HUGE = 10**5000  # str(HUGE) is refused by the interpreter; the argument converters never ask for it


_WORD_EDGES = [s * v for v in (2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64, 2**64 + 1, 2**200) for s in (1, -1)]


def _jacobi(a, n):
    sympy = pytest.importorskip("sympy")
    return sympy.jacobi_symbol(a % n, n)


# Every argument that takes an int reads one of any size, exactly.
@pytest.mark.parametrize("call, expected", [
    (lambda: q.nt_isprime(HUGE + 1), lambda: False),  # 10^1000 + 1 divides it
    (lambda: q.nt_isprime(2**19937 - 1 + 2**19937), lambda: False),  # divisible by 3
    (lambda: q.nt_jacobi(HUGE + 3, 10**5001 + 7), lambda: _jacobi(HUGE + 3, 10**5001 + 7)),
    (lambda: q.nt_factorint(3 * 2**15000), lambda: (1, [("2", 15000), ("3", 1)])),
    (lambda: q.nt_nextprime(-HUGE, False), lambda: "2"),
    (lambda: q.nt_totient(2**15000)[-12:], lambda: f"{2**14999 % 10**12:012d}"),
    (lambda: q.DirichletChi(15).eval(HUGE + 7), lambda: _jacobi(HUGE + 7, 15)),
    (lambda: q.Fps.constant(HUGE).coeff(0), lambda: HUGE),
    (lambda: q.Fps.constant((HUGE, 3)).coeff(0), lambda: fractions.Fraction(HUGE, 3)),
    (lambda: q.Fps.constant(fractions.Fraction(1, HUGE)).coeff(0), lambda: fractions.Fraction(1, HUGE)),
    (lambda: q.Fps.from_poly([1, -HUGE]).coeffs(3), lambda: [1, -HUGE, 0]),
    (lambda: q.guess_relation([HUGE, 2 * HUGE], 64), lambda: [-2, 1]),
    # Results past the text limit come back whole, with their signs.
    (lambda: q.evaluate(q.ExprPool().integer(-HUGE) / 3, {}, mode="exact").value, lambda: fractions.Fraction(-HUGE, 3)),
    (lambda: q.UniPoly.from_coefficients([-HUGE, 1, -HUGE - 1], q.ExprPool().symbol("x")).coefficients(),
     lambda: [-HUGE, 1, -HUGE - 1]),
    (lambda: q.ModularRecurrence([[-1], [1]], [fractions.Fraction(-HUGE, 7)]).initial(),
     lambda: [fractions.Fraction(-HUGE, 7)]),
    (lambda: q.ModularRecurrence([[-1], [1]], [-HUGE]).initial(), lambda: [-HUGE]),
    (lambda: [q.evaluate(q.ExprPool().integer(v), {}, mode="exact").value for v in _WORD_EDGES],
     lambda: _WORD_EDGES),
], ids=["isprime", "isprime-3", "jacobi", "factorint", "nextprime", "totient", "chi", "fps-int", "fps-pair",
        "fps-fraction", "fps-poly", "guess-relation", "evaluate-exact", "unipoly", "recurrence-fraction",
        "recurrence-int", "word-edges"])
def test_huge_int_arguments_convert_exactly(call, expected):
    assert call() == expected()


def test_huge_int_refusals_are_the_engines_own(pool):
    # Past the proof's size the engine refuses with its code, not the interpreter's text limit.
    with pytest.raises(q.NumberTheoryError) as info:
        q.nt_nextprime(HUGE)
    assert info.value.code == "E-NT-006"
    assert pool.integer(HUGE) == pool.integer(HUGE)
