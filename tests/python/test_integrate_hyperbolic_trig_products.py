"""sinh(a·x + c)·sin(b·x + d) and its three siblings in closed form, with a, b, c, d symbols of either
sign: the answer differentiates back to the integrand and its differences match mpmath.quad on a
grid, at parameter values of both signs; the coefficient a² + b² is stated nonzero."""
from fractions import Fraction as fr

import mpmath
import pytest

import quorvane as q
from curve_checks import value_or_none

GRID = [-3.0, -1.9, -1.1, -0.4, 0.3, 0.9, 1.6, 2.4, 3.0]
VALUES = [{"a": fr(7, 5), "b": fr(9, 4), "c": fr(-3, 2), "d": fr(5, 7)},
          {"a": fr(-6, 5), "b": fr(-5, 3), "c": fr(7, 4), "d": fr(-4, 3)},
          {"a": fr(5, 4), "b": fr(-7, 3), "c": fr(0), "d": fr(3, 2)}]

HYPERBOLIC = {"sinh": (q.sinh, mpmath.sinh), "cosh": (q.cosh, mpmath.cosh)}
CIRCULAR = {"sin": (q.sin, mpmath.sin), "cos": (q.cos, mpmath.cos)}
PAIRS = [(h, t) for h in HYPERBOLIC for t in CIRCULAR]


def slope(F, x, t, h=1e-6):
    up, down = value_or_none(F, x, t + h), value_or_none(F, x, t - h)
    return None if up is None or down is None else (up - down) / (2 * h)


@pytest.mark.parametrize("hyp,trig", PAIRS, ids=[f"{h}_{t}" for h, t in PAIRS])
def test_closed_form_differentiates_back_and_matches_quadrature(hyp, trig):
    pool = q.ExprPool()
    x = pool.symbol("x")
    a, b, c, d = (pool.symbol(s) for s in "abcd")
    r = q.integrate(HYPERBOLIC[hyp][0](a * x + c) * CIRCULAR[trig][0](b * x + d), x)
    assert any("a^2 + b^2" in str(cond) for cond in r.to_dict()["verification"]["side_conditions"]), r.to_dict()
    for values in VALUES:
        at = {k: mpmath.mpf(v.numerator) / v.denominator for k, v in values.items()}
        f = lambda t: HYPERBOLIC[hyp][1](at["a"] * t + at["c"]) * CIRCULAR[trig][1](at["b"] * t + at["d"])  # noqa: E731
        F = q.subs(r.value, {pool.symbol(k): pool.rational(v.numerator, v.denominator) for k, v in values.items()})
        for lo, hi in zip(GRID, GRID[1:]):
            mid = (lo + hi) / 2
            assert slope(F, x, mid) == pytest.approx(float(f(mid)), rel=1e-6, abs=1e-8), (str(r.value), values, mid)
            assert value_or_none(F, x, hi) - value_or_none(F, x, lo) == \
                pytest.approx(float(mpmath.quad(f, [lo, hi])), rel=1e-9, abs=1e-12), (str(r.value), values, lo)
