"""Radicals in the Risch stage over exponentials: a coefficient with one
radical of a polynomial (Q(x)(P^(1/n)), one rational equation per power of the
root) and a radical of a line in exp(c·x) (substituting the radical). Answers
are differentiated back by SymPy at real points of both signs of the radicand
and at complex points; every proof of non-elementarity is checked against
SymPy's risch_integrate on a witness."""
import pytest
import sympy
from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

import quorvane as q
from risch_checks import D, assert_budget_stops_never_prove, checked
from sympy_derivative import SX, assert_derivative, to_sympy


def rules(r):
    return [s["rule"] for s in r.steps]


# Antiderivatives F·exp(η); the integrand is F' and the answer must come from
# the radical extension's step.
EXP_RADICAL_ANSWERS = [
    ("sqrt_linear", lambda p, x: (x + (2 * x + 2) * q.sqrt(x + 1)) * q.exp(x), "risch_exp_sqrt_poly"),
    ("sqrt_quadratic", lambda p, x: q.sqrt(x ** 2 + 1) * q.exp(x ** 2), "risch_exp_sqrt_poly"),
    ("three_halves", lambda p, x: x ** 2 * x ** p.rational(1, 2) * q.exp(x), "risch_exp_sqrt_poly"),
    ("cube_root", lambda p, x: 3 * x * x ** p.rational(1, 3) * q.exp(x), "risch_exp_radical_poly"),
    ("two_powers_of_cube_root", lambda p, x: 3 * x * (x ** p.rational(1, 3) + x ** p.rational(2, 3)) * q.exp(x),
     "risch_exp_radical_poly"),
    ("fourth_root_decaying", lambda p, x: (1 - x) ** p.rational(3, 4) * q.exp(-2 * x), "risch_exp_radical_poly"),
    # Repeated factors: y² = x²(x + 1) and y³ = x²(x + 1) are still fields.
    ("sqrt_repeated_factor", lambda p, x: (x ** 3 + x ** 2) ** p.rational(1, 2) * q.exp(x), "risch_exp_sqrt_poly"),
    ("cube_root_repeated_factor", lambda p, x: x * (x ** 3 + x ** 2) ** p.rational(2, 3) * q.exp(x),
     "risch_exp_radical_poly"),
]


@pytest.mark.parametrize("name,build,step", EXP_RADICAL_ANSWERS, ids=[a[0] for a in EXP_RADICAL_ANSWERS])
def test_exp_times_radical_answers(pool, x, name, build, step):
    f = D(build(pool, x), x)
    r = checked(f, x)
    assert step in rules(r), rules(r)


def test_the_worked_coefficient(pool, x):
    # y' + y = (x + 1) + (2x + 5)·√(x + 1) gives y = x + (2x + 2)·√(x + 1).
    f = q.exp(x) * (x + 1 + (2 * x + 5) * q.sqrt(x + 1))
    assert "risch_exp_sqrt_poly" in rules(checked(f, x))


# Integrands with no elementary antiderivative, each with a witness w(u) =
# f(φ(u))·φ'(u) for a rational φ (u > 0, where the radicals of φ are powers of
# u): were ∫f = F elementary, F(φ(u)) would be an elementary antiderivative of
# w, which SymPy's Risch algorithm decides. The witness is compared with
# f(φ(u))·φ'(u) at two points first. A row without a witness argues in its
# comment.
U = sympy.Symbol("u", positive=True)
E = sympy.exp
SQRT = ("the Risch DE over ℚ(x)(√(", "has no rational solution")
ROOT3 = ("the Risch DE over ℚ(x)(", "^(1/3)) for ∫")
ROOT4 = ("the Risch DE over ℚ(x)(", "^(1/4)) for ∫")
ALGEBRAIC = ("D(v)+D(β)·v=R over ℚ(x)(α) has no rational solution",)
NON_ELEMENTARY = [
    ("exp_sqrt_linear", lambda p, x: q.exp(x) * q.sqrt(x + 1), U ** 2 - 1, 2 * U ** 2 * E(U ** 2 - 1), SQRT),
    ("exp_cube_root", lambda p, x: q.exp(x) * x ** p.rational(1, 3), U ** 3, 3 * U ** 3 * E(U ** 3), ROOT3),
    ("gaussian_sqrt", lambda p, x: q.exp(x ** 2) * q.sqrt(x), U ** 2, 2 * U ** 2 * E(U ** 4), SQRT),
    ("exp_over_sqrt", lambda p, x: q.exp(x) / q.sqrt(x), U ** 2, 2 * E(U ** 2), SQRT),
    ("decaying_fourth_root", lambda p, x: q.exp(-x) * x ** p.rational(1, 4), U ** 4, 4 * U ** 4 * E(-U ** 4),
     ROOT4),
    # x² + 1 = ((u² + 1)/(2u))² at x = (u² − 1)/(2u).
    ("x_gaussian_sqrt_quadratic", lambda p, x: x * q.exp(x ** 2) * q.sqrt(x ** 2 + 1), (U ** 2 - 1) / (2 * U),
     (U ** 2 - 1) / (2 * U) * E(((U ** 2 - 1) / (2 * U)) ** 2) * (U ** 2 + 1) ** 2 / (4 * U ** 3), SQRT),
    # A repeated factor under a cube root: y³ − x²(x + 1) is still irreducible.
    # SymPy does not finish on a witness (an exponential of a rational
    # function), so the argument: the y component is b' + (1 + (3x + 2)/(3x(x + 1)))·b = 1.
    # The coefficient has simple poles with residues 2/3 and 1/3, no positive
    # integer, so b has no pole: b ∈ Q[x]. Then x(x + 1) divides (3x + 2)·b,
    # so b = x(x + 1)·c, and b + b' + (3x + 2)·c/3 = 1 has degree ≥ 2 on the
    # left unless c = 0, which leaves 0 = 1.
    ("cube_root_repeated_factor", lambda p, x: q.exp(x) * (x ** 3 + x ** 2) ** p.rational(1, 3), None, None, ROOT3),
    # High powers of one square root: each product in Q(x)(√P) once doubled
    # the degrees of unreduced fractions, 12 to 60 s and more.
    ("exp_over_sqrt_line_to_the_11th", lambda p, x: q.exp(x) / (x + 1) ** p.rational(11, 2), U ** 2 - 1,
     2 * E(U ** 2 - 1) / U ** 10, SQRT),
    ("exp_over_sqrt_line_to_the_13th", lambda p, x: q.exp(x) / (x + 1) ** p.rational(13, 2), U ** 2 - 1,
     2 * E(U ** 2 - 1) / U ** 12, SQRT),
    ("exp_over_one_plus_sqrt_to_the_10th", lambda p, x: q.exp(x) * (1 + q.sqrt(x)) ** -10, U ** 2,
     2 * U * E(U ** 2) / (1 + U) ** 10, SQRT),
    # Exponentials of an algebraic argument.
    ("exp_sqrt_over_x", lambda p, x: q.exp(q.sqrt(x)) / x, U ** 2, 2 * E(U) / U, ALGEBRAIC),
    ("exp_of_a_cube_root_squared", lambda p, x: q.exp(x ** p.rational(2, 3)), U ** 3, 3 * U ** 2 * E(U ** 2), ALGEBRAIC),
    ("exp_sqrt_quadratic", lambda p, x: q.exp(q.sqrt(x ** 2 + 1)), (U ** 2 - 1) / (2 * U),
     E((U ** 2 + 1) / (2 * U)) * (U ** 2 + 1) / (2 * U ** 2), ALGEBRAIC),
]


@pytest.mark.parametrize("name,build,phi,witness,message", NON_ELEMENTARY, ids=[a[0] for a in NON_ELEMENTARY])
def test_proofs(pool, x, name, build, phi, witness, message):
    f = build(pool, x)
    # Every polynomial product of the stage is a step; the powers above take
    # 2 000 to 20 000 of them.
    q.push_budget(max_steps=50_000)
    try:
        with pytest.raises(q.IntegrationError) as e:
            q.integrate(f, x)
    finally:
        q.pop_budget()
    assert e.value.code == "E-INT-004", str(e.value)
    assert all(part in str(e.value) for part in message), str(e.value)
    if witness is None:
        return
    pulled_back = to_sympy(f).subs(SX, phi) * sympy.diff(phi, U)
    for at in (sympy.Rational(1, 2), sympy.Rational(4, 5)):
        assert abs(complex((pulled_back - witness).subs(U, at).evalf(30))) < 1e-20
    assert risch_integrate(witness, U).has(NonElementaryIntegral), str(witness)


# Roots whose polynomial y^n − P splits are not one field of that shape:
# never a proof. √((x + 1)²)·e^x is |x + 1|·e^x, elementary on each side of
# −1; (x²)^(1/4) is √|x|.
@pytest.mark.parametrize(
    "build",
    [
        lambda p, x: q.exp(x) * q.sqrt((x + 1) ** 2),
        lambda p, x: q.exp(x) * (x ** 2) ** p.rational(1, 4),
        lambda p, x: q.exp(x) * (x ** 4 + 2 * x ** 3 + x ** 2) ** p.rational(1, 2),
    ],
    ids=["square_radicand", "square_under_fourth_root", "square_of_a_quadratic"],
)
def test_reducible_radicals_are_not_proofs(pool, x, build):
    f = build(pool, x)
    try:
        checked(f, x)
    except q.IntegrationError as e:
        assert e.code != "E-INT-004", str(e)


# Antiderivatives v·exp(g), g algebraic: the integrand is their derivative.
ALGEBRAIC_EXP_ANSWERS = [
    ("exp_sqrt", lambda p, x: (2 * q.sqrt(x) - 2) * q.exp(q.sqrt(x))),
    ("exp_cube_root", lambda p, x: 3 * q.exp(x ** p.rational(1, 3))),
    ("exp_cube_root_polynomial", lambda p, x: (3 * x ** p.rational(2, 3) - 6 * x ** p.rational(1, 3) + 6)
     * q.exp(x ** p.rational(1, 3))),
    ("exp_sqrt_quadratic", lambda p, x: q.exp(q.sqrt(x ** 2 + 1))),
    ("rational_coefficient", lambda p, x: q.sqrt(x + 1) / x * q.exp(2 * q.sqrt(x + 1))),
]


@pytest.mark.parametrize("name,build", ALGEBRAIC_EXP_ANSWERS, ids=[a[0] for a in ALGEBRAIC_EXP_ANSWERS])
def test_exp_of_algebraic_answers(pool, x, name, build):
    r = checked(D(build(pool, x), x), x)
    assert "risch_exp_of_algebraic" in rules(r), rules(r)


# A radical of a line in exp(c·x): the integral in u = radical is rational.
SUBSTITUTED = [
    ("cube_root_shifted", lambda p, x: (q.exp(x) + 1) ** p.rational(1, 3)),
    ("cube_root_squared", lambda p, x: (q.exp(x) + 1) ** p.rational(2, 3)),
]


@pytest.mark.parametrize("name,build", SUBSTITUTED, ids=[a[0] for a in SUBSTITUTED])
def test_radical_of_a_line_in_exp(pool, x, name, build):
    r = checked(build(pool, x), x)
    assert "risch_radical_over_exp_subst" in rules(r), rules(r)


# Cut short at any step count, each case stops with the budget error or with
# its full outcome: a proof never comes from an interrupted search, and an
# answer is always one that differentiates back.
@pytest.mark.parametrize(
    "build",
    [
        lambda p, x: q.exp(x) * q.sqrt(x + 1),
        lambda p, x: q.exp(x) * (x + 1 + (2 * x + 5) * q.sqrt(x + 1)),
        lambda p, x: q.exp(q.sqrt(x)) / x,
        lambda p, x: q.exp(x ** p.rational(1, 3)),
        lambda p, x: (q.exp(x) + 1) ** p.rational(1, 3),
    ],
    ids=["sqrt_proof", "sqrt_answer", "algebraic_proof", "algebraic_answer", "substitution_answer"],
)
def test_budget_stops_never_prove(pool, x, build):
    assert_budget_stops_never_prove(build(pool, x), x, range(1, 1200, 23))
