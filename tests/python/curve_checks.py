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


def complex_value(e, x, at):
    """e's principal complex value at x = at, read from its nodes in mpmath."""
    from mp_value import to_mp
    return mpmath.mpc(to_mp(e, {str(x): mpmath.mpf(at)}))


def real_wherever_finite(numeric, lo=-10, hi=10, steps=401):
    """Whether f is real at every point of [lo, hi] where it is finite: only then is a real F
    continuous across it. Where f is imaginary on a stretch between real ones, the continuous F
    is complex by a constant on one of them (log u where u < 0)."""
    for k in range(steps):
        t = mpmath.mpf(lo) + (mpmath.mpf(hi) - lo) * k / (steps - 1)
        try:
            v = mpmath.mpc(numeric(t))
        except (ValueError, ZeroDivisionError):
            continue
        if mpmath.isfinite(v) and v.imag != 0:
            return False
    return True


def assert_antiderivative(F, x, numeric, points, intervals):
    """F' agrees with the integrand at every point and F(b) − F(a) with mpmath.quad; F is real at
    every point when f is real wherever it is finite on the line, else complex by a constant at most."""
    dF = q.diff(F, x).value
    real = real_wherever_finite(numeric)
    for t in points:
        got = complex_value(dF, x, t)
        want = mpmath.mpc(numeric(t))
        assert abs(got - want) <= 1e-9 * abs(want) + 1e-12, (str(F), t)
        if real:
            value_at(F, x, t)
    for a, b in intervals:
        # In pieces of at most ½: a sharp peak inside a long interval escapes one Gauss rule.
        exact = mpmath.quad(numeric, mpmath.linspace(a, b, 2 + int(abs(b - a) * 2)))
        got = complex_value(F, x, b) - complex_value(F, x, a)
        assert abs(got - exact) <= 1e-9 * abs(exact) + 1e-12, (str(F), a, b)


def interval_points(intervals):
    """Both ends and the middle of every interval."""
    return [t for a, b in intervals for t in (a, (a + b) / 2, b)]
