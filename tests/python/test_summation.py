"""Gosper sums, products and order-one/two recurrences, checked against brute force and SymPy."""
import math
import random
from fractions import Fraction

import pytest
import sympy
from sympy.concrete.gosper import gosper_sum

import quorvane as q

SK, SN = sympy.Symbol("k"), sympy.Symbol("n")


def to_sympy(e):
    return sympy.sympify(str(e).replace("^", "**"),
                         locals={"k": SK, "n": SN, "gamma": sympy.gamma, "pochhammer": sympy.rf})


def exact_at(e, var, value):
    """The exact rational value of a SymPy expression at var = value (gamma values included)."""
    v = e.subs(var, value)
    if not v.is_Rational:
        v = sympy.simplify(v)
    assert v.is_Rational, (e, value, v)
    return Fraction(int(v.p), int(v.q))


def code_of(call):
    with pytest.raises(q.QuorvaneError) as info:
        call()
    return info.value.code


# (name, term builder, the same term in Python, first index of the sum)
SUMMABLE = [(f"k^{p}", (lambda p: lambda k, P: k ** p)(p), (lambda p: lambda k: Fraction(k) ** p)(p), 0)
            for p in range(1, 11)] + [
    ("k*2^k", lambda k, P: k * P.integer(2) ** k, lambda k: Fraction(k * 2 ** k), 0),
    ("1/(k(k+1))", lambda k, P: (k * (k + 1)) ** -1, lambda k: Fraction(1, k * (k + 1)), 1),
    ("1/(k(k+40))", lambda k, P: (k * (k + 40)) ** -1, lambda k: Fraction(1, k * (k + 40)), 1),
    ("k*k!", lambda k, P: k * P.func("gamma", [k + 1]), lambda k: Fraction(k * math.factorial(k)), 0),
    ("3^(2k-1)", lambda k, P: P.integer(3) ** (2 * k - 1), lambda k: Fraction(3) ** (2 * k - 1), 0),
    ("(k+1/2)", lambda k, P: k + P.rational(1, 2), lambda k: Fraction(2 * k + 1, 2), 0),
    ("Γ(k+1/2)/Γ(k+1)", lambda k, P: P.func("gamma", [k + P.rational(1, 2)]) * P.func("gamma", [k + 1]) ** -1,
     None, 0),
    ("(-1)^k*k", lambda k, P: P.integer(-1) ** k * k, lambda k: Fraction((-1) ** k * k), 0),
    ("k/2^k", lambda k, P: k * P.rational(1, 2) ** k, lambda k: Fraction(k, 2 ** k), 0),
    ("1/(4k^2-1)", lambda k, P: (4 * k ** 2 - 1) ** -1, lambda k: Fraction(1, 4 * k * k - 1), 0),
    ("1/k - 1/(k+1)", lambda k, P: k ** -1 - (k + 1) ** -1, lambda k: Fraction(1, k) - Fraction(1, k + 1), 1),
    # factorial, binomial and pochhammer are read as their Γ quotients
    ("k*factorial(k)", lambda k, P: k * P.func("factorial", [k]), lambda k: Fraction(k * math.factorial(k)), 0),
    ("binomial(2k,k)/4^k", lambda k, P: P.func("binomial", [2 * k, k]) * P.integer(4) ** -k,
     lambda k: Fraction(math.comb(2 * k, k), 4 ** k), 0),
    ("binomial(k,3)", lambda k, P: P.func("binomial", [k, P.integer(3)]), lambda k: Fraction(math.comb(k, 3)), 3),
    ("(1/2)_k/k!", lambda k, P: P.func("pochhammer", [P.rational(1, 2), k]) * P.func("factorial", [k]) ** -1,
     lambda k: Fraction(math.comb(2 * k, k), 4 ** k), 0),
]


@pytest.mark.parametrize("name,build,term,start", SUMMABLE, ids=[c[0] for c in SUMMABLE])
def test_gosper_sums_match_brute_force(pool, name, build, term, start):
    """T(k+1) − T(k) = t(k), so Σ_{k=start}^{n} t(k) = T(n+1) − T(start) for 30 values of n."""
    k = pool.symbol("k")
    r = q.sum_indefinite(build(k, pool), k)
    assert [s["rule"] for s in r.steps] == ["gosper_indefinite"]
    T = to_sympy(r.value)
    if term is None:  # an irrational term: T(k+1) − T(k) = t(k) symbolically at 30 points
        t = to_sympy(build(pool.symbol("k"), pool))
        for n in range(start, start + 30):
            assert sympy.simplify(T.subs(SK, n + 1) - T.subs(SK, n) - t.subs(SK, n)) == 0, (name, n)
        return
    base = exact_at(T, SK, start)
    total = Fraction(0)
    for n in range(start, start + 30):
        total += term(n)
        assert exact_at(T, SK, n + 1) - base == total, (name, n)


@pytest.mark.parametrize("build", [
    lambda k, P: k ** -1,
    lambda k, P: P.func("gamma", [k + 1]),
    lambda k, P: (k ** 2 + 1) ** -1,
    lambda k, P: P.integer(2) ** k * k ** -1,
])
def test_not_gosper_summable(pool, build):
    k = pool.symbol("k")
    assert code_of(lambda: q.sum_indefinite(build(k, pool), k)) == "E-SUM-002"


@pytest.mark.parametrize("build,message", [
    (lambda k, x, P: x ** k, "geometric base must be a rational constant"),
    (lambda k, x, P: P.integer(4) ** (k * P.rational(1, 2)), "geometric exponent slope must be an integer"),
    (lambda k, x, P: P.integer(2) ** (k ** 2), "geometric exponent must be affine in k"),
    (lambda k, x, P: P.func("gamma", [-k]), "gamma linear argument with negative slope not supported"),
    (lambda k, x, P: P.func("gamma", [k ** 2]), "gamma argument must be linear in k"),
    (lambda k, x, P: P.func("binomial", [P.integer(7), k]), "gamma linear argument with negative slope not supported"),
    (lambda k, x, P: P.func("lucas", [k]), "unsupported hypergeometric factor `lucas`"),
    (lambda k, x, P: k + x, "expected polynomial in k: "),
    (lambda k, x, P: P.integer(2) ** P.rational(1, 2) * k, "non-integer exponent"),
    (lambda k, x, P: k ** (2 ** 40), "exponent too large"),
])
def test_refusals_name_the_shape(pool, x, build, message):
    k = pool.symbol("k")
    with pytest.raises(q.QuorvaneError) as info:
        q.sum_indefinite(build(k, x, pool), k)
    assert info.value.code == "E-SUM-001" and message in str(info.value)


def test_huge_shifts_and_gamma_slopes_are_refused_before_work(pool):
    """A dispersion of 10^6 or a gamma slope of 2^40 is a coded refusal, never a long run."""
    k = pool.symbol("k")
    near_2_31 = pool.func("gamma", [k]) * pool.func("gamma", [k + 2 ** 31]) ** -1  # degree candidate 2^31 - 1
    for term in [(k * (k + 10 ** 6)) ** -1, pool.func("gamma", [2 ** 40 * k]), near_2_31]:
        with pytest.raises(q.QuorvaneError) as info:
            q.sum_indefinite(term, k)
        assert info.value.code == "E-SUM-001"


def test_budget_stop_is_the_budget_error(pool):
    k = pool.symbol("k")
    term = k ** 60
    q.push_budget(max_steps=50)
    try:
        with pytest.raises(q.QuorvaneError) as info:
            q.sum_indefinite(term, k)
    finally:
        q.pop_budget()
    assert info.value.code == "E-BUDGET-002"
    assert q.sum_indefinite(term, k).value is not None  # unbudgeted, the same call succeeds


# ∏_{k=lo}^{n} t(k) with a symbolic upper bound, against brute-force products.
PRODUCTS = [
    ("k", lambda k, P: k, lambda k: Fraction(k), 1),
    ("1-1/k^2", lambda k, P: 1 - k ** -2, lambda k: 1 - Fraction(1, k * k), 2),
    ("(k+3)/(k+5)", lambda k, P: (k + 3) * (k + 5) ** -1, lambda k: Fraction(k + 3, k + 5), 0),
    ("(2k+1)/(2k+3)", lambda k, P: (2 * k + 1) * (2 * k + 3) ** -1, lambda k: Fraction(2 * k + 1, 2 * k + 3), 0),
    ("2k^2/(k+1/2)", lambda k, P: 2 * k ** 2 * (k + P.rational(1, 2)) ** -1,
     lambda k: Fraction(2 * k * k) / (k + Fraction(1, 2)), 1),
    ("-3", lambda k, P: P.integer(-3), lambda k: Fraction(-3), 1),
]


@pytest.mark.parametrize("name,build,term,lo", PRODUCTS, ids=[c[0] for c in PRODUCTS])
def test_definite_products_match_brute_force(pool, name, build, term, lo):
    k, n = pool.symbol("k"), pool.symbol("n")
    r = q.product_definite(build(k, pool), k, pool.integer(lo), n)
    assert [s["rule"] for s in r.steps] == ["product_definite"]
    P = to_sympy(r.value)
    acc = Fraction(1)
    for hi in range(lo, lo + 30):
        acc *= term(hi)
        assert exact_at(P, SN, hi) == acc, (name, hi)


@pytest.mark.parametrize("name,build,term,lo", PRODUCTS, ids=[c[0] for c in PRODUCTS])
def test_indefinite_products_have_the_term_as_shift_quotient(pool, name, build, term, lo):
    k = pool.symbol("k")
    r = q.product_indefinite(build(k, pool), k)
    assert [s["rule"] for s in r.steps] == ["product_indefinite"]
    P = to_sympy(r.value)
    for v in range(lo + 3, lo + 33):
        ratio = sympy.simplify(P.subs(SK, v + 1) / P.subs(SK, v))
        assert ratio == sympy.Rational(term(v).numerator, term(v).denominator), (name, v)


def brute_product(term, lo, hi):
    acc = Fraction(1)
    for v in range(lo, hi + 1):
        acc *= term(v)
    return acc


@pytest.mark.parametrize("build,term,lo,hi", [
    (lambda k, P: k, Fraction, -3, -1),  # −6, never Γ(0)/Γ(−3)
    (lambda k, P: k + 7, lambda v: Fraction(v + 7), -6, 4),
    (lambda k, P: k, Fraction, -10000, -5000),  # long range below the root: reflected gamma quotient
    (lambda k, P: (k - 3) * (k + 2) ** -1, lambda v: Fraction(v - 3, v + 2), -1, 2),
    (lambda k, P: k ** 2 + 1, lambda v: Fraction(v * v + 1), -4, 6),  # short integer ranges multiply out
    (lambda k, P: k, Fraction, -2, 3),  # a zero inside the range
    (lambda k, P: k, Fraction, -6000, 100),  # a zero inside a long range
    (lambda k, P: k ** -1, lambda v: Fraction(1, v), 2 ** 63 - 3, 2 ** 63 - 1),  # a range ending at the largest 64-bit integer
])
def test_definite_products_with_integer_bounds(pool, build, term, lo, hi):
    k = pool.symbol("k")
    r = q.product_definite(build(k, pool), k, pool.integer(lo), pool.integer(hi))
    assert exact_at(to_sympy(r.value), SK, 0) == brute_product(term, lo, hi)


def test_degenerate_products(pool):
    k, n = pool.symbol("k"), pool.symbol("n")
    r = q.product_definite(pool.integer(0), k, pool.integer(3), pool.integer(2))
    assert str(r.value) == "1" and r.steps[0]["rule"] == "product_definite_empty"
    r = q.product_definite(pool.integer(0), k, pool.integer(1), n)
    assert str(r.value) == "0" and r.steps[0]["rule"] == "product_definite_zero"
    # An unsupported term is refused whatever the range.
    assert code_of(lambda: q.product_definite(q.sin(k), k, pool.integer(3), pool.integer(2))) == "E-PROD-001"


@pytest.mark.parametrize("build,lo,hi,code", [
    (lambda k, x, P: k ** -1, -2, 2, "E-PROD-004"),  # a pole inside the range
    (lambda k, x, P: (k + 9000) ** -1, -10000, 0, "E-PROD-004"),
    (lambda k, x, P: k ** 2 + 1, 1, 10 ** 6, "E-PROD-003"),
    (lambda k, x, P: k ** x, 1, 5, "E-PROD-001"),
])
def test_product_refusals(pool, x, build, lo, hi, code):
    k = pool.symbol("k")
    assert code_of(lambda: q.product_definite(build(k, x, pool), k, pool.integer(lo), pool.integer(hi))) == code


def test_symbolic_upper_bound_never_passes_a_gamma_pole(pool):
    """∏_{k=-3}^{n} k is 0 for n ≥ 0 and nonzero below: no single gamma quotient (Γ(n+1)/Γ(-3)) is it."""
    k, n = pool.symbol("k"), pool.symbol("n")
    for term, lo in [(k, -3), (k + 2, -5), ((k - 4) ** -1, 1)]:
        assert code_of(lambda: q.product_definite(term, k, pool.integer(lo), n)) == "E-PROD-004"
    assert "gamma" in str(q.product_definite(k, k, pool.integer(1), n).value)


def test_products_with_symbolic_offsets(pool):
    """∏ (k+a)/(k+b) and ∏ x·(2k+a)²: gamma quotients in the offsets, checked at a = 2/3, b = 5/2, x = 3."""
    k, n, a, b, x = (pool.symbol(s) for s in "knabx")
    values = {sympy.Symbol("a"): sympy.Rational(2, 3), sympy.Symbol("b"): sympy.Rational(5, 2),
              sympy.Symbol("x"): 3}
    for build, term in [
        (lambda: (k + a) * (k + b) ** -1, lambda v: (v + Fraction(2, 3)) / (v + Fraction(5, 2))),
        (lambda: x * (2 * k + a) ** 2, lambda v: 3 * (2 * v + Fraction(2, 3)) ** 2),
    ]:
        P = to_sympy(q.product_definite(build(), k, pool.integer(1), n).value).subs(values)
        acc = Fraction(1)
        for m in range(1, 12):
            acc *= term(m)
            assert exact_at(P, SN, m) == acc
        I = to_sympy(q.product_indefinite(build(), k).value).subs(values)
        ratio = sympy.simplify(I.subs(SK, 5) / I.subs(SK, 4))
        assert ratio == sympy.Rational(term(4).numerator, term(4).denominator)
    assert code_of(lambda: q.product_definite(x * k, k, pool.integer(-3), n)) == "E-PROD-004"
    assert code_of(lambda: q.product_definite(k ** 2 + a, k, pool.integer(1), n)) == "E-PROD-001"


def test_meaningless_indices_and_bounds_are_refused(pool, x):
    k = pool.symbol("k")
    one, five = pool.integer(1), pool.integer(5)
    assert code_of(lambda: q.sum_indefinite(x, 2 * x)) == "E-SUM-001"
    assert code_of(lambda: q.product_indefinite(x, 2 * x)) == "E-PROD-001"
    assert code_of(lambda: q.product_definite(k, 2 * k, one, five)) == "E-PROD-001"
    assert code_of(lambda: q.product_definite(k, k, one, pool.pos_infinity())) == "E-PROD-004"
    assert code_of(lambda: q.product_definite(k, k, pool.rational(1, 2), five)) == "E-PROD-004"
    r = q.product_definite(k, k, pool.rational(1, 2), pool.rational(9, 2))  # 1/2 · 3/2 · … · 9/2
    assert exact_at(to_sympy(r.value), SK, 0) == Fraction(945, 32)


def test_indefinite_product_of_zero_is_refused(pool):
    k = pool.symbol("k")
    assert code_of(lambda: q.product_indefinite(pool.integer(0), k)) == "E-PROD-001"


def fib(n, a=0, b=1):
    for _ in range(n):
        a, b = b, a + b
    return a


@pytest.mark.parametrize("coeffs,initials,sequence", [
    ([(-1, 1), (-1, 1), (1, 1)], [0, 1], lambda n: fib(n)),  # Fibonacci
    ([(-1, 1), (-1, 1), (1, 1)], [2, 1], lambda n: fib(n, 2, 1)),  # Lucas
    ([(-2, 1), (1, 1)], [3], lambda n: 3 * 2 ** n),
    ([(1, 1), (2, 1)], [1], lambda n: Fraction(-1, 2) ** n),
    ([(4, 1), (0, 1), (-1, 1)], [1, 0], lambda n: 2 ** n if n % 2 == 0 else 0),
    ([(1, 1), (-2, 1), (1, 1)], [5, 7], lambda n: 5 + 2 * n),  # repeated root 1
    ([(9, 1), (-6, 1), (1, 1)], [1, 6], lambda n: (1 + n) * 3 ** n),  # repeated root 3
    ([(-1, 1), (-3, 2), (1, 2)], [1, 1], None),  # roots (3 ± sqrt(17))/2
])
def test_linear_recurrences_match_iteration(pool, coeffs, initials, sequence):
    n = pool.symbol("n")
    u = to_sympy(q.solve_linear_recurrence_homogeneous(n, coeffs, [pool.integer(v) for v in initials]))
    c = [Fraction(a, b) for a, b in coeffs]
    seq = [Fraction(v) for v in initials]
    while len(seq) < 30:
        j = len(seq) - (len(c) - 1)
        seq.append(-sum(c[i] * seq[j + i] for i in range(len(c) - 1)) / c[-1])
    for m in range(30):
        if sequence is not None:
            assert seq[m] == sequence(m)
        got = sympy.N(u.subs(SN, m), 80)
        assert abs(got - sympy.Rational(seq[m].numerator, seq[m].denominator)) < sympy.Float(10) ** -40, (m, got)


def test_random_recurrences_match_iteration(pool):
    """Random order-two recurrences with real roots (distinct or repeated) against iteration."""
    rng = random.Random(5)
    n = pool.symbol("n")
    checked = 0
    while checked < 12:
        c2 = rng.choice([1, 2, -3])
        c1, c0 = rng.randint(-6, 6), rng.randint(-6, 6)
        if c0 == 0 or c1 * c1 - 4 * c0 * c2 < 0:
            continue
        u0, u1 = rng.randint(-3, 3), rng.randint(-3, 3)
        u = to_sympy(q.solve_linear_recurrence_homogeneous(n, [(c0, 1), (c1, 1), (c2, 1)],
                                                           [pool.integer(u0), pool.integer(u1)]))
        seq = [Fraction(u0), Fraction(u1)]
        while len(seq) < 12:
            seq.append(-(c0 * seq[-2] + c1 * seq[-1]) / Fraction(c2))
        for m, want in enumerate(seq):
            got = sympy.N(u.subs(SN, m), 60)
            assert abs(got - sympy.Rational(want.numerator, want.denominator)) < sympy.Float(10) ** -30, (m, c0, c1, c2)
        checked += 1


@pytest.mark.parametrize("coeffs,count,code,text", [
    ([(1, 1), (0, 1), (1, 1)], 2, "E-REC-003", "recurrence not supported: the characteristic roots are complex "
                                               "(discriminant -4)"),
    ([(0, 1), (0, 1), (1, 1)], 2, "E-REC-003", "recurrence not supported: both characteristic roots are 0"),
    ([(1, 1), (2, 1), (0, 1)], 2, "E-REC-003", "recurrence not supported: the coefficient of u(n+2) is zero, so the "
                                               "recurrence is not of order 2"),
    ([(1, 1), (0, 1)], 1, "E-REC-003", "recurrence not supported: the coefficient of u(n+1) is zero, so the "
                                       "recurrence is not of order 1"),
    ([], 0, "E-REC-001", "recurrence order 0 is not supported (max 2)"),
    ([(1, 1)] * 5, 4, "E-REC-001", "recurrence order 4 is not supported (max 2)"),
    ([(1, 1), (2, 1), (0, 1)], 3, "E-REC-002", "expected 2 initial value(s), got 3"),
    ([(1, 1), (-2, 1)], 2, "E-REC-002", "expected 1 initial value(s), got 2"),
])
def test_recurrence_refusals(pool, coeffs, count, code, text):
    n = pool.symbol("n")
    with pytest.raises(q.LinearRecurrenceError) as info:
        q.solve_linear_recurrence_homogeneous(n, coeffs, [pool.integer(1)] * count)
    assert info.value.code == code and text in str(info.value)


def test_recurrence_argument_errors(pool):
    n = pool.symbol("n")
    with pytest.raises(TypeError):
        q.solve_linear_recurrence_homogeneous(n, "12", [])
    with pytest.raises(TypeError):
        q.solve_linear_recurrence_homogeneous(n, [(1, 0), (1, 1)], [pool.integer(1)])
    with pytest.raises(TypeError, match="k"):
        q.sum_indefinite(n, 1)


def random_term(rng, pool, k):
    """A random hypergeometric term and its SymPy twin, defined for k ≥ 1."""
    coeffs = [rng.randint(-3, 3) for _ in range(rng.randint(1, 3))]
    ours, theirs = pool.integer(0), sympy.Integer(0)
    for i, c in enumerate(coeffs):
        ours, theirs = ours + c * k ** i, theirs + c * SK ** i
    if rng.random() < 0.5:
        base = rng.choice([2, 3, -2])
        ours, theirs = ours * pool.integer(base) ** k, theirs * sympy.Integer(base) ** SK
    if rng.random() < 0.3:
        ours, theirs = ours * pool.func("gamma", [k + 1]), theirs * sympy.gamma(SK + 1)
    if rng.random() < 0.4:
        a, b = rng.randint(0, 3), rng.randint(0, 5)
        ours = ours * ((k + a) * (k + b)) ** -1
        theirs = theirs / ((SK + a) * (SK + b))
    return ours, theirs


def test_differential_against_sympy_gosper(pool):
    """Both decide summability alike, and our sums agree with SymPy's and with brute force."""
    rng = random.Random(20261214)
    k = pool.symbol("k")
    agreed = 0
    for _ in range(40):
        ours, theirs = random_term(rng, pool, k)
        if theirs == 0:
            continue
        reference = gosper_sum(theirs, (SK, 1, SN))
        try:
            T = to_sympy(q.sum_indefinite(ours, k).value)
        except q.QuorvaneError as e:
            assert e.code == "E-SUM-002" and reference is None, str(ours)
            continue
        assert reference is not None, str(ours)
        # The antidifference may have poles where the term has none; telescope from a regular point.
        s0 = next(s for s in range(1, 12) if sympy.simplify(T.subs(SK, s)).is_finite)
        base = exact_at(T, SK, s0)
        brute = Fraction(0)
        for m in range(s0, s0 + 9):
            brute += exact_at(theirs, SK, m)
            if m in (s0, s0 + 3, s0 + 8):
                assert exact_at(T, SK, m + 1) - base == brute, str(ours)
        whole = sum(exact_at(theirs, SK, j) for j in range(1, 10))
        value = sympy.simplify(reference.subs(SN, 9))
        if value.is_finite:
            assert value == sympy.Rational(whole.numerator, whole.denominator), str(ours)
        agreed += 1
    assert agreed >= 10


def test_differential_against_sympy_product(pool):
    rng = random.Random(11)
    k, n = pool.symbol("k"), pool.symbol("n")
    for _ in range(15):
        shifts = [rng.randint(0, 4) for _ in range(rng.randint(1, 3))]
        dens = [rng.randint(1, 4) for _ in range(rng.randint(0, 2))]
        c = rng.choice([1, 2, -1, 3])
        ours, theirs = pool.integer(c), sympy.Integer(c)
        for s in shifts:
            ours, theirs = ours * (2 * k + s), theirs * (2 * SK + s)
        for s in dens:
            ours, theirs = ours * (k + s) ** -1, theirs / (SK + s)
        P = to_sympy(q.product_definite(ours, k, pool.integer(1), n).value)
        reference = sympy.product(theirs, (SK, 1, SN))
        for m in (1, 3, 8):
            assert exact_at(P, SN, m) == exact_at(reference, SN, m), str(ours)
