"""An exponential over one logarithm: a coefficient polynomial in log(u)
solved one power at a time, answers checked by differentiation, proofs
cross-checked with SymPy's Risch decision procedure, and exponentials that are
algebraic over the logarithms (exp(log(x)/3) = x^(1/3)) never proved
non-elementary."""
import random

import pytest

import quorvane as q
from risch_checks import D, answered_or_declined, proved_non_elementary
from sympy_derivative import assert_derivative

E, L = q.exp, q.log


def rules(r):
    return [s["rule"] for s in r.steps]


ANSWERS = [
    # (name, integrand, whether the polynomial-in-logarithm stage must show)
    ("b1_cancels_a0", lambda x, s2: E(x) * (L(x) + 1 / x), False),
    ("gaussian_log_squared", lambda x, s2: D(E(x ** 2) * L(x) ** 2, x), False),
    ("log_of_shifted_argument", lambda x, s2: D(E(x) * L(x + 1) / x, x), False),
    # A constant factor √2 of the term: the field engines decline, the stage answers.
    ("sqrt2_factor", lambda x, s2: s2 * E(x) * (L(x) + 1 / x), True),
    ("sqrt2_cubic_log", lambda x, s2: s2 * E(-2 * x) * (3 * L(x) ** 2 / x - 2 * L(x) ** 3), True),
    # Beside a term outside every tower, the exponential case takes the sum.
    ("with_a_cosine", lambda x, s2: E(x) * (L(x) + 1 / x) + q.cos(x), False),
]


@pytest.mark.parametrize("name,build,staged", ANSWERS, ids=[a[0] for a in ANSWERS])
def test_answers_hold_by_differentiation(pool, x, name, build, staged):
    f = build(x, q.sqrt(pool.integer(2)))
    r = q.integrate(f, x)
    assert_derivative(r.value, f)
    assert ("risch_exp_poly_in_log" in rules(r)) or not staged, rules(r)


PROOFS = [
    ("exp_times_log_over_sqrt2", lambda x, s2: s2 * E(x ** 2) * L(x)),
    ("gaussian_times_log", lambda x, s2: E(x ** 2) * L(x)),
    ("gaussian_log_of_shift", lambda x, s2: x * E(x ** 2) * L(x + 1)),
    ("exp_times_log_squared", lambda x, s2: E(x) * L(x) ** 2 / x),
    # exp(x + log x) = x·eˣ over a certified tower: the rational-η' case's proof stands.
    ("exp_of_x_plus_log", lambda x, s2: E(x + L(x)) / (x + 1)),
]


@pytest.mark.parametrize("name,build", PROOFS, ids=[p[0] for p in PROOFS])
def test_proofs_agree_with_sympy(pool, x, name, build):
    proved_non_elementary(build(x, q.sqrt(pool.integer(2))), x)


def test_exponentials_algebraic_over_the_logarithms_are_never_proofs(pool, x):
    # Each exponential is a radical or a power of x: the exponential case's
    # "no rational solution" assumes independence and proves nothing here.
    for f in (E(L(x) / 3) / (x + 1), E(L(x) / 2) * L(x) / (x + 1), E(L(x) / 3) * L(x) / (x ** 2 + 1),
              E(2 * L(x) + x) * L(x) / (x + 1)):
        try:
            assert_derivative(q.integrate(f, x).value, f)
        except q.IntegrationError as e:
            assert e.code != "E-INT-004", (str(f), str(e))


def test_antidifferentiation_oracle(pool, x):
    """F = Σ r_j(x)·log(x)^j·exp(p(x)): F' integrates back or is declined,
    never proved non-elementary."""
    rng = random.Random(112)
    rationals = [lambda: 1, lambda: x, lambda: x + 1, lambda: 1 / x, lambda: -2 / (x + 1), lambda: x ** 2 - 3]
    exponents = [x, -x, 2 * x, x ** 2, x ** 3 - x, -x ** 2 / 2]
    answered = 0
    for _ in range(16):
        p = rng.choice(exponents)
        F = sum(rng.choice(rationals)() * L(x) ** j for j in range(rng.randint(1, 3))) * E(p)
        answered += answered_or_declined(D(F, x), x)
    assert answered >= 12
