"""One radical a^(1/n) whose radicand lies in a single level exp(q) or log(q):
answers of the same shape (differentiated back), proofs by the residue
criterion, and a random oracle of known elementary integrands that is never
proved non-elementary."""
import random

import pytest
import sympy
from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

import quorvane as q
from risch_checks import answered_or_declined, checked

STEP = "risch_radical_over_transcendental"


def rules(r):
    return [s["rule"] for s in r.steps]


# Antiderivatives F whose derivatives only this strategy integrates.
ANSWERS = [
    ("x_sqrt_log", lambda p, x: x * q.log(x) ** p.rational(1, 2)),
    ("x_cube_root_log", lambda p, x: x * q.log(x) ** p.rational(1, 3)),
    ("exp_sqrt_exp_plus_x", lambda p, x: q.exp(x) * (q.exp(x) + x) ** p.rational(1, 2)),
    ("x2_over_sqrt_log_plus_x", lambda p, x: x ** 2 * (q.log(x) + x) ** p.rational(-1, 2)),
    ("two_powers", lambda p, x: (x * (q.exp(x ** 2) + x) ** p.rational(1, 3) + (q.exp(x ** 2) + x) ** p.rational(2, 3))),
    # The y-free part goes through the driver.
    ("with_free_part", lambda p, x: x * q.exp(x) + x ** 2 * (q.exp(x) + x) ** p.rational(1, 2)),
    ("with_free_log_part", lambda p, x: q.log(x) ** 2 / 2 + (q.log(x) + x) ** p.rational(3, 2)),
]


@pytest.mark.parametrize("name,build", ANSWERS, ids=[a[0] for a in ANSWERS])
def test_answers_of_the_same_shape(pool, x, name, build):
    f = q.diff(build(pool, x), x).value
    r = checked(f, x)
    assert STEP in rules(r), rules(r)


# SymPy's risch_integrate has no algebraic case (NotImplementedError), so each
# proof is confirmed through u = √(θ + 2), which turns the integrand into a
# transcendental one in u that SymPy decides. By hand: over θ = exp(x) the
# poles θ = −x carry the residues ±√(2 − x)/(1 − x), over θ = log(x) the
# residues ±x·√(2 − x)/(x + 1); neither is constant.
U = sympy.Symbol("u")
PROOFS = [
    ("exp", lambda p, x: q.sqrt(q.exp(x) + 2) / (q.exp(x) + x),
     2 * U ** 2 / ((U ** 2 - 2) * (U ** 2 - 2 + sympy.log(U ** 2 - 2)))),
    ("log", lambda p, x: q.sqrt(q.log(x) + 2) / (q.log(x) + x),
     2 * U ** 2 * sympy.exp(U ** 2 - 2) / (U ** 2 - 2 + sympy.exp(U ** 2 - 2))),
]


@pytest.mark.parametrize("name,build,substituted", PROOFS, ids=[a[0] for a in PROOFS])
def test_proofs_by_the_residue_criterion(pool, x, name, build, substituted):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(pool, x), x)
    assert e.value.code == "E-INT-004"
    assert "fails the residue criterion" in str(e.value)
    assert risch_integrate(substituted, U).has(NonElementaryIntegral)


def test_a_budget_stop_stays_the_budget_error(pool, x):
    # Across the step counts where the work runs out, the answer or the budget
    # error: never a decline or a proof.
    F = x * q.exp(x) + x ** 2 * (q.exp(x) + x) ** pool.rational(1, 2)
    f = q.diff(F, x).value
    outcomes = set()
    for steps in range(20, 401, 20):
        q.push_budget(max_steps=steps)
        try:
            q.integrate(f, x)
            outcomes.add("answer")
        except q.BudgetExceededError:
            outcomes.add("budget")
        finally:
            q.pop_budget()
    assert outcomes == {"answer", "budget"}


def test_no_proof_without_a_sound_place(pool, x):
    # Constant residues ±√2: elementary, answered by some stage or declined.
    e = q.exp(x)
    assert answered_or_declined(q.sqrt(e + 1) / (e - 1), x)
    # The pole sits on a zero of the radicand, and a square radicand: no proof.
    for f in (q.sqrt(e + x) / (e + x) ** 2, q.sqrt((e + x) ** 2) / (e + 1)):
        answered_or_declined(f, x)


def test_random_derivatives_integrate_back(pool, x):
    """F = b·a^(i/n) over θ = exp or log of a random polynomial: F′ is answered
    and differentiates back, or declined; never proved non-elementary. The
    polynomials are positive on the sample points, so that the candidates
    have real values there."""
    rng = random.Random(43)

    def poly(deg):
        return sum(rng.randint(0, 3) * x ** k for k in range(deg)) + x ** deg + rng.randint(1, 3)

    answered = 0
    for _ in range(16):
        g = poly(rng.randint(1, 2))
        t = q.exp(g) if rng.random() < 0.5 else q.log(g)
        a = t + poly(rng.randint(0, 1)) if rng.random() < 0.7 else t ** 2 + rng.randint(1, 3)
        n = rng.randint(2, 3)
        i = rng.randint(1, n - 1)
        b = poly(rng.randint(0, 2)) * (t if rng.random() < 0.3 else 1)
        F = b * a ** pool.rational(i, n)
        answered += answered_or_declined(q.diff(F, x).value, x)
    assert answered >= 12
