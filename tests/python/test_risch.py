"""The Risch stage of integrate: one-generator exponential and logarithmic towers,
answers checked by differentiation, proofs of non-elementarity cross-checked with
SymPy's Risch decision procedure."""
import random

import pytest
import sympy
from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

import quorvane as q
from risch_checks import D, answered_or_declined, checked, proved_non_elementary
from sympy_derivative import SX, to_sympy


# Integrands the elementary rules leave and the Risch stage answers.
ELEMENTARY = [
    ("exp_rde_polynomial", lambda x: (2 * x ** 2 + 1) * q.exp(x ** 2)),
    ("exp_rde_rational", lambda x: (x - 1) / x ** 2 * q.exp(x)),
    ("exp_reciprocal_argument", lambda x: (1 - 1 / x) * q.exp(1 / x)),
    ("exp_powers_of_one_generator", lambda x: (2 * x + 1) * q.exp(x ** 2 + x) + (4 * x + 2) * q.exp(2 * x ** 2 + 2 * x)),
    ("exp_negative_power", lambda x: (1 - 2 * x ** 2) * q.exp(-x ** 2) + x * q.exp(x ** 2)),
    ("log_polynomial", lambda x: x ** 2 * q.log(x) ** 2),
    ("log_rational_argument", lambda x: q.log(x ** 2 + 1) ** 2 * 2 * x / (x ** 2 + 1)),
    ("log_cubed_over_x", lambda x: q.log(x) ** 3 / x + q.log(x)),
    ("exp_over_log", lambda x: q.exp(x ** 2) * (2 * x * q.log(x) + 1 / x)),
    ("exp_over_log_squared", lambda x: q.diff(q.exp(x ** 2) * (x * q.log(x) ** 2 + q.log(x) / (x + 1)), x).value),
]


@pytest.mark.parametrize("name,build", ELEMENTARY, ids=[c[0] for c in ELEMENTARY])
def test_answers_hold_by_differentiation(pool, x, name, build):
    checked(build(x), x)


def test_risch_steps_name_the_case(pool, x):
    r = checked((2 * x ** 2 + 1) * q.exp(x ** 2), x)
    assert "risch_exp" in [s["rule"] for s in r.steps]


# Proofs: the tower has one generator, transcendental over Q(x).
NON_ELEMENTARY = [
    ("gaussian_growth", lambda x: q.exp(x ** 2), "no rational solution"),
    ("exp_over_polynomial_coefficient", lambda x: (x ** 2 + 1) * q.exp(x ** 2), "no rational solution"),
    ("exp_of_reciprocal", lambda x: q.exp(1 / x), "no rational solution"),
    ("exp_of_rational", lambda x: q.exp(x / (x + 1)), "no rational solution"),
    ("polylog_shape", lambda x: q.log(x) ** 2 / (x + 1), "not a constant multiple"),
    ("log_of_quadratic", lambda x: q.log(x ** 2 + 1) / x, "not a constant multiple"),
    ("exp_over_log", lambda x: q.exp(x ** 2) * q.log(x), "no rational solution"),
    ("exp_over_log_descent", lambda x: x * q.exp(x) * q.log(x) ** 2, "no rational solution"),
    ("exp_over_log_sum", lambda x: q.exp(x) * q.log(x) / x + q.exp(x) * q.log(x), "no rational solution"),
]


@pytest.mark.parametrize("name,build,why", NON_ELEMENTARY, ids=[c[0] for c in NON_ELEMENTARY])
def test_proofs_agree_with_sympy(pool, x, name, build, why):
    assert why in proved_non_elementary(build(x), x)


def test_dependent_exponentials_are_never_proved_non_elementary(pool, x):
    # exp(2x) is exp(x)²: one generator, and the integrand is elementary.
    checked(q.exp(q.exp(x)) * q.exp(2 * x), x)
    checked((x + 1) * q.exp(2 * x) + q.exp(x) / 2, x)
    # exp(x) and exp(x²) are two independent generators: a proof over the
    # tower Q(x)(eˣ)(exp(x²))(log x), in agreement with SymPy.
    assert "has no solution in Q(x)(exp(x))" in proved_non_elementary(q.exp(x) * q.exp(x ** 2) * q.log(x), x)


def test_exponentials_of_logarithms_are_algebraic(pool, x):
    # exp(q·log u) = u^q is no new generator: integrated as a radical, never a proof.
    r = checked(q.exp(q.log(x) / 2) / (x + 1), x)
    assert "exp_of_log" in [s["rule"] for s in r.steps]
    F = sympy.sympify("2*sqrt(x) - 2*atan(sqrt(x))", locals={"x": SX})
    diff = sympy.simplify(to_sympy(r.value) - F)
    assert diff.free_symbols == set(), diff
    checked(x * q.exp(q.log(x) / 3), x)
    checked(q.exp(2 * q.log(x)) * q.exp(x), x)


def test_sizes_are_capped_before_work(pool, x):
    # Large powers are refused before any polynomial is multiplied out; the
    # step budget shows no conversion ran.
    q.push_budget(max_steps=200)
    try:
        for f in (x ** (2 ** 32 - 1) * q.exp(x ** 2), q.log(x) ** 200000):
            with pytest.raises(q.IntegrationError) as e:
                q.integrate(f, x)
            assert e.value.code == "E-INT-001", str(e.value)
    finally:
        q.pop_budget()
    # Past the degree cap the stage declines instead of proving anything.
    with pytest.raises(q.IntegrationError) as e:
        q.integrate((x + 1) ** 300 * q.exp(x ** 3), x)
    assert e.value.code == "E-INT-001"


def test_budget_stop_is_the_budget_error(pool, x):
    f = (x ** 40 + 3 * x ** 7 + 1) * q.exp(x ** 5 + x) + q.log(x) ** 30 * x ** 20
    q.push_budget(max_steps=60)
    try:
        with pytest.raises(q.BudgetExceededError):
            q.integrate(f, x)
    finally:
        q.pop_budget()


def test_random_exponential_towers_against_sympy(pool, x):
    """Derivatives of random y·exp(η) integrate back; random a·exp(η) are decided,
    and every proof agrees with SymPy's risch_integrate."""
    rng = random.Random(5)

    def poly(deg):
        return sum(rng.randint(-3, 3) * x ** k for k in range(deg + 1)) + x ** deg

    answered = proofs = 0
    for _ in range(12):
        eta = poly(rng.randint(2, 3))
        y = poly(rng.randint(0, 2)) / (x + rng.randint(1, 4))
        F = y * q.exp(eta)
        f = q.diff(F, x).value
        checked(f, x)
        answered += 1
        g = poly(rng.randint(0, 2)) * q.exp(eta)
        try:
            checked(g, x)
        except q.IntegrationError as e:
            if e.code == "E-INT-004":
                assert risch_integrate(to_sympy(g), SX).has(NonElementaryIntegral), str(g)
                proofs += 1
    assert answered == 12 and proofs >= 4


def test_random_logarithmic_polynomials_against_sympy(pool, x):
    rng = random.Random(11)
    proofs = 0
    for _ in range(10):
        g = x + rng.randint(1, 3)
        F = sum((rng.randint(-2, 2) * x ** rng.randint(0, 2) + 1) * q.log(g) ** k for k in range(1, 4))
        checked(q.diff(F, x).value, x)
        h = q.log(g) ** rng.randint(1, 3) / (x + rng.randint(4, 6))
        try:
            checked(h, x)
        except q.IntegrationError as e:
            assert e.code == "E-INT-004", str(e)
            assert risch_integrate(to_sympy(h), SX).has(NonElementaryIntegral), str(h)
            proofs += 1
    assert proofs >= 5


# θ in a denominator: Hermite reduction and the residues on one level, and
# towers of two levels; each answer names the Risch step that built it.
TOWER_ANSWERS = [
    ("log_squared_denominator", lambda x: q.log(x) / (x * (q.log(x) + 1) ** 2), "risch_log"),
    ("log_residues", lambda x: 1 / (x * q.log(x) * (q.log(x) + 1) ** 2), None),
    ("log_hermite_and_residue", lambda x: (q.log(x) ** 2 + 1) / (x * q.log(x) ** 3), None),
    ("log_rational_in_theta", lambda x: D(q.log(x) / (q.log(x) ** 2 + x), x), "risch_log"),
    ("exp_residue_with_eta_correction", lambda x: x * q.exp(x ** 2) / (q.exp(x ** 2) + 1), None),
    ("exp_rational_in_theta", lambda x: D(x / (q.exp(x) + x), x), "risch_exp"),
    ("exp_rational_square", lambda x: D(q.exp(x) / (q.exp(x) ** 2 + x), x), "risch_exp"),
    ("two_levels_exp_exp", lambda x: D((q.exp(x) ** 2 + 1) * q.exp(q.exp(x)) / (x + 1), x), "risch_exp"),
    ("two_levels_exp_of_sum", lambda x: q.exp(x + q.exp(x)), "risch_exp"),
    ("two_levels_exp_log", lambda x: D(x * q.exp(x * q.log(x)), x), "risch_exp"),
    ("two_levels_log_log", lambda x: D(x * q.log(q.log(x)) ** 2, x), "risch_log_ibp"),
    ("upper_log_residue", lambda x: 1 / (x * q.log(x) * q.log(q.log(x))), "risch_log"),
    ("upper_log_hermite", lambda x: D(x / (q.log(q.log(x)) + 1), x), "risch_log"),
    ("upper_log_mixed", lambda x: D(q.log(q.log(x)) / (q.log(q.log(x)) + q.log(x)), x), "risch_log"),
    ("upper_exp_hermite", lambda x: D(q.exp(x) / (q.exp(q.exp(x)) + x), x), "risch_exp"),
    ("upper_exp_residue", lambda x: q.exp(x) * q.exp(q.exp(x)) / (q.exp(q.exp(x)) + 1), None),
]


@pytest.mark.parametrize("name,build,step", TOWER_ANSWERS, ids=[c[0] for c in TOWER_ANSWERS])
def test_tower_answers_hold_by_differentiation(pool, x, name, build, step):
    r = checked(build(x), x)
    if step:
        assert step in [s["rule"] for s in r.steps], [s["rule"] for s in r.steps]


TOWER_PROOFS = [
    ("simple_pole_gaussian", lambda x: 1 / (q.exp(x ** 2) + 1), "residues"),
    ("moving_residue_exp", lambda x: q.exp(x ** 2) / (q.exp(x ** 2) + x), "residues"),
    ("moving_residue_log", lambda x: q.log(x) / (q.log(x) + x), "residues"),
    ("double_pole_log", lambda x: 1 / (q.log(x) + 1) ** 2, "residues"),
    ("double_pole_exp", lambda x: 1 / (x + q.exp(x)) ** 2, "residues"),
    ("exp_of_x_log_x", lambda x: q.exp(x * q.log(x)), "has no solution in Q(x)(log(x))"),
    ("exp_of_log_squared", lambda x: q.exp(q.log(x) ** 2), "has no solution in Q(x)(log(x))"),
    ("x_exp_exp", lambda x: x * q.exp(q.exp(x)), "has no solution in Q(x)(exp(x))"),
    ("upper_log_reciprocal", lambda x: 1 / q.log(q.log(x)), "residues"),
    ("upper_exp_simple_pole", lambda x: 1 / (q.exp(q.exp(x)) + 1), "residues"),
    ("upper_exp_moving_residue", lambda x: q.exp(q.exp(x)) / (q.exp(x) + q.exp(q.exp(x))), "residues"),
]


@pytest.mark.parametrize("name,build,why", TOWER_PROOFS, ids=[c[0] for c in TOWER_PROOFS])
def test_tower_proofs_agree_with_sympy(pool, x, name, build, why):
    assert why in proved_non_elementary(build(x), x)


def test_upper_generator_algebraic_over_the_lower_is_never_a_proof(pool, x):
    # exp(x + log x) = x·exp(x) and exp(2·exp(x))·exp(exp(x)) = exp(exp(x))³:
    # read over a certified tower or declined, never proved non-elementary.
    for f in (q.exp(x + q.log(x)) * q.log(x), q.exp(2 * q.exp(x)) * q.exp(q.exp(x)) * q.exp(x),
              q.log(q.exp(x) * x) / x):
        answered_or_declined(f, x)


def test_random_simple_parts_against_sympy(pool, x):
    """a/d with d squarefree in exp(x²) or log(x): every proof agrees with SymPy,
    every answer differentiates back."""
    rng = random.Random(31)
    proofs = answers = 0
    for _ in range(10):
        t = q.exp(x ** 2) if rng.random() < 0.5 else q.log(x)
        a = rng.randint(1, 3) * x ** rng.randint(0, 1) + rng.randint(-2, 2)
        d = t + rng.choice([1, 2, x, x + 1])
        f = a / d if rng.random() < 0.5 else a * t / (d * (t + rng.randint(3, 4)))
        try:
            checked(f, x)
            answers += 1
        except q.IntegrationError as e:
            if e.code == "E-INT-004":
                assert risch_integrate(to_sympy(f), SX).has(NonElementaryIntegral), str(f)
                proofs += 1
    assert proofs >= 4


def radical(pool, d, n):
    return q.sqrt(pool.integer(d)) if n == 2 else pool.integer(d) ** pool.rational(1, n)


# Integer radicals: reduced to their lowest index before the field is built.
def test_number_field_answers_and_proofs(pool, x):
    s2 = radical(pool, 2, 2)
    for f in ((2 * x ** 2 + 1 + s2 * x) * q.exp(x ** 2),
              D((x + radical(pool, 8, 6)) * q.exp(x ** 2), x),
              D((x + s2) / (x + 1) * q.exp(x ** 2), x),
              D(x * q.exp(x ** 2) / (x + radical(pool, 9, 4)), x)):
        r = checked(f, x)
        assert "risch_exp" in [s["rule"] for s in r.steps]
    for f, field in (((x + s2) * q.exp(x ** 2), "K = Q(sqrt(2))"),
                     ((x + radical(pool, 4, 4)) * q.exp(x ** 2), "K = Q(sqrt(2))"),
                     ((x + radical(pool, 9, 4)) * q.exp(x ** 2), "K = Q(sqrt(3))"),
                     ((x ** 2 + radical(pool, 2, 3)) * q.exp(x ** 3), "K = Q(2^(1/3))")):
        assert field in proved_non_elementary(f, x)


# Two square roots: K = Q(√a + √b), a < b after reduction to the lowest index.
def test_two_square_roots_answers_and_proofs(pool, x):
    s2, s3, s8 = radical(pool, 2, 2), radical(pool, 3, 2), radical(pool, 8, 2)
    for f in ((s2 + s3) * x * q.exp(x ** 2),
              D((s2 * x + s3) * q.exp(x ** 2), x),
              D((x + s3) / (x + s2) * q.exp(x ** 2), x),
              D((x * s8 + radical(pool, 12, 2)) / x * q.exp(x ** 2), x)):
        checked(f, x)
    for f in ((x + s2 + s3) * q.exp(x ** 2), (s3 * x + s2) * q.exp(x ** 3), (x + s8 + radical(pool, 27, 2)) * q.exp(x ** 2)):
        why = proved_non_elementary_where_sympy_decides(f, x)
        assert "K = Q(sqrt(2), sqrt(3))" in why, why


def proved_non_elementary_where_sympy_decides(f, x):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(f, x)
    assert e.value.code == "E-INT-004", str(e.value)
    try:
        decided = risch_integrate(to_sympy(f), SX)
    except NotImplementedError:
        decided = None
    if decided is not None:
        assert decided.has(NonElementaryIntegral), str(f)
    return str(e.value)


def test_radicals_without_a_field_decline_never_fatal(pool, x):
    s2, c3 = radical(pool, 2, 2), radical(pool, 3, 3)
    for f in ((x + s2 + c3) * q.exp(x ** 2), (x + s2) ** (10 ** 9) * q.exp(x ** 2), q.exp(x ** 2) / (x * s2 - 2 * x / s2)):
        with pytest.raises(q.IntegrationError) as e:
            q.integrate(f, x)
        assert e.value.code == "E-INT-001", str(e.value)


def test_antidifferentiation_oracle_over_denominators_and_two_levels(pool, x):
    """F rational in one generator, or over two levels (exp(exp(x)), log(log(x))
    with coefficients rational in the lower generator): F' integrates back and
    is never proved non-elementary."""
    rng = random.Random(41)

    def poly(t):
        return sum(rng.randint(-2, 2) * t ** k for k in range(1, rng.randint(1, 2) + 1)) + t + rng.randint(-2, 2)

    answered = 0
    for i in range(24):
        theta = [q.exp(x), q.log(x), q.exp(x ** 2), q.log(x + 1)][i % 4]
        F = poly(theta) / (theta + rng.choice([1, x, 2 * x + 1]))
        if i % 8 == 0:
            F = F + poly(theta) * q.exp(theta) / (x + rng.randint(1, 3))
        elif i % 8 == 1:
            F = F + poly(theta) * q.log(theta) * (x + rng.randint(0, 2))
        elif i % 8 == 4:
            F = F + poly(theta) / (q.exp(theta) + rng.choice([1, x]))
        elif i % 8 == 5:
            F = F + poly(theta) / (q.log(theta) + rng.choice([1, theta]))
        f = D(F, x)
        answered += answered_or_declined(f, x)
    assert answered >= 20


def test_antidifferentiation_oracle_never_proves_non_elementary(pool, x):
    """Derivatives of random elementary F built from exp, log and rational functions:
    an answer must differentiate back; a proof of non-elementarity is a bug."""
    rng = random.Random(23)

    def rat():
        num = sum(rng.randint(-3, 3) * x ** k for k in range(rng.randint(0, 2) + 1)) + 1
        return num / (x + rng.randint(1, 5)) if rng.random() < 0.5 else num

    answered = 0
    for _ in range(30):
        eta = rng.randint(1, 2) * x ** rng.randint(1, 3) + rng.randint(0, 2) * x
        g = x + rng.randint(1, 4) if rng.random() < 0.5 else x
        F = rat() * q.exp(eta)
        if rng.random() < 0.6:
            F = F + rat() * q.log(g) ** rng.randint(1, 3)
        if rng.random() < 0.4:
            F = F + rat() * q.exp(eta) * q.log(g)
        f = q.diff(F, x).value
        answered += answered_or_declined(f, x)
    assert answered >= 25


# By parts after a proof still reaches special-function forms; proofs taken as
# given for its chain never surface as a verdict's reason.
def test_by_parts_after_a_proof_keeps_special_forms(pool, x):
    for f, name in [(q.exp(x) / x ** 2, "Ei"), (q.sin(x) / x ** 2, "Ci"), (q.exp(2 * x) / x ** 2, "Ei")]:
        r = checked(f, x)
        assert name in str(r.value), str(r.value)
    r = checked(x * q.exp(x) / (x + 1) ** 2 + q.exp(x) / x ** 2, x)
    assert "Ei" in str(r.value), str(r.value)


@pytest.mark.parametrize("build", [
    lambda x: 1 / (q.exp(q.exp(x)) + 1),
    lambda x: 1 / q.log(q.log(x)),
    lambda x: (q.exp(x) + 1 - x * q.exp(x)) / (q.exp(x) + x) ** 2,
    lambda x: 1 / (q.log(x) + 1) ** 2,
])
def test_proofs_after_by_parts_give_their_own_reason(pool, x, build):
    why = proved_non_elementary(build(x), x)
    assert "residues" in why and "differs from a non-elementary" not in why, why
