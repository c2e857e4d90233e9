"""Radicals the Risch stage solves through one coupled equation: exp(p)·g with
g in a radical extension of one tower level (√(e^x + 1), √(log x)), and
exponential terms whose coefficient lies in a degree-4 field, two square roots
(√x, √(x + 1)) or one nested square root (√(1 + √x)). Answers are
differentiated back by SymPy at real points where each radicand is negative
and where it is positive, and at complex points; every proof is confirmed by
SymPy's risch_integrate on a witness."""
import pytest
import sympy
from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

import quorvane as q
from risch_checks import D, assert_budget_stops_never_prove
from sympy_derivative import POINTS, SX, assert_derivative, to_sympy

# Besides the shared points: x < 1/e, where log(x) + 1 < 0, and 0 < x < log 2,
# where e^x − 2 < 0.
TOWER_POINTS = POINTS + (0.2, 0.31, 0.5)


def rules(r):
    return [s["rule"] for s in r.steps]


def answered(f, x):
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(r.value)
    assert_derivative(r.value, f, points=TOWER_POINTS)
    return r


# Antiderivatives F; the integrand is F' and the answer must come from `step`.
TOWER = "risch_exp_times_radical_over_tower"
COMPOSITUM = "risch_exp_compositum_poly"
NESTED = "risch_exp_nested_radical_poly"
ANSWERS = [
    ("exp_sqrt_exp", lambda p, x: q.exp(x ** 2) * q.sqrt(q.exp(x) + 1), TOWER),
    # e^x − 2 changes sign at log 2, inside the sampled range.
    ("exp_sqrt_exp_minus_two", lambda p, x: q.exp(x ** 2) * q.sqrt(q.exp(x) - 2), TOWER),
    ("exp_sqrt_log", lambda p, x: q.exp(x ** 2) * q.sqrt(q.log(x) + 1), TOWER),
    ("x_exp_sqrt_log", lambda p, x: x * q.exp(x ** 2) * q.sqrt(q.log(x)), TOWER),
    ("exp_cube_root_exp", lambda p, x: q.exp(-x ** 2) * (q.exp(x) + x) ** p.rational(1, 3), TOWER),
    ("exp_three_halves_log", lambda p, x: q.exp(x ** 3) * (q.log(x) + x) ** p.rational(3, 2), TOWER),
    ("product_of_roots", lambda p, x: q.exp(x ** 2) * q.sqrt(x) * q.sqrt(x + 1), COMPOSITUM),
    ("sum_of_roots", lambda p, x: q.exp(x) * (q.sqrt(x) + q.sqrt(x + 1)), COMPOSITUM),
    ("three_halves_and_root", lambda p, x: q.exp(-x) * (x + 1) ** p.rational(3, 2) * q.sqrt(x - 2), COMPOSITUM),
    ("quotient_of_roots", lambda p, x: q.exp(2 * x) * q.sqrt(x) / q.sqrt(x + 1), COMPOSITUM),
    ("nested", lambda p, x: q.exp(x) * q.sqrt(x + q.sqrt(x)), NESTED),
    ("nested_with_constant", lambda p, x: x * q.exp(x ** 2) * q.sqrt(1 + q.sqrt(x)), NESTED),
    ("nested_three_halves", lambda p, x: q.exp(x) * (x + q.sqrt(x + 1)) ** p.rational(3, 2), NESTED),
]


@pytest.mark.parametrize("name,build,step", ANSWERS, ids=[a[0] for a in ANSWERS])
def test_answers(pool, x, name, build, step):
    r = answered(D(build(pool, x), x), x)
    assert step in rules(r), rules(r)


# Integrands over the tower that other rows answer; the recognised radical
# must not take them away.
@pytest.mark.parametrize(
    "build",
    [
        lambda p, x: q.exp(x) * q.sqrt(q.exp(2 * x) + 1),
        lambda p, x: q.exp(x) / q.sqrt(1 + q.exp(x)),
        lambda p, x: q.sqrt(q.log(x)) / x,
        lambda p, x: q.exp(x) * (q.sqrt(x) + 1 / (2 * q.sqrt(x))),
        lambda p, x: q.exp(x ** 2) * (2 * x * q.sqrt(x + 1) + 1 / (2 * q.sqrt(x + 1))),
    ],
    ids=["exp_sqrt_exp_2x", "exp_over_sqrt", "sqrt_log_over_x", "exp_sqrt_x_derivative", "gaussian_sqrt_derivative"],
)
def test_tower_integrands_still_answer(pool, x, build):
    answered(build(pool, x), x)


# Proofs. Each row names an integrand c·e^η whose equation component
# reduces to a witness w(u) for a rational change of variable φ, which SymPy's
# Risch algorithm decides.
U = sympy.Symbol("u", positive=True)
E = sympy.exp


# ∫e^x·√(1 + √x) with x = (u² − 1)², u > 1 (√x = u² − 1, √(1 + √x) = u): the
# pull-back is the integrand itself, so the two are elementary together.
def test_nested_radical_proof(pool, x):
    f = q.exp(x) * q.sqrt(1 + q.sqrt(x))
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(f, x)
    assert e.value.code == "E-INT-004", str(e.value)
    assert "over ℚ(x)(√(a+√b))" in str(e.value)
    phi = (U ** 2 - 1) ** 2
    witness = 4 * U ** 2 * (U ** 2 - 1) * E((U ** 2 - 1) ** 2)
    pulled_back = to_sympy(f).subs(SX, phi) * sympy.diff(phi, U)
    for at in (sympy.Rational(3, 2), sympy.Rational(5, 2)):
        assert abs(complex((pulled_back - witness).subs(U, at).evalf(30))) < 1e-20
    assert risch_integrate(witness, U).has(NonElementaryIntegral)


# Over K = Q(x)(√x, √(x + 1)) with the basis 1, √x, √(x + 1), √(x(x + 1)),
# (r·√P)' = (r' + r·P'/(2P))·√P stays on its basis line, so Y' + Y = c̃
# splits by lines. The √x line of each row below is b' + (1 + 1/(2x))·b = 1,
# the equation of ∫e^x·√x, which x = u² turns into ∫2u²·e^(u²) du.
@pytest.mark.parametrize(
    "build",
    [
        lambda p, x: q.exp(x) * (q.sqrt(x) + q.sqrt(x + 1)),
        lambda p, x: q.exp(x) * (q.sqrt(x) + x * q.sqrt(x) * q.sqrt(x + 1)),
    ],
    ids=["sum_of_roots", "root_and_product"],
)
def test_compositum_proofs(pool, x, build):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(pool, x), x)
    assert e.value.code == "E-INT-004", str(e.value)
    assert "over ℚ(x)(√p+√q)" in str(e.value)
    assert risch_integrate(2 * U ** 2 * E(U ** 2), U).has(NonElementaryIntegral)


# Fields whose defining polynomial may split over Q(x) are never proofs:
# √x·√(x³ + 2x² + x) = √x·√x·|x + 1| where the product of radicands is a
# square; √(4x) = 2√x; √(2x + √(3x²)) denests (a² − b = x² is a square).
@pytest.mark.parametrize(
    "build",
    [
        lambda p, x: q.exp(x) * q.sqrt(x) * q.sqrt(x ** 3 + 2 * x ** 2 + x),
        lambda p, x: q.exp(x) * (q.sqrt(x) + q.sqrt(4 * x)),
        lambda p, x: q.exp(x) * q.sqrt(2 * x + q.sqrt(3 * x ** 2)),
    ],
    ids=["square_product", "constant_ratio", "denesting"],
)
def test_splitting_fields_are_not_proofs(pool, x, build):
    f = build(pool, x)
    try:
        answered(f, x)
    except q.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)


# Cut short at any step count, each case stops with the budget error or with
# its full outcome: a proof never comes from an interrupted search, and an
# answer always differentiates back.
@pytest.mark.parametrize(
    "build",
    [
        lambda p, x: D(q.exp(x ** 2) * q.sqrt(q.exp(x) + 1), x),
        lambda p, x: D(q.exp(x) * q.sqrt(x) * q.sqrt(x + 1), x),
        lambda p, x: q.exp(x) * (q.sqrt(x) + q.sqrt(x + 1)),
        lambda p, x: q.exp(x) * q.sqrt(1 + q.sqrt(x)),
    ],
    ids=["tower_answer", "compositum_answer", "compositum_proof", "nested_proof"],
)
def test_budget_stops_never_prove(pool, x, build):
    assert_budget_stops_never_prove(build(pool, x), x, range(1, 2800, 11), points=TOWER_POINTS)


# One radical P^(1/n), n ≥ 3, of a polynomial in the algebraic integrator: the
# components b_i·y^i of the answer solve rational equations; the rational
# part goes through the driver.
SIMPLE = "simple_radical_risch"
GENERAL = "simple_radical_risch_general"
# Radicands of degree 2 and more: the genus-zero parametrisation before it in
# the cascade takes the linear ones.
SIMPLE_RADICAL_ANSWERS = [
    ("cube_root", lambda p, x: D(x * (x ** 2 + 3) ** p.rational(1, 3), x), SIMPLE),
    ("fourth_root_times_line", lambda p, x: D((x + 1) * (x ** 2 + 1) ** p.rational(5, 4), x), SIMPLE),
    ("derivative_cube_root", lambda p, x: D(x ** 2 * (x ** 2 + 1) ** p.rational(1, 3), x), SIMPLE),
    ("with_rational_part", lambda p, x: D(x ** 3 + (1 - x ** 2) ** p.rational(4, 5), x), SIMPLE),
    # x³ + x² = x²·(x + 1): monic with a repeated factor, y³ − P still irreducible.
    ("repeated_factor", lambda p, x: D(x * (x ** 3 + x ** 2) ** p.rational(2, 3), x), GENERAL),
]


@pytest.mark.parametrize("name,build,step", SIMPLE_RADICAL_ANSWERS, ids=[a[0] for a in SIMPLE_RADICAL_ANSWERS])
def test_simple_radical_answers(pool, x, name, build, step):
    r = answered(build(pool, x), x)
    assert step in rules(r), rules(r)


# A missing rational solution is no proof here (the logarithmic part on the
# curve is not analysed): ∫(x³ + x²)^(1/3) dx = ∫x^(2/3)·(x + 1)^(1/3) dx is
# elementary by Chebyshev's theorem ((m + 1)/n + p = 2), yet its y component
# has no rational solution. The route says so and refuses.
def test_simple_radical_verdict_is_a_refusal(pool, x):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate((x ** 3 + x ** 2) ** pool.rational(1, 3), x)
    assert e.value.code == "E-INT-001", str(e.value)
    assert "simple-radical route: " in str(e.value)


# A radicand past the degree cap is refused before any gcd or equation.
def test_simple_radical_caps_the_radicand(pool, x):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate((x ** 600 + x + 1) ** pool.rational(1, 3), x)
    assert e.value.code == "E-INT-001"
    assert "simple-radical route" not in str(e.value)
