"""Shared checks of the Risch tests: answers differentiated back by SymPy,
proofs of non-elementarity cross-checked with SymPy's risch_integrate, and the
oracle step (an answer or a decline, never a proof)."""
import pytest
from sympy.integrals.risch import NonElementaryIntegral, risch_integrate

import quorvane as q
from sympy_derivative import POINTS, SX, assert_derivative, to_sympy


def D(F, x):
    return q.diff(F, x).value


def checked(f, x):
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(r.value)
    assert_derivative(r.value, f)
    return r


def proved_non_elementary(f, x):
    """The E-INT-004 message, after SymPy agrees that f has no elementary antiderivative."""
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(f, x)
    assert e.value.code == "E-INT-004", str(e.value)
    assert risch_integrate(to_sympy(f), SX).has(NonElementaryIntegral), str(f)
    return str(e.value)


def answered_or_declined(f, x):
    """True for a checked answer, False for a decline; f is known elementary, so a proof fails."""
    try:
        checked(f, x)
    except q.IntegrationError as e:
        assert e.code != "E-INT-004", f"{f}: {e}"
        return False
    return True


def assert_budget_stops_never_prove(f, x, step_counts, points=POINTS):
    """Under each step budget: the budget error, the unbudgeted run's verdict, or a checked answer;
    a search cut short is never a new proof of non-elementarity."""
    try:
        q.integrate(f, x)
        proved = False
    except q.IntegrationError as e:
        proved = e.code == "E-INT-004"
    for steps in step_counts:
        q.push_budget(max_steps=steps)
        try:
            r = q.integrate(f, x)
        except q.BudgetExceededError:
            continue
        except q.IntegrationError as e:
            assert e.code != "E-INT-004" or proved, (steps, str(e))
            continue
        finally:
            q.pop_budget()
        assert_derivative(r.value, f, points=points)


def assert_budget_stops_give_the_answer(f, x, step_counts):
    """Under each step budget: the unbudgeted answer or the budget error, never a decline."""
    full = q.integrate(f, x).value
    for steps in step_counts:
        q.push_budget(max_steps=steps)
        try:
            assert q.integrate(f, x).value == full, steps
        except q.BudgetExceededError as e:
            assert e.code == "E-BUDGET-002"
        finally:
            q.pop_budget()
