"""integrate on trigonometric and hyperbolic integrands of textbook kinds: each answer differentiates
back to the integrand (SymPy's derivative at real points of both signs and complex points)."""
import pytest

import quorvane as q
from sympy_derivative import assert_derivative
from trig_integrands import TABLE

# Still declined: an exponential over a trigonometric denominator.
DECLINED = {"exp(x)*sin(x)/(1 + cos(x))"}


def build(src, pool):
    x, a, b = (pool.symbol(s) for s in "xab")
    names = {"x": x, "a": a, "b": b, "sin": q.sin, "cos": q.cos, "tan": q.tan, "exp": q.exp, "sinh": q.sinh,
             "cosh": q.cosh, "tanh": q.tanh, "sec": lambda u: 1 / q.cos(u), "csc": lambda u: 1 / q.sin(u),
             "cot": lambda u: 1 / q.tan(u)}
    return eval(src, {"__builtins__": {}}, names), x, {a: pool.integer(2), b: pool.integer(3)}


@pytest.mark.parametrize("kind,src", TABLE, ids=[src for _, src in TABLE])
def test_textbook_trigonometric_integrals(pool, kind, src):
    f, x, params = build(src, pool)
    try:
        r = q.integrate(f, x)
    except q.IntegrationError as e:
        assert src in DECLINED and e.code == "E-INT-001", str(e)
        return
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert_derivative(q.subs(r.value, params), q.subs(f, params))
