"""The top-coefficient test of the logarithmic case over the field of the
integrand's square roots: derivatives of elementary antiderivatives are never
refuted, and integrands it refutes (SymPy's risch_integrate agrees) still get
the driver's special-function answer, checked by its own verification."""
import random

from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

import quorvane as q
from risch_checks import answered_or_declined
from sympy_derivative import SX, to_sympy


def test_derivatives_with_square_root_coefficients_integrate_back(pool, x):
    rng = random.Random(3)
    r2 = q.sqrt(pool.integer(2))
    log = q.log(x)
    shapes = [lambda c: c / (x + r2), lambda c: c * x, lambda c: c / (x ** 2 - 2), lambda c: c * r2 / (x - r2)]
    answered = 0
    for _ in range(8):
        F = sum(rng.choice(shapes)(rng.randint(1, 3)) * log ** k for k in range(1, rng.randint(2, 3) + 1))
        answered += answered_or_declined(q.diff(F, x).value, x)
    assert answered >= 6


def test_refuted_integrands_keep_the_special_function_answer(pool, x):
    r2 = q.sqrt(pool.integer(2))
    log = q.log(x)
    for f in (log / (x - r2), log * (1 / (x ** 2 - 2) + r2 / x)):
        assert risch_integrate(to_sympy(f), SX).has(NonElementaryIntegral), str(f)
        # SymPy cannot differentiate the dilogarithm: the driver's own check stands.
        r = q.integrate(f, x)
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(r.value)
