"""Engines whose one long step sits past the expansion: factoring, a
parametric normal form, the interval engines. On the polynomial
m -> m(m + 1) iterated from x (x times the factors m_k + 1, degree 2^N in N
shared nodes) each answers within its budget or refuses with a code."""
import pytest

import quorvane as q


@pytest.fixture
def pool():
    return q.ExprPool()


def mix(pool, depth):
    x = pool.symbol("x")
    m = x
    for _ in range(depth):
        m = m * (m + 1)
    return x, m


@pytest.mark.parametrize("call", [
    lambda x, d: q.MultiPoly.from_symbolic(d, [x]).factor_z(),
    lambda x, d: q.apart(1 / (d * (x - 1)), x),
], ids=["factor_z", "apart"])
def test_factoring_is_priced_from_degree_and_bits_before_the_call(pool, call):
    x, d = mix(pool, 12)
    with pytest.raises(q.QuorvaneError) as e:
        call(x, d)
    assert e.value.code in ("E-BUDGET-002", "E-POLY-011")


def test_factoring_below_the_price_still_answers(pool):
    x, d = mix(pool, 9)
    # x and the nine factors m_k + 1, each once.
    factors = q.MultiPoly.from_symbolic(d, [x]).factor_z()
    assert sorted(e for _, e in factors.factor_list()) == [1] * 10
    # A high power is priced by its square-free part.
    power = q.MultiPoly.from_symbolic((x + 1) ** 4096, [x]).factor_z()
    assert [e for _, e in power.factor_list()] == [4096]


def _reduce_costs(basis, d, steps):
    try:
        with q.context(budget=q.Budget(max_steps=steps)):
            basis.reduce(d)
        return True
    except q.QuorvaneError as e:
        assert e.code == "E-BUDGET-002"
        return False


def test_parametric_normal_form_charges_its_coefficient_work(pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    d = sum((x**k for k in range(1, 1201)), pool.integer(1))
    # A divisor of higher degree reduces nothing: its run is the conversion alone.
    conversion_only = q.ParametricGroebnerBasis.compute([x**2000 - a], [x], [a])
    lo, hi = 1, 1 << 30
    while lo < hi:
        mid = (lo + hi) // 2
        lo, hi = (lo, mid) if _reduce_costs(conversion_only, d, mid) else (mid + 1, hi)
    # 600 reduction steps by x^2 - a, whose coefficients grow to 600 terms in
    # a, are charged their coefficient work, not the count of steps.
    basis = q.ParametricGroebnerBasis.compute([x**2 - a], [x], [a])
    assert not _reduce_costs(basis, d, 4 * lo)
    # At a = 3 the remainder is d with x^2 replaced by 3.
    remainder = basis.reduce(d).specialize([3])
    coefficients = {e[0]: c for e, c in remainder.terms()}
    assert (str(coefficients[0]), str(coefficients[1])) == (
        str(sum(3 ** (k // 2) for k in range(0, 1201, 2))), str(sum(3 ** (k // 2) for k in range(1, 1201, 2))))


def squares(pool, depth):
    x = pool.symbol("x")
    d = x + 1
    for _ in range(depth):
        d = d * d
    return x, d


def difference(pool, depth):
    x = pool.symbol("x")
    return x, pool.integer(10**40 + 1) - pool.integer(10**40)


# The integrand's values (or its argument's) are past what the working
# precision resolves: no partition can meet the tolerance. A piece no split
# can tighten is taken at once, wide but true (its integral bounded by its
# width times the integrand's range where that is narrower), and the
# enclosure marked exhausted, as the range search does; an integrand that
# overflows has no finite enclosure (E-VALIDATED-004). The difference is 1,
# its enclosure at 53 bits some 10^24 wide; the m of depth 12 passes 10^1000
# on [0, 1], past the range of a float.
@pytest.mark.parametrize("shape, depth, outer, prec, want", [
    (mix, 12, lambda d: d, 128, (-float("inf"), float("inf"), None)),
    (mix, 20, q.sin, 128, (-1.01, 1.01, None)),
    (difference, 0, lambda d: d, 53, (-1e25, 1e25, 1)),
    (mix, 60, q.sin, 128, "E-VALIDATED-004"),
    (squares, 60, lambda d: q.exp(-d), 128, "E-VALIDATED-004"),
])
def test_integral_beyond_the_working_resolution_ends_without_splitting_to_the_end(pool, shape, depth, outer, prec,
                                                                                   want):
    x, d = shape(pool, depth)
    if isinstance(want, str):
        with pytest.raises(q.QuorvaneError) as e:
            q.verified_integral(outer(d), x, 0.0, 1.0, prec=prec)
        assert e.value.code == want
        return
    e = q.verified_integral(outer(d), x, 0.0, 1.0, prec=prec)
    low, high, value = want
    assert low <= e.lower <= e.upper <= high and (value is None or e.lower <= value <= e.upper)
    assert e.budget_exhausted and e.subdivisions < 64


def test_range_search_stops_where_no_split_can_tighten(pool):
    x, d = mix(pool, 20)
    e = q.bound_on_box(q.sin(d), [(x, 0.0, 1.0)])
    assert -1.01 <= e.lower <= -1 and 1 <= e.upper <= 1.01
    assert e.budget_exhausted and e.subdivisions < 64


def test_sign_search_on_a_high_power_ends_with_a_verdict(pool):
    x, d = squares(pool, 12)
    assert q.verified_sign(d, [(x, 0.0, 1.0)], "positive") in (True, "undecided")


def test_homotopy_is_priced_from_paths_terms_and_degree(pool):
    x = pool.symbol("x")
    with pytest.raises(q.QuorvaneError) as e:
        q.solve_numerical([(x + 1) ** 4096], [x])
    assert e.value.code == "E-BUDGET-002"
    with pytest.warns(RuntimeWarning):
        roots = q.solve_numerical([(x + 1) ** 64], [x])
    assert len(roots) == 1
