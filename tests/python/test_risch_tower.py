"""The Risch stage on towers of three or more generators, and on towers with
several generators on one level: answers checked by differentiation, proofs
cross-checked with SymPy's Risch decision procedure, generators algebraic over
the tower below never proved non-elementary."""
import random

import pytest

import quorvane as q
from risch_checks import D, answered_or_declined, checked, proved_non_elementary
from sympy_derivative import assert_derivative

E, L = q.exp, q.log


DEEP_ANSWERS = [
    ("exp_exp_exp_chain", lambda x: E(E(E(x))) * E(E(x)) * E(x), "risch_exp"),
    ("log_log_log_log", lambda x: 1 / (x * L(x) * L(L(x)) * L(L(L(x)))), "risch_log"),
    ("two_generators_below", lambda x: D(E(E(x) + L(x) + x ** 2), x), "risch_exp"),
    ("exp_over_log_log", lambda x: D(x * E(E(x)) * L(L(x)), x), "risch_log"),
    ("exp_of_x_log_x_times_exp", lambda x: D(E(x * L(x)) * E(x), x), "risch_exp"),
    # A polynomial in its first logarithm: the logarithmic case by parts.
    ("three_logs_by_parts", lambda x: D(L(L(L(x))) * x, x), "risch_log_ibp"),
    ("mixed_sum_exponent", lambda x: D((E(x) + L(x)) * E(E(x) + x * L(x)), x), "risch_exp"),
    ("hermite_on_the_third_level", lambda x: D(x / (E(E(E(x))) + x), x), "risch_exp"),
    # exp(eˣ/2) and exp(eˣ) share one level: exp(eˣ/2)³.
    ("merged_exponentials_on_one_level", lambda x: E(E(x) / 2) * E(E(x)) * E(x), "risch_exp"),
    ("residue_on_the_third_level", lambda x: E(E(x)) * E(x) * E(E(E(x))) / (E(E(E(x))) + 1), "risch_exp"),
]


@pytest.mark.parametrize("name,build,step", DEEP_ANSWERS, ids=[c[0] for c in DEEP_ANSWERS])
def test_deep_tower_answers_hold_by_differentiation(pool, x, name, build, step):
    r = checked(build(x), x)
    assert step in [s["rule"] for s in r.steps], [s["rule"] for s in r.steps]


def test_exp_times_log_sum_is_one_product(pool, x):
    assert_derivative(checked(E(x) * L(x) + E(x) / x, x).value, E(x) * L(x) + E(x) / x)


DEEP_PROOFS = [
    ("exp_exp_exp", lambda x: E(E(E(x))), "has no solution in Q(x)(exp(x))(exp(exp(x)))"),
    ("exp_exp_times_log", lambda x: E(E(x)) * L(x), "no elementary integral"),
    ("gaussian_times_exp_exp", lambda x: E(x ** 2) * E(E(x)), "has no solution"),
    ("log_log_log_reciprocal", lambda x: 1 / L(L(L(x))), "residues"),
]


@pytest.mark.parametrize("name,build,why", DEEP_PROOFS, ids=[c[0] for c in DEEP_PROOFS])
def test_deep_tower_proofs_agree_with_sympy(pool, x, name, build, why):
    assert why in proved_non_elementary(build(x), x)


def test_generators_algebraic_over_the_tower_are_never_proofs(pool, x):
    # exp(2·log x) = x², exp(x + log x) = x·eˣ over a tower holding log x,
    # log(x·eˣ) over one holding log x and eˣ, log(x²) = 2·log x.
    for f in (E(2 * L(x)) * E(E(x)) * x, E(x + L(x)) * L(L(x)) * L(x), L(x * E(x)) * E(E(x)) * L(x),
              L(x ** 2) * L(L(x)) * E(x)):
        answered_or_declined(f, x)


def test_antidifferentiation_oracle_over_three_levels(pool, x):
    """F over towers of three generators (exp and log mixed, several on one
    level): F' integrates back and is never proved non-elementary."""
    rng = random.Random(7)
    towers = [
        lambda: [E(x), E(E(x)), E(E(E(x)))],
        lambda: [L(x), L(L(x)), L(L(L(x)))],
        lambda: [E(x), L(x), E(E(x) + L(x) * x)],
        lambda: [L(x), E(x), L(L(x))],
        lambda: [E(x ** 2), L(x), E(E(x ** 2))],
    ]

    def coeff(ts):
        c = rng.choice([1, 2, -1, x, x + 1])
        return c * rng.choice(ts[:2] + [1])

    answered = 0
    for i in range(20):
        ts = towers[i % len(towers)]()
        F = coeff(ts) * ts[2] + coeff(ts) * ts[rng.randint(0, 2)]
        if i % 3 == 0:
            F = F + x / (ts[2] + rng.choice([1, x]))
        f = D(F, x)
        answered += answered_or_declined(f, x)
    assert answered >= 15


# Residues that are the conjugate roots of an irreducible quadratic: the
# arctangent form for complex roots, two logarithms with the square root
# explicit for real roots, on the first level and above it.
QUADRATIC_RESIDUES = [
    ("atan_of_exp", lambda x: E(x) / (E(2 * x) + 1), "atan"),
    ("atan_of_log", lambda x: 1 / (x * (L(x) ** 2 + 1)), "atan"),
    ("atan_shifted_centre", lambda x: 1 / (x * (L(x) ** 2 + 2 * L(x) + 3)), "atan"),
    ("log_and_atan_together", lambda x: (L(x) + 2) / (x * (L(x) ** 2 + L(x) + 1)), "atan"),
    ("gaussian_atan", lambda x: x * E(x ** 2) / (E(2 * x ** 2) + 1), "atan"),
    ("real_sqrt_two", lambda x: 1 / (x * (L(x) ** 2 - 2)), "sqrt"),
    ("real_sqrt_two_exp", lambda x: E(x) / (E(2 * x) - 2), "sqrt"),
    ("atan_on_the_second_level", lambda x: E(x) * E(E(x)) / (E(2 * E(x)) + 4), "atan"),
    ("atan_on_the_third_level", lambda x: 1 / (x * L(x) * (L(L(x)) ** 2 + 1)), "atan"),
    ("atan_over_three_exponentials", lambda x: E(E(x)) * E(x) / (E(2 * E(E(x))) + 1) * E(E(E(x))), "atan"),
]


@pytest.mark.parametrize("name,build,form", QUADRATIC_RESIDUES, ids=[c[0] for c in QUADRATIC_RESIDUES])
def test_quadratic_residues_give_real_forms(pool, x, name, build, form):
    r = checked(build(x), x)
    assert form in str(r.value), str(r.value)
    assert r.steps[0]["rule"] in ("risch_exp", "risch_log"), [s["rule"] for s in r.steps]


def test_residues_of_degree_three_are_declined_never_proved(pool, x):
    # R(z) with an irreducible cubic factor: no logarithm over its field is formed here.
    f = E(E(x)) * E(x) / (E(3 * E(x)) - 2)
    answered_or_declined(f, x)
