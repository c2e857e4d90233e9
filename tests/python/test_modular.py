"""Modular toolkit, sparse interpolation and the sparse GCD from Python."""
import math
import random

import flint
import pytest
import sympy

import quorvane as q


@pytest.fixture
def mp(pool, x, y):
    return lambda e, vs=None: q.MultiPoly.from_symbolic(e, vs or [x, y])


def code_of(fn, *args, **kw):
    with pytest.raises(q.QuorvaneError) as e:
        fn(*args, **kw)
    return e.value.code


def test_reduce_and_texts(mp, x, y):
    r = q.modular_reduce(mp(3 * x**2 * y + 1 + 14 * x), 7)
    assert str(r) == "1 + 3*x0^2*x1 (mod 7)" and repr(r) == "MultiPolyFp(1 + 3*x0^2*x1 (mod 7))"
    assert r.terms == {(): 1, (2, 1): 3} and r.modulus == 7 and r.total_degree == 3 and not r.is_zero
    zero = q.modular_reduce(mp(7 * x - 14), 7)
    assert str(zero) == "0 (mod 7)" and zero.is_zero
    assert q.modular_reduce(mp(-x + 0 * y), 7).terms == {(1,): 6}
    for bad in (0, 1, 4, 6, 9, 15, 1000001, 3215031751, 2**64 - 1):
        with pytest.raises(q.ModularError) as e:
            q.modular_reduce(mp(x), bad)
        assert e.value.code == "E-MOD-001" and f"invalid modulus {bad}:" in str(e.value)
    for good in (2, 3, 5, 7, 1000003, 2**61 - 1):
        assert q.modular_reduce(mp(x), good).modulus == good


def test_bounds_primes_and_reconstruction(mp, x, y):
    assert q.modular_mignotte_bound(mp(x**2 + 2 * x * y - 3)) == "24"
    assert q.modular_mignotte_bound(mp(0 * x)) == "1"
    # 2^D for D past 2^26 would be a number of gigabits: refused, not built.
    assert code_of(q.modular_mignotte_bound, mp(x ** (2**27) + y)) == "E-MOD-007"
    cases = [("0", [], 2), ("6", [], 5), ("0", [2, 3], 5), ("-6", [], 5), ("6", [5], 7)]
    for avoid, used, want in cases:
        assert q.modular_select_lucky_prime(avoid, used) == want
    assert code_of(q.modular_select_lucky_prime, "1", list(sympy.primerange(2, 10**6))) == "E-MOD-005"
    with pytest.raises(TypeError):
        q.modular_select_lucky_prime(6, [])
    with pytest.raises(ValueError, match="invalid integer for avoid_divisor"):
        q.modular_select_lucky_prime("six", [])
    assert q.modular_rational_reconstruction("68", "101") == ("2", "3")
    assert q.modular_rational_reconstruction("33", "101") == ("-2", "3")
    assert q.modular_rational_reconstruction("3", "7") is None
    assert q.modular_rational_reconstruction("5", "1") is None
    assert q.modular_rational_reconstruction("0", "7") == ("0", "1")
    # At its bound: a, b up to ⌊√(M/2)⌋ come back, one past it does not.
    m = 2000003  # prime, ⌊√⌊m/2⌋⌋ = 1000
    for a, b in [(1000, 999), (-1000, 1), (7, 1000)]:
        assert q.modular_rational_reconstruction(str(a * pow(b, -1, m) % m), str(m)) == (str(a), str(b))
    assert q.modular_rational_reconstruction(str(1001 * pow(3, -1, m) % m), str(m)) != ("1001", "3")


def test_crt_lifting_and_its_refusals(mp, pool, x, y):
    four = q.modular_reduce(mp(4 + 0 * x), 7)
    assert str(q.modular_lift_crt([four], [7])) == "-3"
    two, three = q.modular_reduce(mp(2 + 0 * x), 3), q.modular_reduce(mp(3 + 0 * x), 5)
    assert str(q.modular_lift_crt([two, three], [3, 5])) == "-7"
    other = q.modular_reduce(q.MultiPoly.from_symbolic(y, [y, x]), 5)
    assert code_of(q.modular_lift_crt, [two, other], [3, 5]) == "E-MOD-002"
    assert code_of(q.modular_lift_crt, [], []) == "E-MOD-003"
    assert code_of(q.modular_lift_crt, [two, two], [3, 3]) == "E-MOD-006"  # repeated prime
    assert code_of(q.modular_lift_crt, [two, three], [3, 7]) == "E-MOD-006"  # not the image's prime
    assert code_of(q.modular_lift_crt, [two, three], [3, 0]) == "E-MOD-001"
    with pytest.raises(ValueError, match="polys and primes must have the same length"):
        q.modular_lift_crt([two], [])


def test_crt_differential_against_sympy(mp, x, y):
    rng = random.Random(131)
    primes = [1000003, 1000033, 1000037, 1000039]
    for _ in range(60):
        coeffs = [rng.randrange(-(10**20), 10**20) for _ in range(4)]
        poly = mp(coeffs[0] + coeffs[1] * x + coeffs[2] * x * y + coeffs[3] * y**3)
        lifted = q.modular_lift_crt([q.modular_reduce(poly, p) for p in primes], primes)
        assert lifted.terms == poly.terms if hasattr(poly, "terms") else str(lifted) == str(poly)
        residues = [c % p for c, p in zip([coeffs[1]] * 4, primes)]
        assert sympy.ntheory.modular.crt(primes, residues, symmetric=True)[0] == coeffs[1]


def test_sparse_interp_univariate_calls_and_refusals():
    calls = []

    def f(v):
        calls.append(v)
        return (pow(v, 100, 997) + 3 * pow(v, 17, 997) + 5) % 997

    assert q.sparse_interp_univariate(f, 3, 997) == [(5, 0), (1, 100), (3, 17)]
    assert calls[:6] == [1, 7, 49, 343, 407, 855]  # then fresh points confirm the result
    calls.clear()
    assert q.sparse_interp_univariate(f, 0, 7) == [] and calls == []
    assert code_of(q.sparse_interp_univariate, f, 1, 8) == "E-INTERP-001"
    with pytest.raises(q.SparseInterpError) as e:
        q.sparse_interp_univariate(f, 4, 7)
    assert "prime 7 is too small for term_bound 4: need prime > 2·T = 8" in str(e.value)
    # A black box with more terms than the bound is refused, not answered wrongly.
    assert code_of(q.sparse_interp_univariate, lambda v: (v**5 + v**3 + v + 1) % 1009, 2, 1009).startswith("E-INTERP")


def test_sparse_interp_multivariate(pool, x, y, z):
    r = q.sparse_interp(lambda pt: (pt[0] * pt[1] + 3) % 1009, [x, y], 4, 3, 1009)
    assert r.terms == {(1, 1): 1, (): 3}
    assert q.sparse_interp(lambda pt: 0, [x, y], 4, 3, 1009).is_zero
    calls = []
    assert q.sparse_interp(lambda pt: calls.append(pt) or 5, [], 1, 1, 101).terms == {(): 5}
    assert calls[0] == []
    # Values at or above p are reduced.
    big = q.sparse_interp(lambda pt: pt[0] * pt[2] + 2 * 1009, [x, y, z], 4, 3, 1009)
    assert big.terms == {(1, 0, 1): 1}
    with pytest.raises(TypeError, match="seed"):
        q.sparse_interp(lambda pt: 0, [x, y], 4, 3, 1009, seed=None)
    seen = []

    def flaky(pt):
        seen.append(pt)
        if len(seen) == 2:
            raise KeyError("boom")
        return 1

    with pytest.raises(KeyError):
        q.sparse_interp(flaky, [x, y], 4, 3, 1009)
    assert len(seen) == 2
    for bad in (lambda pt: -1, lambda pt: 2.5, lambda pt: None):
        with pytest.raises((OverflowError, TypeError)):
            q.sparse_interp(bad, [x, y], 4, 3, 1009)
    assert q.sparse_interp(lambda pt: True, [x], 2, 2, 101).terms == {(): 1}


def test_sizes_that_memory_cannot_hold_are_refused(mp, x, y):
    big = 2**61 - 1
    assert code_of(q.sparse_interp_univariate, lambda v: 0, 5000, big) == "E-INTERP-005"
    assert code_of(q.sparse_interp, lambda pt: 0, [x], 2, 5000, big) == "E-INTERP-005"
    with pytest.raises(q.SparseGcdError, match="degree in the first variable above 16384") as e:
        q.gcd_sparse(mp(x**20000 + y), mp(x + y), 4, 3)
    assert e.value.code == "E-INTERP-013"


def test_budget_and_cancel_stop_long_searches(x, y):
    q.push_budget(max_steps=5)
    try:
        with pytest.raises(q.BudgetExceededError):
            q.sparse_interp_univariate(lambda v: 1, 4000, 2**61 - 1)
    finally:
        q.pop_budget()
    q.request_cancel()
    try:
        with pytest.raises(q.BudgetExceededError) as e:
            q.lat_lll_reduce_rows([[1, 1], [1, 0]])
        assert e.value.code == "E-BUDGET-003"
    finally:
        q.clear_cancel()


def test_gcd_sparse(mp, pool, x, y):
    f, g = mp((x - 1) * (x + y)), mp((x + 1) * (x + y))
    assert str(q.gcd_sparse(f, g, 4, 3)) == str(mp(x + y))
    with pytest.raises(q.SparseGcdError) as e:
        q.gcd_sparse(f, g, 0, 3)
    assert e.value.code == "E-INTERP-011"
    assert str(e.value).startswith("[E-INTERP-011] interpolation step failed: Vandermonde system is singular")
    assert str(q.gcd_sparse(mp(0 * x), mp(-2 * x), 2, 2)) == str(mp(-2 * x))
    assert str(q.gcd_sparse(mp(6 + 0 * x), mp(4 + 0 * x), 2, 2)) == "1"
    assert code_of(q.gcd_sparse, f, q.MultiPoly.from_symbolic((x + y), [y, x]), 4, 3) == "E-INTERP-010"
    # GCDs whose leading coefficient in the first variable is not 1 (an integer, a
    # polynomial in the others, a content the monic images never see): the GCD itself.
    for f, g, want in [((y * x + 1) * (x + 2), (y * x + 1) * (x + 3), y * x + 1),
                       ((3 * x + y) * (x + 2), (3 * x + y) * (x - y), 3 * x + y),
                       (y * (x + 1), y * (x + 2), y), (x * y, x * y ** 2, x * y),
                       (x ** 2 * y * (1 - y) * (x + 2 * y), (3 * x ** 2 - y) * x * (x + 2 * y), x ** 2 + 2 * x * y)]:
        assert str(q.gcd_sparse(mp(f), mp(g), 4, 3)) == str(mp(want)), (f, g)


def test_gcd_sparse_differential_against_sympy(pool):
    syms = [pool.symbol(n) for n in "abcd"]
    sa = sympy.symbols("a b c d")
    rng = random.Random(141)

    def both(terms):
        qe, se = 0 * syms[0], 0
        for c, e in terms:
            qt, st = c, c
            for v, w, k in zip(syms, sa, e):
                qt, st = qt * v**k, st * w**k
            qe, se = qe + qt, se + st
        return qe, se

    def rand_terms(lead):
        return [(1, lead)] + [(rng.randrange(-5, 6), (0, rng.randrange(3), rng.randrange(2), rng.randrange(2)))
                              for _ in range(3)]

    for _ in range(12):
        common, f1, g1 = both(rand_terms((1, 0, 0, 0))), both(rand_terms((2, 0, 0, 0))), both(rand_terms((1, 0, 0, 0)))
        f = q.MultiPoly.from_symbolic(common[0] * f1[0], syms)
        g = q.MultiPoly.from_symbolic(common[0] * g1[0], syms)
        got = q.gcd_sparse(f, g, 200, 4)  # a term bound of 200 starts the primes above 400
        want = sympy.Poly(sympy.gcd(sympy.expand(common[1] * f1[1]), sympy.expand(common[1] * g1[1])), *sa)
        want_q = q.MultiPoly.from_symbolic(both([(int(c), e) for e, c in want.terms()])[0], syms)
        assert str(got) in (str(want_q), str(q.MultiPoly.from_symbolic(-both([(int(c), e) for e, c in want.terms()])[0], syms)))


def test_gcd_sparse_is_never_a_proper_divisor_differential_against_flint(pool):
    """Random inputs in two to six variables with common factors that are monic, have an
    integer leading coefficient, or one in the other variables (which the images cannot
    see): the result is the primitive GCD of python-flint's dense gcd, never a divisor of it."""
    names = ["a", "b", "c", "d", "e", "f"]
    syms = [pool.symbol(n) for n in names]
    rng = random.Random(6141)

    def both(ctx, n, terms):
        qe, fe = 0 * syms[0], ctx.from_dict({})
        for exps, c in terms.items():
            t = pool.integer(c)
            for v, k in zip(syms[:n], exps):
                t = t * v ** k
            qe, fe = qe + t, fe + ctx.from_dict({exps: c})
        return qe, fe

    def rand_poly(n, lead):
        terms = {tuple(rng.randrange(3) if i else rng.randrange(2) for i in range(n)): rng.choice([-3, -2, -1, 1, 2, 4])
                 for _ in range(rng.randrange(1, 4))}
        terms[lead] = terms.get(lead, 0) + rng.choice([1, 1, 3, -2])
        return {e: c for e, c in terms.items() if c}

    for case in range(60):
        n = rng.randrange(2, 7)
        ctx = flint.fmpz_mpoly_ctx.get(tuple(names[:n]), "lex")
        lead = lambda deg, other: tuple([deg] + [other if i == 1 else 0 for i in range(1, n)])  # noqa: E731
        common = both(ctx, n, rand_poly(n, lead(rng.randrange(1, 3), rng.choice([0, 0, 1]))))
        cof_f = both(ctx, n, rand_poly(n, lead(rng.randrange(0, 3), rng.choice([0, 1]))))
        cof_g = both(ctx, n, rand_poly(n, lead(rng.randrange(0, 3), rng.choice([0, 1]))))
        f, g = common[1] * cof_f[1], common[1] * cof_g[1]
        if f == 0 or g == 0:
            continue
        coeffs = {e: int(c) for e, c in f.gcd(g).to_dict().items()}
        cont = math.gcd(*coeffs.values()) * (-1 if coeffs[max(coeffs)] < 0 else 1)
        expected = both(ctx, n, {e: c // cont for e, c in coeffs.items()})[0]
        mq = lambda e: q.MultiPoly.from_symbolic(e, syms[:n])  # noqa: E731
        got = q.gcd_sparse(mq(common[0] * cof_f[0]), mq(common[0] * cof_g[0]), 40, 8, case)
        assert str(got) == str(mq(expected)), (case, str(common[0]), str(cof_f[0]), str(cof_g[0]))
