"""Antiderivatives checked by SymPy: F' = f in principal values at real points
of both signs and at complex points, the independent reference of the
transcendental integrators' tests."""
import math

import sympy

SX = sympy.Symbol("x")
POINTS = (-2.3, -0.45, 0.7, 1.9, 3.4, -1.3 + 0.6j, 0.8 - 1.1j, -0.4 - 0.9j)


def to_sympy(e):
    return sympy.sympify(str(e).replace("^", "**"), locals={"x": SX})


def exact(v):
    v = complex(v)
    return sympy.Rational(str(v.real)) + sympy.I * sympy.Rational(str(v.imag))


def assert_derivative(F, f, digits=40, points=POINTS):
    """F' = f at every point of `points` where f is finite, and at three at least."""
    dF, sf = sympy.diff(to_sympy(F), SX), to_sympy(f)
    compared = 0
    for t in points:
        b = complex(sf.subs(SX, exact(t)).evalf(digits))
        if not (math.isfinite(b.real) and math.isfinite(b.imag)):
            continue
        a = complex(dF.subs(SX, exact(t)).evalf(digits))
        assert abs(a - b) <= 1e-8 * (1 + abs(b)), (str(F), str(f), t, a, b)
        compared += 1
    assert compared >= 3, str(F)
