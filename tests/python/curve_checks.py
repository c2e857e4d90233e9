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


def real_finite(numeric, t):
    """Whether the mpmath function numeric is real and finite at t."""
    try:
        v = complex(numeric(mpmath.mpf(t)))
    except (ValueError, ZeroDivisionError):
        return False
    return v.imag == 0 and math.isfinite(v.real)


def continuous_cells(numeric, grid, poles=()):
    """The grid cells without a pole on which f is real and finite at the ends and at 32 inner points."""
    for a, b in zip(grid, grid[1:]):
        if any(a <= p <= b for p in poles):
            continue
        if all(real_finite(numeric, a + (b - a) * k / 33) for k in range(34)):
            yield a, b


def integrate_rows(rows):
    """Each row's answer, integrated once in a fresh pool: name -> (pool, x, F)."""
    out = {}
    for name, build, *_ in rows:
        pool = q.ExprPool()
        x = pool.symbol("x")
        out[name] = (pool, x, q.integrate(build(pool, x), x).value)
    return out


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
        # In pieces of at most ½: a sharp peak inside a long interval escapes one Gauss rule.
        exact = mpmath.quad(numeric, mpmath.linspace(a, b, 2 + int(abs(b - a) * 2)))
        got = value_at(F, x, b) - value_at(F, x, a)
        assert got == pytest.approx(float(exact), rel=1e-9, abs=1e-12), (str(F), a, b)


def interval_points(intervals):
    """Both ends and the middle of every interval."""
    return [t for a, b in intervals for t in (a, (a + b) / 2, b)]
