"""Creative telescoping: recurrences of definite hypergeometric sums, checked
against brute-force sums in exact Python integers, and the three-valued
boundary verdict."""
import math
import random
import re
from fractions import Fraction

import pytest
import sympy

import quorvane as q


SN = sympy.Symbol("n")


def comb(a, b):
    """Binomial coefficient with the conventions of Gamma quotients at integers."""
    if b < 0 or a < 0 or b > a:
        return 0
    return math.comb(a, b)


def gamma(x):
    x = Fraction(x)
    assert x.denominator == 1 and x > 0
    return math.factorial(int(x) - 1)


def value(expr, **env):
    """An exact value of a printed expression at integer points."""
    text = str(expr).replace("^", "**")
    scope = {name: Fraction(v) for name, v in env.items()}
    scope["gamma"] = gamma
    return eval(text, {"__builtins__": {}}, scope)  # noqa: S307 - our own printed output


@pytest.fixture
def nk():
    pool = q.ExprPool()
    return pool, pool.symbol("n"), pool.symbol("k")


def B(pool, a, b):
    return pool.func("binomial", [a, b])


# name, term builder, exact summand, range (lo, hi) as functions of n, known minimal order
CLASSIC = [
    ("binomial row", lambda p, n, k: B(p, n, k), lambda n, k: comb(n, k), None, 1),
    ("sum of squares", lambda p, n, k: B(p, n, k) ** 2, lambda n, k: comb(n, k) ** 2, None, 1),
    ("Vandermonde", lambda p, n, k: B(p, n, k) * B(p, 2 * n, n - k), lambda n, k: comb(n, k) * comb(2 * n, n - k),
     None, 1),
    ("Franel", lambda p, n, k: B(p, n, k) ** 3, lambda n, k: comb(n, k) ** 3, None, 2),
    ("Apery", lambda p, n, k: B(p, n, k) ** 2 * B(p, n + k, k) ** 2,
     lambda n, k: comb(n, k) ** 2 * comb(n + k, k) ** 2, None, 2),
    ("alternating cubes", lambda p, n, k: p.integer(-1) ** k * B(p, n, k) ** 3,
     lambda n, k: (-1) ** k * comb(n, k) ** 3, None, 2),
    ("Dixon", lambda p, n, k: p.integer(-1) ** k * B(p, 2 * n, k) ** 3,
     lambda n, k: (-1) ** k * comb(2 * n, k) ** 3, (0, 2), 1),
    ("central Delannoy", lambda p, n, k: B(p, n, k) * B(p, n + k, k), lambda n, k: comb(n, k) * comb(n + k, k),
     None, 2),
    ("fourth powers", lambda p, n, k: B(p, n, k) ** 4, lambda n, k: comb(n, k) ** 4, None, 2),
    ("weighted row", lambda p, n, k: p.integer(2) ** k * B(p, n, k), lambda n, k: 2 ** k * comb(n, k), None, 1),
]


def brute_sum(f, n, hi_slope):
    return sum(f(n, k) for k in range(0, hi_slope * n + 1))


def check_recurrence(cert, f, hi_slope, n_max=30, rhs=None):
    coeffs = cert.coeffs
    sums = [brute_sum(f, m, hi_slope) for m in range(n_max + len(coeffs))]
    for m in range(n_max + 1):
        lhs = sum(value(a, n=m) * sums[m + i] for i, a in enumerate(coeffs))
        assert lhs == (0 if rhs is None else value(rhs, n=m)), m


@pytest.mark.parametrize("name,build,f,rng,order", CLASSIC, ids=[c[0] for c in CLASSIC])
def test_classic_sums_satisfy_their_recurrences(nk, name, build, f, rng, order):
    pool, n, k = nk
    limits = None if rng is None else (rng[0], rng[1] * n)
    cert = q.zeilberger(build(pool, n, k), n, k, limits=limits)
    assert cert.order == order and cert.order_is_minimal
    assert len(cert.coeffs) == order + 1
    assert cert.boundary == "vanishes" and cert.implies_sum_recurrence and cert.boundary_rhs is None
    assert cert.holds_from == 0
    check_recurrence(cert, f, 1 if rng is None else rng[1])


def test_apery_recurrence_is_the_known_one(nk):
    pool, n, k = nk
    cert = q.zeilberger(B(pool, n, k) ** 2 * B(pool, n + k, k) ** 2, n, k)
    got = [[value(a, n=m) for m in range(6)] for a in cert.coeffs]
    want = [[(m + 1) ** 3 for m in range(6)], [-(34 * m ** 3 + 153 * m ** 2 + 231 * m + 117) for m in range(6)],
            [(m + 2) ** 3 for m in range(6)]]
    assert got == want


def test_certificate_record_of_the_binomial_row(nk):
    pool, n, k = nk
    cert = q.zeilberger(B(pool, n, k), n, k)
    assert [value(a, n=0) for a in cert.coeffs] == [-2, 1]
    assert cert.limits == (pool.integer(0), n)
    for m, j in [(5, 2), (7, 3), (4, 0)]:
        assert value(cert.certificate, n=m, k=j) == Fraction(j, j - m - 1)
    assert "zeilberger_certificate" in cert.derivation
    assert repr(cert).startswith("ZeilbergerCertificate(order=1 [minimal], boundary=vanishes, coeffs=[")
    assert len(cert.side_conditions) == 1 and cert.side_conditions[0].startswith("the boundary difference for k = 0..n")
    # G = R*F = -C(n, k-1) telescopes the summand: G(n, k+1) - G(n, k) = sum_i a_i F(n+i, k).
    G = lambda m, j: -comb(m, j - 1)
    for m in range(1, 6):
        for j in range(0, m + 1):
            assert value(cert.certificate, n=m, k=j) * comb(m, j) == G(m, j)
            assert G(m, j + 1) - G(m, j) == -2 * comb(m, j) + comb(m + 1, j)


def test_nonzero_boundary_gives_the_inhomogeneous_recurrence(nk):
    pool, n, k = nk
    f = lambda m, j: Fraction(comb(m, j), j + 1)
    cert = q.zeilberger(B(pool, n, k) / (k + 1), n, k)
    assert cert.boundary == "nonzero" and cert.implies_sum_recurrence
    assert cert.boundary_reason == "the boundary difference is not identically zero: b(1) != 0 in exact arithmetic"
    assert "HOMOGENEOUS recurrence is FALSE" in cert.side_conditions[0]
    check_recurrence(cert, f, 1, rhs=cert.boundary_rhs)


# b(n) has a value on the whole range its recurrence is stated for: from n = 0
# (Γ(2n)/Γ(n)^2 has none at 0, Γ(2n + 1)/Γ(n + 1)^2 has), or from the start the
# side condition names when b(n) is 0/0 at small n.
@pytest.mark.parametrize("build, f, hi, start", [
    (lambda p, n, k: B(p, 2 * n, k), lambda m, j: comb(2 * m, j), (1, 0), 0),
    (lambda p, n, k: B(p, 2 * n, k), lambda m, j: comb(2 * m, j), (1, -1), 0),
    (lambda p, n, k: B(p, n + k, k), lambda m, j: comb(m + j, j), (1, -1), 0),
    (lambda p, n, k: B(p, 2 * n, k) / (k + 1), lambda m, j: Fraction(comb(2 * m, j), j + 1), (1, 0), 0),
    (lambda p, n, k: B(p, n, k), lambda m, j: comb(m, j), (2, -3), 3),
    (lambda p, n, k: B(p, n - 1, k), lambda m, j: comb(m - 1, j), (2, -3), 2),
], ids=["binomial(2n,k) 0..n", "binomial(2n,k) 0..n-1", "binomial(n+k,k) 0..n-1", "binomial(2n,k)/(k+1) 0..n",
        "binomial(n,k) 0..2n-3", "binomial(n-1,k) 0..2n-3"])
def test_inhomogeneous_recurrence_holds_where_it_is_stated(nk, build, f, hi, start):
    pool, n, k = nk
    slope, const = hi
    cert = q.zeilberger(build(pool, n, k), n, k, limits=(0, slope * n + const))
    assert cert.boundary == "nonzero"
    stated = re.search(r"stated for n >= (\d+)$", cert.side_conditions[0])
    assert (int(stated.group(1)) if stated else 0) == start == cert.holds_from
    rhs = sympy.sympify(str(cert.boundary_rhs).replace("^", "**"), locals={"gamma": sympy.gamma, "n": SN})
    S = lambda m: sum(f(m, j) for j in range(0, slope * m + const + 1))
    for m in range(start, start + 12):
        lhs = sum(value(a, n=m) * S(m + i) for i, a in enumerate(cert.coeffs))
        assert lhs == Fraction(str(rhs.subs(SN, m))), m


# The certificate of binomial(2n, 2k) has a pole at n = 0 (a factor 1/n), where
# the telescoping identity says nothing: S = 1, 2, 8, 32, ... has S(1) = 4·S(0)
# false. The recurrence is stated from n = 1, and holds there by brute force.
@pytest.mark.parametrize("build, f, limits", [
    (lambda p, n, k: B(p, 2 * n, 2 * k), lambda m, j: comb(2 * m, 2 * j), True),
    (lambda p, n, k: B(p, 2 * n, 2 * k), lambda m, j: comb(2 * m, 2 * j), False),
    (lambda p, n, k: B(p, 2 * n, 2 * k + 1), lambda m, j: comb(2 * m, 2 * j + 1), True),
    (lambda p, n, k: B(p, 2 * n, 2 * k + 1), lambda m, j: comb(2 * m, 2 * j + 1), False),
], ids=["binomial(2n,2k) 0..n", "binomial(2n,2k) default", "binomial(2n,2k+1) 0..n", "binomial(2n,2k+1) default"])
def test_recurrence_is_stated_past_the_certificate_pole(nk, build, f, limits):
    pool, n, k = nk
    cert = q.zeilberger(build(pool, n, k), n, k, limits=(0, n)) if limits else q.zeilberger(build(pool, n, k), n, k)
    assert cert.boundary == "vanishes" and cert.implies_sum_recurrence
    assert cert.holds_from == 1
    assert cert.side_conditions[0].endswith("stated for n >= 1")
    assert cert.boundary_reason.endswith("the recurrence holds for n >= 1")
    S = lambda m: sum(f(m, j) for j in range(0, m + 1))
    residual = lambda m: sum(value(a, n=m) * S(m + i) for i, a in enumerate(cert.coeffs))
    assert residual(0) != 0
    assert all(residual(m) == 0 for m in range(1, 40))
    assert cert.boundary_at(0, n)["holds_from"] == 1


def test_start_of_random_recurrences_agrees_with_brute_force(nk):
    """binomial(a·n + b, c·k + d) over 0..n: the recurrence (with b(n) where the boundary does not vanish) holds
    from holds_from on, and a homogeneous one fails just below it."""
    pool, n, k = nk
    rng = random.Random(20261217)
    checked = 0
    for _ in range(12):
        a, b, c, d = rng.randint(1, 2), rng.randint(0, 2), rng.randint(1, 2), rng.randint(0, 1)
        f = lambda m, j: comb(a * m + b, c * j + d)
        try:
            cert = q.zeilberger(B(pool, a * n + b, c * k + d), n, k, limits=(0, n))
        except q.HolonomicError:
            continue
        if not cert.implies_sum_recurrence:
            continue
        rhs = 0 if cert.boundary_rhs is None else sympy.sympify(
            str(cert.boundary_rhs).replace("^", "**"), locals={"gamma": sympy.gamma, "n": SN})
        S = lambda m: sum(f(m, j) for j in range(0, m + 1))
        residual = lambda m: sum(value(x, n=m) * S(m + i) for i, x in enumerate(cert.coeffs))
        wanted = lambda m: Fraction(str(sympy.sympify(rhs).subs(SN, m)))
        start = cert.holds_from
        assert all(residual(m) == wanted(m) for m in range(start, start + 25)), (a, b, c, d, start)
        if start > 0 and cert.boundary == "vanishes":
            assert residual(start - 1) != 0, (a, b, c, d, start)
        checked += 1
    assert checked >= 5


def test_boundary_at_reruns_the_verdict_over_another_range(nk):
    pool, n, k = nk
    cert = q.zeilberger(B(pool, n, k), n, k)
    same = cert.boundary_at(0, n)
    assert same["boundary"] == "vanishes" and same["rhs"] is None
    assert same["side_conditions"] == cert.side_conditions
    shorter = cert.boundary_at(0, n - 1)
    assert shorter["boundary"] == "nonzero" and shorter["reason"] == "the boundary difference is not identically zero: b(1) != 0"
    # S(n) = 2^n - 1 over 0..n-1: S(n+1) - 2 S(n) = 1.
    for m in range(1, 12):
        assert value(shorter["rhs"], n=m) == (2 ** (m + 1) - 1) - 2 * (2 ** m - 1)
    assert cert.boundary == "vanishes"  # the stored verdict is unchanged
    bad = cert.boundary_at(0, n + k)
    assert bad["boundary"] == "unknown" and "depends on the summation index k" in bad["reason"]
    assert cert.boundary_at(0, n / 2)["reason"].endswith("is not an integer-affine function of n")


def test_correction_count_limit(nk):
    pool, n, k = nk
    cert = q.zeilberger(B(pool, n, k) ** 3, n, k)
    assert cert.order == 2
    r = cert.boundary_at(0, pool.integer(129) * n)
    assert r["boundary"] == "unknown"
    assert r["reason"] == ("the summation limits move with n fast enough to need 258 correction terms, past the "
                           "supported limit of 256")


def test_interior_pole_of_the_certificate_is_never_folded_into_a_verdict(nk):
    # The certificate of C(n,k)/(2k-n+1) has a pole at k = (n+1)/2, an integer
    # inside 0..n for every odd n: nothing follows about the sum.
    pool, n, k = nk
    cert = q.zeilberger(B(pool, n, k) / (2 * k - n + 1), n, k)
    assert cert.boundary == "unknown" and not cert.implies_sum_recurrence and cert.boundary_rhs is None
    assert "pole" in cert.boundary_reason
    assert "NOTHING follows" in cert.side_conditions[0]


ERRORS = [
    ("same index", lambda p, n, k: (B(p, n, k), n, n, {}), "E-HOLO-004",
     "the outer index n and the summation index k must be distinct symbols"),
    ("index not a symbol", lambda p, n, k: (B(p, n, k), n + 1, k, {}), "E-HOLO-004", "must be symbols"),
    ("zero degree", lambda p, n, k: (B(p, n, k), n, k, {"max_degree": 0}), "E-HOLO-004",
     "max_order and max_degree must both be at least 1"),
    ("huge bounds", lambda p, n, k: (B(p, n, k), n, k, {"max_order": 2 ** 63}), "E-HOLO-002", "past the supported limits"),
    ("unsupported head", lambda p, n, k: (p.func("sin", [k]), n, k, {}), "E-HOLO-001",
     "function `sin/1` is not part of the proper hypergeometric class"),
    ("free symbol", lambda p, n, k: (p.symbol("x") * B(p, n, k), n, k, {}), "E-HOLO-001", "unsupported node"),
    ("symbolic base", lambda p, n, k: (p.symbol("x") ** k, n, k, {}), "E-HOLO-001",
     "power with symbolic exponent needs a rational base, got x"),
    ("zero base", lambda p, n, k: (p.integer(0) ** k, n, k, {}), "E-HOLO-001", "0 raised to a symbolic power"),
    ("half exponent", lambda p, n, k: (p.integer(2) ** (k + p.rational(1, 2)), n, k, {}), "E-HOLO-001",
     "constant part of an exponential exponent must be an integer"),
    ("large literal exponent", lambda p, n, k: ((n + k) ** 40, n, k, {}), "E-HOLO-001",
     "exponent 40 is outside the supported range (|e| ≤ 32)"),
    ("min int exponent", lambda p, n, k: (((k + 1) / (k + 2)) ** p.integer(-2 ** 31), n, k, {}), "E-HOLO-001",
     "exponent -2147483648 is outside the supported range"),
    ("nested gamma exponents", lambda p, n, k: ((B(p, n, k) ** 30) ** 30, n, k, {}), "E-HOLO-002",
     "a gamma exponent of 900 is past the supported limit of 64"),
    ("exponential limit", lambda p, n, k: (p.integer(2) ** (k + 2000), n, k, {}), "E-HOLO-002",
     "exponential factor exponent exceeds the supported limit"),
    ("huge exponential", lambda p, n, k: (p.integer(2) ** p.integer(10 ** 10), n, k, {}), "E-HOLO-002",
     "exponential factor exponent exceeds the supported limit"),
    ("gamma shift", lambda p, n, k: (p.func("gamma", [k * 513]), n, k, {}), "E-HOLO-002",
     "gamma argument shift 513 exceeds the supported limit of 512"),
    ("nothing found", lambda p, n, k: (p.func("factorial", [k]) ** -1 * (k + n) ** -1 * p.func("gamma", [n * 2 + k]),
                                       n, k, {"max_order": 1, "max_degree": 1}),
     "E-HOLO-002", "no verified P-recursive relation of order <= 1 with certificate degree <= 1 in k was found for"),
]


@pytest.mark.parametrize("name,build,code,text", ERRORS, ids=[e[0] for e in ERRORS])
def test_refusals_are_coded(nk, name, build, code, text):
    pool, n, k = nk
    term, a, b, kw = build(pool, n, k)
    with pytest.raises(q.HolonomicError) as info:
        q.zeilberger(term, a, b, **kw)
    assert info.value.code == code
    assert text in str(info.value)
    assert str(info.value).startswith(f"[{code}] holonomic: ")
    assert "\nRemediation: " in str(info.value)


def test_argument_errors(nk):
    pool, n, k = nk
    t = B(pool, n, k)
    with pytest.raises(TypeError, match="argument 'limits'"):
        q.zeilberger(t, n, k, limits=[0, n])
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        q.zeilberger(t, n, k, limits=(0, n, 1))
    with pytest.raises(TypeError, match="limits\\[1\\] must be an quorvane Expr or an int, got str"):
        q.zeilberger(t, n, k, limits=(0, "n"))
    with pytest.raises(TypeError, match="argument 'minimal'"):
        q.zeilberger(t, n, k, minimal=1)
    with pytest.raises(OverflowError):
        q.zeilberger(t, n, k, max_order=-1)
    cert = q.zeilberger(t, n, k)
    with pytest.raises(TypeError, match="k_lo must be an quorvane Expr or an int, got int"):
        cert.boundary_at(2 ** 70, n)
    other = q.ExprPool().symbol("n")
    with pytest.raises(q.PoolError):
        q.zeilberger(t, other, k)
    with pytest.raises(q.PoolError):
        cert.boundary_at(0, other)
    with pytest.raises(TypeError):
        q.ZeilbergerCertificate()


def test_minimal_search_proves_lower_orders_absent(nk):
    pool, n, k = nk
    cert = q.zeilberger(B(pool, n, k) ** 2 * B(pool, n + k, k) ** 2, n, k, minimal=True)
    assert cert.order == 2 and cert.order_is_minimal


def test_a_budget_stop_is_the_budget_error(nk):
    pool, n, k = nk
    q.push_budget(max_steps=1)
    try:
        with pytest.raises(q.BudgetExceededError):
            q.zeilberger(B(pool, n, k) ** 2 * B(pool, n + k, k) ** 2, n, k)
    finally:
        q.pop_budget()


def test_deep_nesting_is_refused_without_a_crash(nk):
    pool, n, k = nk
    t = B(pool, n, k)
    for _ in range(70):
        t = t ** 1
    with pytest.raises(q.HolonomicError, match="expression nests deeper than the parser supports"):
        q.zeilberger(t, n, k)
    wide = pool.mul([B(pool, n, k)] * 30)
    with pytest.raises(q.HolonomicError, match="the product grows past the supported term size"):
        q.zeilberger(wide, n, k)


def test_random_terms_against_brute_force_sums():
    """Random products of binomials and geometric factors: every recurrence is
    checked against brute-force sums, whatever its boundary verdict says."""
    rng = random.Random(20261214)
    pool = q.ExprPool()
    n, k = pool.symbol("n"), pool.symbol("k")
    checked = 0
    for _ in range(12):
        e1, e2, e3 = rng.randint(1, 2), rng.randint(0, 1), rng.randint(0, 1)
        z = rng.choice([1, -1, 2, 3])
        term = B(pool, n, k) ** e1 * pool.integer(z) ** k
        if e2:
            term = term * B(pool, n + k, k)
        if e3:
            term = term * B(pool, 2 * n - k, n)
        f = (lambda e1, e2, e3, z: lambda m, j: comb(m, j) ** e1 * z ** j * (comb(m + j, j) if e2 else 1)
             * (comb(2 * m - j, m) if e3 else 1))(e1, e2, e3, z)
        cert = q.zeilberger(term, n, k)
        if cert.boundary == "unknown":
            continue
        check_recurrence(cert, f, 1, n_max=15, rhs=cert.boundary_rhs if cert.boundary == "nonzero" else None)
        checked += 1
    assert checked >= 8
