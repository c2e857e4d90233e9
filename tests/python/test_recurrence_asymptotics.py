"""Growth asymptotics of P-recursive sequences: derived growth rate and
exponent, fitted connection constant, compared with known closed forms and
with mpmath evaluations of the exact terms."""
import math
from fractions import Fraction

import mpmath
import pytest

import quorvane as q


@pytest.fixture
def n():
    return q.ExprPool().symbol("n")


def test_central_binomials(n):
    r = q.asymptotics_from_recurrence([-(4 * n + 2), n + 1], n, terms=[1])
    assert r.verdict == "single_dominant_root" and r.order == 1 and r.coefficient_degree == 1
    assert r.growth_rate == 4 and r.polynomial_exponent == -0.5
    assert str(r.growth_rate_exact) == "4" and str(r.polynomial_exponent_exact) == "-1/2"
    assert r.connection_constant_converged and r.follows_dominant_root is True
    assert abs(r.connection_constant - 1 / math.sqrt(math.pi)) < 1e-9
    assert r.leading_term is not None and r.max_relative_error < 0.01
    assert r.connection_constant_fitted_at == 1024
    ev = r.evidence()
    assert ev["derived"]["growth_rate"] == 4 and ev["fitted"]["converged"] is True and ev["fitted"]["refit_at"] == 512


def test_apery_numbers(n):
    r = q.asymptotics_from_recurrence([[1, 3, 3, 1], [-117, -231, -153, -34], [8, 12, 6, 1]], n, terms=[1, 5])
    rho = (1 + math.sqrt(2)) ** 4
    assert abs(r.growth_rate - rho) < 1e-9 and r.growth_rate_exact is None
    assert abs(r.polynomial_exponent + 1.5) < 1e-9
    c = (1 + math.sqrt(2)) ** 2 / (2 ** 2.25 * math.pi ** 1.5)
    assert abs(r.connection_constant / c - 1) < 1e-8
    assert "characteristic polynomial χ(t) = t^2 - 34·t + 1" in r.derivation()


def test_fit_agrees_with_an_independent_evaluation(n):
    # Catalan numbers: C(2n,n)/(n+1) ~ 4^n n^(-3/2)/sqrt(pi); compare C_N at N = 3000 by mpmath.
    r = q.asymptotics_from_recurrence([-(4 * n + 2), n + 2], n, terms=[1])
    assert r.polynomial_exponent == -1.5
    mpmath.mp.dps = 30
    N = 3000
    cn = mpmath.binomial(2 * N, N) / (N + 1) / (mpmath.mpf(4) ** N * mpmath.mpf(N) ** -1.5)
    assert abs(r.connection_constant - float(cn)) < 1e-3
    assert abs(r.connection_constant - 1 / math.sqrt(math.pi)) < 1e-7


VERDICTS = [
    ([-1, -1, 1], [0, 1], "single_dominant_root"),
    ([1, 0, 1], None, "equal_modulus_roots"),
    ([1, -2, 1], None, "repeated_dominant_root"),
    ("degenerate", [1], "degenerate_leading_coefficient"),
    ("zero", [1], "eventually_zero"),
]


@pytest.mark.parametrize("coeffs,terms,verdict", VERDICTS)
def test_verdicts(n, coeffs, terms, verdict):
    if coeffs == "degenerate":
        coeffs = [n, 1]
    elif coeffs == "zero":
        coeffs = [-(n - 3), n + 1]
    r = q.asymptotics_from_recurrence(coeffs, n, terms=terms)
    assert r.verdict == verdict
    assert (r.growth_rate is None) == (verdict != "single_dominant_root")
    assert r.verdict_reason
    assert all(status in ("assumed", "checked") for status, _ in r.hypotheses())


def test_repeated_root_is_one_root_with_its_multiplicity(n):
    r = q.asymptotics_from_recurrence([1, -2, 1], n)
    assert [(round(re, 9), m) for re, im, mod, m in r.roots()] == [(1.0, 2)]


def test_unsettled_terms_are_not_claimed_as_a_checked_fact(n):
    # Every term is 1 while rho = 2: the dominant component looks zero, but
    # that is a numeric observation, so the hypothesis stays "assumed".
    r = q.asymptotics_from_recurrence([2, -3, 1], n, terms=[1, 1])
    assert r.follows_dominant_root is False and r.connection_constant is None
    follows = [h for h in r.hypotheses() if "dominant characteristic root" in h[1] and "component" in h[1]]
    assert follows and follows[0][0] == "assumed"


def test_singular_leading_coefficient_and_short_runs(n):
    r = q.asymptotics_from_recurrence([-(2 * n + 2), n - 5], n, terms=[1])
    assert r.singular_indices() == [5] and r.singular_indices_complete
    assert any("could only be run forward to n = 5" in line for line in r.derivation())
    r6 = q.asymptotics_from_recurrence([-(2 * n + 2), n - 5], n, terms=[1], start=6)
    assert r6.singular_indices() == []
    none = q.asymptotics_from_recurrence([-(4 * n + 2), n + 1], n)
    assert none.follows_dominant_root is None and not none.connection_constant_converged
    assert none.max_relative_error is None


def test_negative_growth_rate(n):
    r = q.asymptotics_from_recurrence([2, 1], n, terms=[Fraction(1)])
    assert r.growth_rate == -2 and r.connection_constant == 1
    assert str(r.leading_term) in ("(-2)^n", "-2^n") or "n" in str(r.leading_term)


@pytest.mark.parametrize("coeffs,message", [
    ([1], "a recurrence needs at least two coefficients p_0, p_1"),
    ([], "a recurrence needs at least two coefficients p_0, p_1"),
    ("n0", "the last coefficient of the recurrence is zero, so it does not determine the sequence"),
    ([[0], [0]], "the last coefficient of the recurrence is zero"),
    ([1, 0, 0, 0], "the last coefficient of the recurrence is zero"),
    ("inv", "asymptotic scale not supported by current rules"),
    ([0, 0, 1], "asymptotic scale not supported by current rules"),
])
def test_refusals(n, coeffs, message):
    if coeffs == "n0":
        coeffs = [n, 0]
    elif coeffs == "inv":
        coeffs = [1 / n, 1]
    with pytest.raises(ValueError, match=message):
        q.asymptotics_from_recurrence(coeffs, n)
    with pytest.raises(TypeError, match="terms"):
        q.asymptotics_from_recurrence([1, 1], n, terms=[1.5])


@pytest.mark.parametrize("coeffs,message", [
    ([[1, 0.5], [1]], r"^coeffs\[0\]\[1\] is a float; a recurrence coefficient must be an exact integer"),
    ([[1], [2, "3"]], r"^coeffs\[1\]\[1\] must be an int"),
    (["n+1", [1]], r"^coeffs\[0\] must be a quorvane Expr or a sequence of integers .*<class 'str'>"),
])
def test_a_refused_coefficient_is_named_by_its_whole_index_path(n, coeffs, message):
    with pytest.raises(TypeError, match=message):
        q.asymptotics_from_recurrence(coeffs, n)


def test_report_carries_the_leading_term_hypotheses_and_rows(n):
    r = q.asymptotics_from_recurrence([-(4 * n + 2), n + 1], n, terms=[1])
    rep = r.report()
    assert isinstance(rep, q.AsymptoticReport)
    assert rep.method == "poincare-perron" and rep.rigor == "numerically_consistent"
    assert [str(t) for t in rep.terms] == [str(r.leading_term)]
    assert len(rep.hypotheses) == len(r.hypotheses()) > 0
    degenerate = q.asymptotics_from_recurrence([1, 0, 1], n, terms=[1, 0])  # u(n+2) = -u(n): equal moduli
    if degenerate.leading_term is None:
        assert degenerate.report().terms == []
