"""Multi-index creative telescoping (`telescope2d`, `telescope_md`): every
certificate checked exactly at integer points, every recurrence against
brute-force sums."""
import itertools
import random
from fractions import Fraction
from math import comb, factorial

import pytest

import quorvane as q


@pytest.fixture
def syms(pool):
    return [pool.symbol(s) for s in ("n", "j", "k", "l")]


def binomial(pool, a, b):
    return pool.func("binomial", [a, b])


def exact(expr, bindings):
    v = q.evaluate(expr, bindings, mode="exact").value
    return None if v is None else Fraction(v)


def C(a, b):
    return comb(a, b) if 0 <= b <= a else 0


# (term builder, python value of F, number of indices, the recurrence's sum, extra options)
CASES = [
    ("C(n,k)", lambda p, n, x: binomial(p, n, x[0]), lambda n, x: C(n, x[0]), 1, {}),
    ("C(n,k)^2", lambda p, n, x: binomial(p, n, x[0]) ** 2, lambda n, x: C(n, x[0]) ** 2, 1, {"max_cert_degree": 5}),
    ("C(n,j)C(n,k)", lambda p, n, x: binomial(p, n, x[0]) * binomial(p, n, x[1]),
     lambda n, x: C(n, x[0]) * C(n, x[1]), 2, {}),
    ("C(j+k,j)C(n,j+k)", lambda p, n, x: binomial(p, x[0] + x[1], x[0]) * binomial(p, n, x[0] + x[1]),
     lambda n, x: C(x[0] + x[1], x[0]) * C(n, x[0] + x[1]), 2, {"max_cert_degree": 3}),
]


@pytest.mark.parametrize("name, build, value, m, opts", CASES, ids=[c[0] for c in CASES])
def test_certificates_hold_and_recurrences_match_brute_force(pool, syms, name, build, value, m, opts):
    n, idx = syms[0], syms[1:1 + m]
    term = build(pool, n, idx)
    cert = q.telescope_md(term, n, idx, **opts)
    J = cert.order
    a = cert.coeffs()
    certs = cert.certs()
    assert len(a) == J + 1 and len(certs) == m
    # The identity at random integer points, exactly.
    rng = random.Random(7)
    checked = 0
    for _ in range(60):
        nv = rng.randint(0, 9)
        xv = [rng.randint(0, nv + 1) for _ in range(m)]
        env = lambda xs, nn=nv: {n: nn, **{s: v for s, v in zip(idx, xs)}}
        lhs = sum(exact(a[i], {n: nv}) * value(nv + i, xv) for i in range(J + 1))
        rhs = Fraction(0)
        ok = True
        for t in range(m):
            up = list(xv)
            up[t] += 1
            c_up, c_here = exact(certs[t], env(up)), exact(certs[t], env(xv))
            if c_up is None or c_here is None:
                ok = False
                break
            rhs += c_up * value(nv, up) - c_here * value(nv, xv)
        if ok:
            assert lhs == rhs, (name, nv, xv)
            checked += 1
    assert checked >= 20
    # The recurrence of the full sum over the natural support.
    S = [sum(value(nn, xs) for xs in itertools.product(range(nn + 1), repeat=m)) for nn in range(22)]
    for nn in range(20 - J):
        assert sum(exact(a[i], {n: nn}) * S[nn + i] for i in range(J + 1)) == 0


def test_telescope2d_matches_telescope_md(pool, syms):
    n, j, k = syms[:3]
    term = binomial(pool, n, j) * binomial(pool, n, k)
    two = q.telescope2d(term, n, j, k)
    md = q.telescope_md(term, n, [j, k], max_cert_degree=3)
    assert two.order == md.order == 1
    assert [str(c) for c in two.coeffs] == [str(c) for c in md.coeffs()] == ["4", "-1"]
    assert [str(two.cert1), str(two.cert2)] == [str(c) for c in md.certs()]
    assert repr(two).startswith("Telescoping2dCertificate(order=1, coeffs=[4, -1], cert1=")
    assert repr(md).startswith("TelescopingMdCertificate(order=1, coeffs=[4, -1], certs=[")


def test_boundary_verdicts(pool, syms):
    n, k = syms[0], syms[2]
    term = binomial(pool, pool.integer(4), k) * pool.integer(2) ** n
    cert = q.telescope_md(term, n, [k])
    assert [str(c) for c in cert.coeffs()] == ["-2", "1"]
    ok = cert.boundary_status([(0, 4)])
    assert ok["status"] == "vanishes" and ok["implies_sum_recurrence"] is True
    assert ok["side_conditions"][0].startswith("all 2 boundary faces for k = 0..4 were proved to vanish")
    assert cert.boundary_status([(pool.integer(0), pool.integer(4))]) == ok
    for limits, reason in [
        ([(n, 4)], "limit n depends on n or on a bound index"),
        ([(0, pool.integer(1) / 2)], "is not an integer"),
        ([(-1, 4)], "boundary face at x1 = lo was not provably zero"),
    ]:
        got = cert.boundary_status(limits)
        assert got["status"] == "unknown" and got["implies_sum_recurrence"] is False
        assert reason in got["side_conditions"][0]
    # Certificates with a pole that depends on n are never reported as summable.
    c2 = q.telescope_md(binomial(pool, n, k), n, [k])
    assert c2.boundary_status([(0, 3)])["status"] == "unknown"
    with pytest.raises(ValueError, match="expected 1 \\(lo, hi\\) limit pairs, one per bound index, got 2"):
        cert.boundary_status([(0, 1), (0, 1)])
    with pytest.raises(ValueError, match="expected tuple of length 2"):
        cert.boundary_status([(0, 1, 2)])
    with pytest.raises(TypeError, match="limits\\[0\\]\\[1\\] must be an quorvane Expr or an int"):
        cert.boundary_status([(0, "n")])
    two = q.telescope2d(binomial(pool, n, syms[1]) * binomial(pool, n, k), n, syms[1], k)
    assert "j = 0..3, k = 0..3" in two.boundary_status(0, 3, 0, 3)["side_conditions"][0]


@pytest.mark.parametrize(
    "make, indices, code, text",
    [
        (lambda p, s: binomial(p, s[0], s[2]), lambda s: [], "E-HOLO-042", "at least one bound index is required"),
        (lambda p, s: binomial(p, s[0], s[2]), lambda s: [s[2], s[2]], "E-HOLO-042", "pairwise distinct symbols"),
        (lambda p, s: binomial(p, s[0], s[2]), lambda s: [s[0]], "E-HOLO-042", "pairwise distinct symbols"),
        (lambda p, s: binomial(p, s[0], s[2]), lambda s: [s[2] + 1], "E-HOLO-042", "pairwise distinct symbols"),
        (lambda p, s: (s[0] + 1) ** 40, lambda s: [s[2]], "E-HOLO-040", "exponent 40 is outside the supported range"),
        (lambda p, s: p.symbol("a") ** s[2], lambda s: [s[2]], "E-HOLO-040", "needs a rational base, got a"),
        (lambda p, s: p.integer(2) ** (s[2] / 2), lambda s: [s[2]], "E-HOLO-040", "is not integer-affine"),
        (lambda p, s: p.func("gamma", [s[0] * s[2]]), lambda s: [s[2]], "E-HOLO-040", "is not integer-affine"),
        (lambda p, s: p.func("gamma", [s[0], s[2]]), lambda s: [s[2]], "E-HOLO-040", "function `gamma/2`"),
        (lambda p, s: p.func("gamma", [600 * s[2]]), lambda s: [s[2]], "E-HOLO-041", "exceeds the supported limit of 512"),
        (lambda p, s: p.integer(0) * s[2], lambda s: [s[2]], "E-HOLO-040", "term vanishes identically"),
        (lambda p, s: q.sin(s[2]), lambda s: [s[2]], "E-HOLO-040", "function `sin/1`"),
    ],
)
def test_refusals(pool, syms, make, indices, code, text):
    with pytest.raises(q.HolonomicError) as err:
        q.telescope_md(make(pool, syms), syms[0], indices(syms))
    assert err.value.code == code and text in str(err.value)


def test_options_and_ceilings(pool, syms):
    n, j, k, l = syms
    with pytest.raises(q.HolonomicError, match="max_order must be at least 1"):
        q.telescope_md(binomial(pool, n, k), n, [k], max_order=0)
    # Three indices at degree 3 exceed the unknown ceiling on every probe.
    term = binomial(pool, n, j) * binomial(pool, n, k) * binomial(pool, n, l) * binomial(pool, j + k + l, j)
    with pytest.raises(q.HolonomicError) as err:
        q.telescope_md(term, n, [j, k, l], max_order=1, max_a_degree=0, max_cert_degree=3)
    assert err.value.code == "E-HOLO-041" and "MAX_ANSATZ_UNKNOWNS = 400" in str(err.value)
    # Huge option values are clamped, not looped over.
    cert = q.telescope_md(binomial(pool, n, k), n, [k], max_order=2**63, max_a_degree=2**63, max_cert_degree=2)
    assert cert.order == 1
    with pytest.raises(OverflowError):
        q.telescope_md(binomial(pool, n, k), n, [k], max_order=-1)
    with pytest.raises(TypeError):
        q.telescope_md(binomial(pool, n, k), n, "k")
    with pytest.raises(TypeError):
        q.Telescoping2dCertificate()
    q.request_cancel()
    try:
        with pytest.raises(q.BudgetExceededError):
            q.telescope_md(binomial(pool, n, k), n, [k])
    finally:
        q.clear_cancel()


def test_wall_budget_stops_a_long_probe(pool, syms):
    # Unbudgeted this search takes minutes (one probe of 244 unknowns over large rows).
    n, j, k, l = syms
    term = binomial(pool, n, j) ** 2 * binomial(pool, n, k) * binomial(pool, n, l)
    q.push_budget(wall_ms=500)
    try:
        with pytest.raises(q.BudgetExceededError, match="E-BUDGET-001"):
            q.telescope_md(term, n, [j, k, l], max_order=1, max_a_degree=0, max_cert_degree=3)
    finally:
        q.pop_budget()
