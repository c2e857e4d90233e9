"""The Risch–Norman integrator: integrate_parallel_risch and its stage in integrate.
Answers are differentiated by SymPy and compared at real points of both signs and at
complex points; declines are results with their reason, never verdicts."""
import random

import pytest

import quorvane as q
from sympy_derivative import assert_derivative

NAMES = {"exp": q.exp, "log": q.log}
DID_NOT_CLOSE = "the Risch–Norman ansatz did not close (this is not a non-elementarity result)"


def solved(f, x):
    r = q.integrate_parallel_risch(f, x)
    assert r.solved, (str(f), r.reason)
    assert r.reason is None and r.verification in ("exact", "numeric")
    assert repr(r).startswith(f'ParallelRischResult(solved=True, verification="{r.verification}", antiderivative=')
    assert_derivative(r.antiderivative(), f)
    return r


# heurisch-style integrands: exponentials and logarithms over one ring, hyperbolic
# functions written as exponentials, rational functions times exponentials.
TABLE = [
    "1/x", "x*exp(x)", "x**3*exp(x**2)", "x*exp(-x)", "log(x)", "log(x)**3", "x*log(x)**2", "log(x)/x**2",
    "exp(x)*log(x) + exp(x)/x", "exp(x)*log(x)**2 + 2*exp(x)*log(x)/x", "1/(x*log(x))", "1/(x*log(x)*log(log(x)))",
    "exp(x)/(1 + exp(x))", "1/(exp(x) + 1)", "exp(2*x)/(1 + exp(x))", "exp(x)/(exp(2*x) + 2*exp(x) + 1)",
    "exp(x/2) + exp(x/3)", "exp(x)*exp(exp(x))", "(log(x) + 1)*exp(x*log(x))", "exp(x)*(x**2 + 1)/(x + 1)**2",
    "exp(x)*x/(x + 1)**2", "x*log(x**2 + 1)", "log(x + 1)/x**2", "(2*x + 1)/(x**2 + x)", "1/(x**2 - 1)",
    "exp(x)*(exp(x) + exp(-x))/2", "(exp(x) - exp(-x))*(exp(x) + exp(-x))/4", "(x + exp(x))**2",
    "1/log(x) - 1/log(x)**2", "exp(x)/x - exp(x)/x**2",
]


@pytest.mark.parametrize("src", TABLE)
def test_heurisch_style_integrands(pool, x, src):
    solved(eval(src, NAMES | {"x": x}), x)


def test_exact_gate_and_zero(pool, x):
    r = solved(1 / x, x)
    assert r.verification == "exact" and r.antiderivative() == q.log(x)
    r = q.integrate_parallel_risch(q.exp(x) - q.exp(x), x)
    assert r.solved and r.verification == "exact" and str(r.antiderivative()) == "0"


def test_declines_are_results_with_their_reason(pool, x):
    y = pool.symbol("y")
    cases = [
        (q.exp(x ** 2), DID_NOT_CLOSE),
        (1 / (x ** 2 + 1), DID_NOT_CLOSE),
        (q.exp(x) / x, DID_NOT_CLOSE),
        (q.sin(x), "integrand is outside the exp/log ring: `sin` is outside the exp/log ring"),
        (y * q.exp(x), "integrand is outside the exp/log ring: free symbol `y` is outside the exp/log ring"),
        (q.sqrt(x) + q.exp(x), "integrand is outside the exp/log ring: `sqrt` is outside the exp/log ring"),
        (x ** pool.rational(1, 3),
         "integrand is outside the exp/log ring: non-integer exponent (radical or symbolic power)"),
        (q.log(x) * q.log(2 * x), "generators are not certifiably independent: the tower's logarithm "
         "arguments are multiplicatively dependent modulo constants"),
        (q.log(pool.integer(3)) * x, "generators are not certifiably independent: the tower's logarithm "
         "arguments are multiplicatively dependent modulo constants"),
        (q.exp(x + 1) + q.exp(x), "generators are not certifiably independent: an exponential argument is a "
         "ℚ-combination of the tower's logarithms"),
        (sum(q.exp(x ** k) for k in range(1, 8)), "generator count exceeded the size cap"),
        # Bounds 15 and 15 give a box of 256; 14 and 15 give 240, plus the candidate x.
        (q.exp(x) + x ** 14 * q.exp(14 * x), "ansatz monomial box exceeded the size cap"),
        (q.exp(x) + x ** 13 * q.exp(14 * x), "ansatz size exceeded the size cap"),
        (x ** 65 * q.log(x) ** 3, "exponent magnitude exceeded the size cap"),
    ]
    for f, reason in cases:
        r = q.integrate_parallel_risch(f, x)
        assert (r.solved, r.verification, r.antiderivative(), r.reason) == (False, None, None, reason), str(f)
        assert repr(r) == 'ParallelRischResult(solved=False, reason="' + reason + '")'
    # Not a variable: x + 1 would make the ansatz a constant.
    assert not q.integrate_parallel_risch(x, x + 1).solved


def test_nesting_depth_cap(pool, x):
    def chain(levels):  # exp(exp(…(x))) of the given depth, x counting as 1
        f = x
        for _ in range(levels - 1):
            f = q.exp(f)
        return f

    assert q.integrate_parallel_risch(chain(257), x).reason == "expression nesting depth exceeded the size cap"
    assert q.integrate_parallel_risch(chain(256), x).reason == "exponential atom count exceeded the size cap"


def test_shared_subexpressions_are_walked_once(pool, x):
    f = x
    for _ in range(60):
        f = f * (f + 1)  # 2^60 paths, 121 distinct nodes
    q.push_budget(max_steps=100000)
    try:
        assert not q.integrate_parallel_risch(f, x).solved
    finally:
        q.pop_budget()


def test_integrate_runs_the_stage_after_the_elementary_cascade(pool, x):
    # Three generators: the Risch tower answers first; the ansatz closes the
    # same integrand on its own.
    f = q.diff(q.exp(x) * q.log(x) * q.log(x + 1), x).value
    r = q.integrate(f, x)
    assert [s["rule"] for s in r.steps][:1] == ["risch_log"]
    assert_derivative(r.value, f)
    assert q.integrate_parallel_risch(f, x).solved
    # Two logarithms without an exponential: the logarithmic case integrates by
    # parts, its sub-integrals reaching the dilogarithm; the ansatz only declines.
    g = q.log(x) * q.log(x + 1)
    r = q.integrate(g, x)
    assert "risch_log_ibp" in [s["rule"] for s in r.steps]
    assert r.verification["status"] == "numerically_checked"
    assert not q.integrate_parallel_risch(g, x).solved


def test_budget_stops_and_cancellation_are_budget_errors(pool, x):
    F = (x ** 3 + 2) * q.exp(2 * x) * q.log(x) ** 2 + q.exp(x) / (x + 1)
    f = q.diff(F, x).value
    assert q.integrate_parallel_risch(f, x).solved
    outcomes = set()
    for steps in range(1, 1500, 37):
        q.push_budget(max_steps=steps)
        try:
            r = q.integrate_parallel_risch(f, x)
            assert r.solved, (steps, r.reason)  # never a decline because the budget ran out
            outcomes.add("solved")
        except q.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002"
            outcomes.add("stopped")
        finally:
            q.pop_budget()
    assert outcomes == {"solved", "stopped"}
    q.request_cancel()
    try:
        with pytest.raises(q.BudgetExceededError) as e:
            q.integrate_parallel_risch(q.exp(x) * x, x)
        assert e.value.code == "E-BUDGET-003"
    finally:
        q.clear_cancel()


def random_term(rng, x):
    """A small random expression of x from polynomials, rational functions, exp and log."""
    def poly(deg):
        return sum(rng.randint(-3, 3) * x ** k for k in range(deg + 1)) + rng.choice([1, 2])

    def factor():
        kind = rng.randrange(5)
        if kind == 0:
            return poly(rng.randint(1, 3))
        if kind == 1:
            return poly(rng.randint(0, 2)) / (x + rng.randint(-2, 3)) ** rng.randint(1, 2)
        if kind == 2:
            return q.exp(rng.choice([x, 2 * x, -x, x ** 2, x / 2, 1 / x]))
        if kind == 3:
            return q.log(rng.choice([x, x + 1, x ** 2 + 1, 2 * x + 3])) ** rng.randint(1, 2)
        return 1 / (q.exp(x) + rng.randint(1, 3))

    return factor() * factor() if rng.random() < 0.6 else factor()


def test_antidifferentiation_oracle(pool, x):
    """F random, f = F′: every answer for f must differentiate back to f (SymPy checks);
    declines are counted, and every decline of an elementary f is only a heuristic's miss."""
    rng = random.Random(20261215)
    declined = []
    for _ in range(100):
        F = random_term(rng, x) + random_term(rng, x)
        f = q.diff(F, x).value
        r = q.integrate_parallel_risch(f, x)
        if r.solved:
            assert_derivative(r.antiderivative(), f)
        else:
            assert "non-elementarity" not in r.reason.replace("not a non-elementarity", ""), r.reason
            declined.append((str(F), r.reason))
    assert len(declined) <= 25, declined
