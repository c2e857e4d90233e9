"""Shared checks of the tests of integrals on curves: values at real points through balls, and an
antiderivative held against its integrand (derivative at points) and against quadrature (intervals)."""
import math

import mpmath
import pytest

import quorvane as q


def value_or_none(e, x, at):
    """The float value of e at x = at, or None where it is not real and finite."""
    r = q.evaluate(e, {x: q.ArbBall(at)})
    if r.status != "ok":
        return None
    v, rad = float(r.value.mid), float(r.value.rad)
    return v if math.isfinite(v) and math.isfinite(rad) else None


def value_at(e, x, at):
    r = q.evaluate(e, {x: q.ArbBall(at)})
    assert r.status == "ok", (str(e), at)
    return float(r.value.mid)


def assert_antiderivative(F, x, numeric, points, intervals):
    """F' agrees with the integrand and F is real at every point; F(b) − F(a) agrees with mpmath.quad."""
    dF = q.diff(F, x).value
    for t in points:
        assert value_at(dF, x, t) == pytest.approx(float(numeric(t)), rel=1e-9, abs=1e-12), (str(F), t)
        value_at(F, x, t)
    for a, b in intervals:
        exact = mpmath.quad(numeric, [a, b])
        got = value_at(F, x, b) - value_at(F, x, a)
        assert got == pytest.approx(float(exact), rel=1e-9, abs=1e-12), (str(F), a, b)


def interval_points(intervals):
    """Both ends and the middle of every interval."""
    return [t for a, b in intervals for t in (a, (a + b) / 2, b)]
