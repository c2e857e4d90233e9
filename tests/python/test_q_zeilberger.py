"""q-analogue creative telescoping: recurrences checked against brute-force q-sums."""

import random

import pytest
import sympy as sp

import quorvane as Q

QS = sp.Symbol("q")


# ---- an independent reference: q-series as exact SymPy polynomials / fractions in q ----

def qfact(m):
    """(q; q)_m for m >= 0."""
    out = sp.Integer(1)
    for j in range(1, m + 1):
        out *= 1 - QS**j
    return out


def qbin(a, b):
    if b < 0 or b > a or a < 0:
        return sp.Integer(0)
    return sp.cancel(qfact(a) / (qfact(b) * qfact(a - b)))


def brute(summand, n, ks):
    return sp.cancel(sum(summand(n, k) for k in ks))


def at_n(expr, n):
    """A printed coefficient a_i(q, q**n) at an integer n, as a SymPy expression in q."""
    text = str(expr).replace("^", "**")
    return sp.sympify(text, locals={"q": QS, "n": sp.Integer(n), "k": sp.Symbol("k")})


def check_recurrence(cert, sums, n_max):
    """sum_i a_i(q**n) S(n+i) == 0 exactly for every n with n + order <= n_max."""
    J = cert.order
    assert len(cert.coeffs) == J + 1
    for n in range(0, n_max - J + 1):
        total = sum(at_n(cert.coeffs[i], n) * sums[n + i] for i in range(J + 1))
        assert sp.cancel(total) == 0, (n, cert)


@pytest.fixture
def qnk():
    pool = Q.ExprPool()
    return pool, pool.symbol("q"), pool.symbol("n"), pool.symbol("k")


def qb(pool, a, b):
    wrap = lambda x: pool.integer(x) if isinstance(x, int) else x
    return pool.func("qbinomial", [wrap(a), wrap(b)])


N_MAX = 12

# name, builder, reference summand, k-range, closed form (or None), known minimal order
IDENTITIES = [
    ("q-Vandermonde",
     lambda p, q, n, k: q**(k**2) * qb(p, n, k)**2,
     lambda n, k: QS**(k * k) * qbin(n, k)**2, lambda n: range(0, n + 1),
     lambda n: qbin(2 * n, n), 1),
    ("q-Pfaff-Saalschuetz a=2 b=3",
     lambda p, q, n, k: q**(k**2) * qb(p, 2, k) * qb(p, 3, k) * qb(p, n + 5 - k, 5),
     lambda n, k: QS**(k * k) * qbin(2, k) * qbin(3, k) * qbin(n + 5 - k, 5), lambda n: range(0, 3),
     lambda n: qbin(n + 2, 2) * qbin(n + 3, 3), 1),
    ("q-binomial theorem, z = 2",
     lambda p, q, n, k: q**(k * (k - 1) / 2) * qb(p, n, k) * p.integer(2)**k,
     lambda n, k: QS**(k * (k - 1) // 2) * qbin(n, k) * 2**k, lambda n: range(0, n + 1),
     lambda n: sp.prod([1 + 2 * QS**j for j in range(n)]), 1),
    ("finite Rogers-Ramanujan sum_k q^(k^2) [n;k]",
     lambda p, q, n, k: q**(k**2) * qb(p, n, k),
     lambda n, k: QS**(k * k) * qbin(n, k), lambda n: range(0, n + 1),
     None, 2),
]


@pytest.mark.parametrize("name,build,ref,ks,closed,order", IDENTITIES, ids=[i[0] for i in IDENTITIES])
def test_identities_against_brute_force(qnk, name, build, ref, ks, closed, order):
    pool, q, n, k = qnk
    cert = Q.q_zeilberger(build(pool, q, n, k), q, n, k, minimal=True)
    assert cert.order == order and cert.order_is_minimal
    assert cert.boundary == "vanishes" and cert.implies_sum_recurrence
    sums = [brute(ref, m, ks(m)) for m in range(N_MAX + 1)]
    check_recurrence(cert, sums, N_MAX)
    if closed is not None:
        assert all(sp.cancel(sums[m] - closed(m)) == 0 for m in range(N_MAX + 1))
    # the exact sums of the certificate agree with the reference
    for m in range(0, 7):
        assert sp.cancel(at_n(cert.sum_term(m), m) - sums[m]) == 0


def test_schur_polynomials_recurrence_without_a_claim_on_the_bilateral_sum(qnk):
    """D(n) = sum_{0 <= k <= n/2} q^(k^2) [n-k; k]: the telescoping recurrence is D(n+2) = D(n+1) + q^(n+1) D(n),
    but [n-k; k] read through q-Pochhammer symbols is nonzero again for k > n, so nothing is claimed for the
    sum over all k."""
    pool, q, n, k = qnk
    cert = Q.q_zeilberger(q**(k**2) * qb(pool, n - k, k), q, n, k)
    assert cert.boundary == "unknown" and cert.support is None and not cert.implies_sum_recurrence
    sums = [brute(lambda m, j: QS**(j * j) * qbin(m - j, j), m, range(0, m // 2 + 1)) for m in range(N_MAX + 1)]
    assert all(sp.expand(sums[m + 2] - sums[m + 1] - QS**(m + 1) * sums[m]) == 0 for m in range(N_MAX - 1))
    check_recurrence(cert, sums, N_MAX)
    # the summand's own continuation: [-1; 1] = -1/q is not zero
    assert "may be infinite" in cert.boundary_reason or "support" in cert.boundary_reason


def test_certificate_record(qnk):
    pool, q, n, k = qnk
    cert = Q.q_zeilberger(qb(pool, n, k), q, n, k)
    assert cert.order == 2 and cert.boundary == "vanishes" and cert.support == ("0", "n")
    assert len(cert.side_conditions) == 3
    assert cert.side_conditions[2] == ("the sum over all integer k is the finite sum over 0 <= k <= n, "
                                       "where the summand was proved to vanish outside that window")
    assert "q_zeilberger_certificate" in cert.derivation
    assert repr(cert).startswith("QZeilbergerCertificate(order=2")
    assert [str(cert.sum_term(m)) for m in range(2)] == ["1", "2"]
    assert sp.expand(at_n(cert.sum_term(2), 2) - (3 + QS)) == 0


def test_boundary_verdicts_are_three_valued(qnk):
    pool, q, n, k = qnk
    # a pole of the summand for n < 0: nothing follows for the sum
    c = Q.q_zeilberger(qb(pool, n, k), q, n, k, n_min=-1)
    assert c.boundary == "unknown" and not c.implies_sum_recurrence and c.support is None
    assert c.boundary_reason.startswith("at the n-shift 0, the factor (q^(0n+0k+1); q^1)_(1n+0k+0)^1")
    assert len(c.side_conditions) == 2
    # no factor bounds the support: the telescoping identity only
    c = Q.q_zeilberger((1 - q**n * q**k), q, n, k)
    assert c.boundary == "unknown" and "for all large k" in c.boundary_reason
    with pytest.raises(Q.HolonomicError, match="support in k was not established"):
        c.sum_term(3)


ERRORS = [
    ("same symbol", lambda p, q, n, k: (qb(p, n, k), q, n, q, {}), "E-HOLO-023", "three distinct symbols"),
    ("index not a symbol", lambda p, q, n, k: (qb(p, n, k), q, n + 1, k, {}), "E-HOLO-023", "n must be a symbol"),
    ("gamma head", lambda p, q, n, k: (p.func("gamma", [k]), q, n, k, {}), "E-HOLO-020", "gamma/1 is not a"),
    ("bare index", lambda p, q, n, k: (k * qb(p, n, k), q, n, k, {}), "E-HOLO-020", "k is not a q-hypergeometric"),
    ("zero order", lambda p, q, n, k: (qb(p, n, k), q, n, k, {"max_order": 0}), "E-HOLO-023",
     "max_order and max_degree must both be at least 1"),
    ("exhausted", lambda p, q, n, k: (qb(p, n, k), q, n, k, {"max_order": 1, "max_degree": 1}), "E-HOLO-021",
     "no verified q-recurrence of order <= 1 with certificate degree <= 1 in q^k was found"),
    # exponent keys never wrap: q**(2**35*n) is refused, not read as 1
    ("huge exponent", lambda p, q, n, k: (q**(2**35 * n) * qb(p, n, k), q, n, k, {}), "E-HOLO-024",
     "linear form overflow"),
    ("nested powers", lambda p, q, n, k: (((qb(p, n, k)**32)**32)**32, q, n, k, {}), "E-HOLO-020",
     "is outside the supported range"),
    ("step zero", lambda p, q, n, k: (p.func("qpochhammer", [k, p.integer(0), n]), q, n, k, {}), "E-HOLO-023",
     "the base step d must be at least 1"),
    ("odd shift of q^2 step", lambda p, q, n, k: (p.func("qpochhammer", [k, p.integer(2), p.integer(1)]), q, n, k, {}), "E-HOLO-024",
     "does not divide"),
]


@pytest.mark.parametrize("name,build,code,text", ERRORS, ids=[e[0] for e in ERRORS])
def test_refusals_are_coded(qnk, name, build, code, text):
    pool, q, n, k = qnk
    term, a, b, c, kw = build(pool, q, n, k)
    with pytest.raises(Q.HolonomicError) as info:
        Q.q_zeilberger(term, a, b, c, **kw)
    assert info.value.code == code
    assert text in str(info.value)
    assert "\nRemediation: " in str(info.value)


def test_deep_argument_is_refused_without_crash(qnk):
    pool, q, n, k = qnk
    t = qb(pool, n, k)
    for _ in range(100000):
        t = pool.func("f", [t])
    with pytest.raises((Q.HolonomicError, RecursionError, ValueError)):
        Q.q_zeilberger(t, q, n, k)


def test_budget_stops_the_search(qnk):
    pool, q, n, k = qnk
    term = q**(k**2) * qb(pool, n, k)**3
    with pytest.raises(Q.BudgetExceededError):
        with Q.context(budget=Q.Budget(max_steps=50)):
            Q.q_zeilberger(term, q, n, k, max_order=3, max_degree=6)


def test_random_vandermonde_family_against_brute_force(qnk):
    """sum_k q^((a-k)(n-k)) [a;k][n;n-k] = [n+a; n] for random a: recurrence and sums agree."""
    pool, q, n, k = qnk
    rng = random.Random(2024)
    for a in rng.sample(range(1, 6), 3):
        term = q**((a - k) * (n - k)) * qb(pool, a, k) * qb(pool, n, n - k)
        cert = Q.q_zeilberger(term, q, n, k)
        assert cert.boundary == "vanishes"
        sums = [brute(lambda m, j: QS**((a - j) * (m - j)) * qbin(a, j) * qbin(m, m - j), m, range(0, a + 1))
                for m in range(9)]
        assert all(sp.cancel(sums[m] - qbin(m + a, m)) == 0 for m in range(9))
        check_recurrence(cert, sums, 8)


def test_cyclotomic_polynomial_against_sympy():
    pool = Q.ExprPool()
    x = pool.symbol("x")
    for d in range(1, 201):
        ours = sp.Poly(sp.sympify(str(Q.cyclotomic_polynomial(pool, d, x)).replace("^", "**"),
                                  locals={"x": sp.Symbol("x")}), sp.Symbol("x"))
        assert ours == sp.Poly(sp.cyclotomic_poly(d, sp.Symbol("x")), sp.Symbol("x")), d
    assert sp.Poly(sp.sympify(str(Q.cyclotomic_polynomial(pool, 512)).replace("^", "**"),
                              locals={"q": QS}), QS).degree() == 256
    with pytest.raises(ValueError, match="the order of a root of unity must be at least 1"):
        Q.cyclotomic_polynomial(pool, 0)
    with pytest.raises(ValueError, match="the order must be at most 512, got 513"):
        Q.cyclotomic_polynomial(pool, 513)


def residue(expr):
    return sp.Poly(sp.sympify(str(expr).replace("^", "**"), locals={"q": QS}), QS)


def test_q_lucas_specialisation_against_sympy(qnk):
    """Gaussian row sums at primitive d-th roots of unity: residues agree with SymPy's remainders."""
    pool, q, n, k = qnk
    cert = Q.q_zeilberger(qb(pool, n, k), q, n, k)
    rng = random.Random(7)
    for d, m in [(1, 3), (2, 2), (3, 4)] + [(rng.randint(1, 9), rng.randint(0, 8)) for _ in range(6)]:
        s = cert.specialize_at_root_of_unity(d, m)
        assert s.status == "specializes" and s.specializes and s.d == d and s.n == m
        phi = sp.Poly(sp.cyclotomic_poly(d, QS), QS)
        assert residue(s.modulus()) == phi
        for i in range(cert.order + 1):
            exact = sp.Poly(brute(lambda a, j: qbin(a, j), m + i, range(0, m + i + 1)), QS)
            assert residue(s.sum_value(i)) == exact.rem(phi)
        # q-Lucas: [m; j] vanishes at zeta_d exactly when it has a factor Phi_d
        lost = [j for j in range(m + 1) if sp.Poly(qbin(m, j), QS).rem(phi).is_zero]
        assert s.effective_support == [j for j in range(m + 1) if j not in lost]
        assert s.support_shrinks == bool(lost) and s.window == (0, m)
        assert s.side_conditions[-1].startswith("zeta_d is any primitive d-th root of unity")


def test_specialisation_verdicts(qnk):
    pool, q, n, k = qnk
    cert = Q.q_zeilberger(qb(pool, n, k), q, n, k)
    for d in (0, 513):
        with pytest.raises(Q.HolonomicError, match=f"between 1 and 512, got {d}") as info:
            cert.specialize_at_root_of_unity(d, 3)
        assert info.value.code == "E-HOLO-023"
    with pytest.raises(Q.HolonomicError, match="covers n >= 0, so it cannot be specialised at n = -1"):
        cert.specialize_at_root_of_unity(2, -1)
    assert cert.specialize_at_root_of_unity(512, 1).specializes
    # an exact sum with a pole at -1: obstructed, and its valuation is still reported
    s = Q.q_zeilberger(qb(pool, n, k) / (1 + q), q, n, k).specialize_at_root_of_unity(2, 2)
    assert s.status == "obstructed" and "Phi_2-adic valuation -1 (< 0)" in s.reason
    assert s.sum_valuation(0) == -1 and len(s.side_conditions) == 2
    with pytest.raises(ValueError):
        s.sum_value(0)
    # no proved recurrence for the sum: nothing to specialise
    s = Q.q_zeilberger(qb(pool, n, k), q, n, k, n_min=-1).specialize_at_root_of_unity(3, 2)
    assert s.status == "unknown" and s.window is None and len(s.side_conditions) == 1
    assert '"unknown"' in s.reason


def test_certificate_poles_cancelled_by_the_summand_give_a_proved_boundary(qnk):
    """sum_k [n;k][n+k;k]: the certificate has poles at k = n+1, n+2, n+3, each cancelled by a zero of the
    summand; the verdict is proved only after those cancellations have been matched one by one."""
    pool, q, n, k = qnk
    cert = Q.q_zeilberger(qb(pool, n, k) * qb(pool, n + k, k), q, n, k)
    assert cert.boundary == "vanishes" and cert.support == ("0", "n")
    sums = [brute(lambda m, j: qbin(m, j) * qbin(m + j, j), m, range(0, m + 1)) for m in range(11)]
    check_recurrence(cert, sums, 10)
    assert all(sp.cancel(at_n(cert.sum_term(m), m) - sums[m]) == 0 for m in range(4))
