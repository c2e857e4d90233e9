"""The Risch stage's dispatcher as integrate shows it: tower integrands go to
it before the elementary front, a logarithmic tower is integrated by parts or
by the derivative pattern, a mixed sum term by term; its refusals let the
cascade go on, its budget stops are budget errors, and a relation between
logarithms never becomes a proof."""
import pytest

import quorvane as q
from sympy_derivative import assert_derivative


def rules(r):
    return [s["rule"] for s in r.steps]


ANSWERS = [
    # (name, integrand, named steps the answer must carry, in order of first appearance)
    ("by_parts_per_degree", lambda x: x ** 2 * q.log(x) ** 2, ["risch_log_ibp"]),
    ("log_of_quadratic", lambda x: x * q.log(x ** 2 + 3), ["risch_log_ibp"]),
    # log(x) inside log(log(x)): no polynomial in log(x), the field engines read it.
    ("nested_logs", lambda x: q.log(q.log(x)) / x + q.log(x), ["risch_log"]),
    # cos x lies outside every tower: the field engines decline, and the
    # exponential case takes the sum whole, its θ-free part through the rules.
    ("mixed_sum_exponential_case", lambda x: x * q.exp(x ** 2) + q.log(q.log(x)) / x + q.cos(x), ["risch_exp_rde", "risch_exp"]),
    # Without it the tower of three generators is read whole.
    ("mixed_tower_whole", lambda x: x * q.exp(x ** 2) + q.log(q.log(x)) / x, ["risch_log"]),
]


@pytest.mark.parametrize("name,build,steps", ANSWERS, ids=[a[0] for a in ANSWERS])
def test_tower_answers(pool, x, name, build, steps):
    f = build(x)
    r = q.integrate(f, x)
    assert_derivative(r.value, f)
    named = [s for s in rules(r) if s.startswith("risch")]
    assert [s for s in dict.fromkeys(named)] == steps, rules(r)


def test_refusals_let_the_cascade_go_on(pool, x):
    # log(2) is no generator: the Risch stage refuses, the rules answer.
    r = q.integrate(x * q.log(pool.integer(2)), x)
    assert not any(s.startswith("risch") for s in rules(r))
    assert_derivative(r.value, x * q.log(pool.integer(2)))
    # Zero in disguise through log(2x) = log 2 + log x: no proof of anything.
    two = pool.integer(2)
    for f in (q.log(2 * x) / q.log(x) - q.log(two) / q.log(x) - 1,
              q.log(2 * x) * q.log(x + 1) - q.log(two) * q.log(x + 1) - q.log(x) * q.log(x + 1)):
        try:
            q.integrate(f, x)
        except q.IntegrationError as e:
            assert e.code != "E-INT-004", str(f)


def test_budget_stop_in_the_logarithmic_case(pool, x):
    q.push_budget(max_steps=30)
    try:
        with pytest.raises(q.BudgetExceededError):
            q.integrate(x ** 3 * q.log(x) ** 4 + x * q.log(x ** 2 + 1) ** 2, x)
    finally:
        q.pop_budget()
