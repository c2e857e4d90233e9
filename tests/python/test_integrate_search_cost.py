"""Searches that checked each candidate far more than its verdict needed: the substitutions
enclosed every candidate's residual on boxes although the points alone decide it, and the
logarithms of a candidate were made real one sample point and one logarithm at a time. Each
integrand keeps its outcome (an answer that differentiates back, or the coded decline), and each
ends well inside a step budget that the old checks overran several times."""
import mpmath
import pytest

import quorvane as q
from mp_value import to_mp


def secant_power(a, b, k):
    return lambda p, x, c: (a + b / q.cos(x) ** 2) ** p.rational(k, 2)


# name, integrand, points where an answer is checked (None: declined), step budget it ends in (an
# answer, or the coded decline: the declines once took seconds, and a decline that runs past the
# budget fails as surely as an answer that does)
CASES = [
    ("root_of_sinh_2x_under_cosh", lambda p, x, c: q.cosh(x) / q.sqrt(q.sinh(2 * x)), (0.3, 0.9, 1.6), 300_000),
    ("root_of_sinh_2x_under_sinh", lambda p, x, c: q.sinh(x) / q.sqrt(q.sinh(2 * x)), (0.3, 0.9, 1.6), 300_000),
    ("root_of_sinh_2x_under_cosh_cubed", lambda p, x, c: q.cosh(x) ** 3 / q.sqrt(q.sinh(2 * x)), (0.3, 1.2),
     250_000),
    ("root_of_sinh_4x_under_cosh_2x", lambda p, x, c: q.cosh(2 * x) / q.sqrt(q.sinh(4 * x)), (0.3, 1.2), 120_000),
    ("root_of_cosh_2x_under_cosh", lambda p, x, c: q.cosh(x) / q.sqrt(q.cosh(2 * x)), (-0.7, 1.1), 40_000),
    ("root_of_cosh_2x_under_sinh", lambda p, x, c: q.sinh(x) / q.sqrt(q.cosh(2 * x)), (-0.7, 1.1), 40_000),
    ("secant_difference_three_halves", secant_power(3, -2, 3), (-0.4, 0.1, 0.3), 40_000),
    ("secant_sum_three_halves", secant_power(1, 2, 3), (-1.0, 0.3, 2.0), 40_000),
    ("secant_difference_half", secant_power(4, -5, 1), None, 10_000),
    ("secant_difference_three_halves_declined", secant_power(4, -5, 3), None, 12_000),
    ("secant_difference_five_halves", secant_power(4, -5, 5), None, 10_000),
    ("secant_difference_minus_half", secant_power(4, -5, -1), None, 10_000),
    ("secant_difference_minus_three_halves", secant_power(4, -5, -3), None, 10_000),
    ("cosecant_difference_three_halves", lambda p, x, c: (4 - 5 / q.sin(x) ** 2) ** p.rational(3, 2), None,
     15_000),
    ("acosh_cx_over_x", lambda p, x, c: q.acosh(c * x) / x, None, 300_000),
    ("acosh_2x_over_x", lambda p, x, c: q.acosh(2 * x) / x, None, 250_000),
    ("asinh_cx_over_x", lambda p, x, c: q.asinh(c * x) / x, None, 40_000),
]


@pytest.mark.parametrize("name,build,points,steps", CASES, ids=[r[0] for r in CASES])
def test_outcome_is_kept_and_answers_end_inside_the_budget(pool, x, name, build, points, steps):
    f = build(pool, x, pool.symbol("c"))
    q.push_budget(max_steps=steps)
    try:
        if points is None:
            with pytest.raises(q.IntegrationError) as e:
                q.integrate(f, x)
            assert e.value.code == "E-INT-001", name
            return
        F = q.integrate(f, x).value
    finally:
        q.pop_budget()
    with mpmath.workdps(40):
        for at in points:
            env = {"x": mpmath.mpf(at), "c": mpmath.mpf(2)}
            slope = mpmath.diff(lambda t: to_mp(F, {**env, "x": t}), env["x"])
            assert abs(slope - to_mp(f, env)) < mpmath.mpf(10) ** -25, (name, at)


_OUTER = {"sin": q.sin, "exp": q.exp, "sinh": q.sinh, "atan": q.atan, "log": lambda u: q.log(u + 1)}


@pytest.mark.parametrize("outer,depth", [(o, d) for o in ("sin", "exp", "sinh") for d in (8, 9, 10, 12)]
                         + [("atan", 10), ("log", 10)])
def test_derivatives_of_deep_compositions_integrate_back(pool, x, outer, depth):
    # Nesting alone declines nothing: the search is charged for what it
    # builds, and one substitution answers at any depth.
    f = x
    for _ in range(depth):
        f = _OUTER[outer](f)
    r = q.integrate(q.diff(f, x).value, x)
    assert q.simplify(r.value - f).value == pool.integer(0)

