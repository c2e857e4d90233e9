"""Integrands of textbook kinds the stages missed for their spelling or their order: an integer power
of a power or of a product (1/(1 + sin x)² is ((1 + sin x)²)⁻¹), a power with x in base and exponent
(x^x), x³·exp(a·x²) whose substitution u = x² is no argument of a call, a binomial whose
simple-radical verdict is no proof, the substitution Bioche's rules pick for a rational function of
sin x and cos x. Each answer differentiates back (SymPy, real and complex points), and against
mpmath's quadrature over an interval where it is continuous."""
import random

import mpmath
import pytest
import sympy

import quorvane as q
from sympy_derivative import SX, assert_derivative, to_sympy


def build(src, pool):
    x, a = pool.symbol("x"), pool.symbol("a")
    names = {"x": x, "a": a, "sin": q.sin, "cos": q.cos, "exp": q.exp, "log": q.log, "R": pool.rational}
    return eval(src, {"__builtins__": {}}, names), x, {a: pool.integer(3)}


CASES = [
    # (integrand, a step the answer must take)
    ("1/(1 + sin(x))**2", "int_weierstrass_trig"),
    ("1/(2 + cos(x))**2", "int_weierstrass_trig"),
    ("1/(cos(x)*(1 + sin(x)))", "int_weierstrass_trig"),
    ("1/(sin(x)*(2 + cos(x)))", "int_weierstrass_trig"),
    # Unchanged by x → x + π: a rational function of tan x, quartic where the half angle is octic.
    ("1/(sin(x)**4 + cos(x)**4)", "int_tangent_substitution"),
    ("sin(x)*cos(x)/(sin(x)**4 + cos(x)**4)", "int_tangent_substitution"),
    # f(x)·dx unchanged by x → π − x, or by x → −x: u = sin x or u = cos x before the half angle.
    ("cos(x)/(1 + sin(x)**2)", "u_substitution"),
    ("sin(x)/(cos(x)**2 + 3*cos(x) + 2)", "u_substitution"),
    ("x**x*(1 + log(x))", "variable_powers_as_exponential"),
    ("x**sin(x)*(cos(x)*log(x) + sin(x)/x)", "variable_powers_as_exponential"),
    ("x**3*exp(a*x**2)", "u_substitution"),
    ("x**5*exp(a*x**3)", "u_substitution"),
    ("x**3*sin(a*x**2)", "u_substitution"),
    ("1/(x*(1 + x**2)**R(1, 4))", None),
]


@pytest.mark.parametrize("src,step", CASES, ids=[c[0] for c in CASES])
def test_respelled_integrands_are_answered(pool, src, step):
    f, x, params = build(src, pool)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    if step:
        assert step in [s["rule"] for s in r.steps], [s["rule"] for s in r.steps]
    assert_derivative(q.subs(r.value, params), q.subs(f, params))


def test_the_power_of_x_in_base_and_exponent_alone_is_no_answer(pool, x):
    # x^x has no elementary antiderivative; respelled it is still refused, never answered.
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(x ** x, x)
    assert e.value.code in ("E-INT-001", "E-INT-004")


def value(e, t):
    return complex(to_sympy(e).subs(SX, sympy.Rational(str(t))).evalf(30))


def test_random_powers_of_trigonometric_sums_against_quadrature(pool, x):
    # ((c + d·cos x + e·sin x)^k)^(−1) with c > |d| + |e|: no pole, and every spelling of the power
    # must give F(b) − F(a) = ∫ₐᵇ f, on an interval inside (−π, π) where tan(x/2) is continuous.
    rng = random.Random(67)
    for _ in range(8):
        d, e = rng.randint(-3, 3), rng.randint(-3, 3)
        c = abs(d) + abs(e) + rng.randint(1, 3)
        k = rng.randint(1, 3)
        base = c + d * q.cos(x) + e * q.sin(x)
        f = 1 / base ** k
        F = q.integrate(f, x).value
        lo, hi = -0.9, 1.7
        want = mpmath.quad(lambda t: 1 / (c + d * mpmath.cos(t) + e * mpmath.sin(t)) ** k, [lo, hi])
        got = value(F, hi) - value(F, lo)
        assert abs(got - complex(want)) <= 1e-9 * (1 + abs(want)), (str(f), str(F), got, want)
