"""The algebraic integrator's rationalising and generator substitutions and its power
pullback: answers compared with mpmath quadrature on intervals where the radicand keeps
its sign (on both sides of 0 where it may), derivatives checked by SymPy, the step that
names the method, and refusals and budget stops with their codes."""
import fractions

import mpmath
import pytest
import sympy

import quorvane as q
from sympy_derivative import SX, exact

F = fractions.Fraction


def sympy_of(e):
    text = str(e).replace("^", "**")
    return sympy.sympify(text, locals={"x": SX, "cbrt": lambda a: sympy.real_root(a, 3)})


# Real points of both signs: the substitutions answer for real x, where a root's
# square part comes out with the sign it has there (not at complex points).
POINTS = (-2.7, -1.9, -1.3, -0.6, -0.2, 0.3, 0.8, 1.2, 1.7, 2.4)


def assert_derivative(F, f):
    """F' = f at the points where f is real and finite, at three at least."""
    dF, sf = sympy.diff(sympy_of(F), SX), sympy_of(f)
    compared = 0
    for t in POINTS:
        b = complex(sf.subs(SX, exact(t)).evalf(30))
        if not (abs(b.imag) < 1e-20 and abs(b.real) < 1e30):
            continue
        a = complex(dF.subs(SX, exact(t)).evalf(30))
        assert abs(a - b) <= 1e-10 * (1 + abs(b)), (str(F), str(f), t, a, b)
        compared += 1
    assert compared >= 3, str(F)


# name, integrand, the rule of the one step that answers, intervals where the
# radicand keeps its sign (both signs of x wherever the integrand is real there).
CASES = [
    # A radical of a line in e^x is the Risch stage's radical substitution, tried first.
    ("sqrt_one_plus_exp", lambda x: q.sqrt(1 + q.exp(x)), "risch_radical_over_exp_subst", [(-2.5, -0.3), (-0.4, 1.7)]),
    ("reciprocal_sqrt_exp_plus_one", lambda x: 1 / q.sqrt(q.exp(x) + 1), "risch_radical_over_exp_subst",
     [(-3.0, 2.0)]),
    ("cos_cubed_sqrt_sin", lambda x: q.cos(x) ** 3 * q.sqrt(q.sin(x)), "generator_substitution", [(0.2, 2.9)]),
    ("sinh_sqrt_cosh", lambda x: q.sinh(x) * q.sqrt(q.cosh(x)), "generator_substitution", [(-1.5, -0.2), (-0.7, 1.2)]),
    ("square_inside_the_root", lambda x: q.cos(x) * q.sqrt(q.sin(x) ** 2 * (1 + q.sin(x))), "generator_substitution",
     [(0.3, 2.8), (-2.8, -1.6), (-1.5, -0.3)]),  # 1 + sin x has a double zero at −π/2
    # t = tan x: the answer is written in tan x, and is continuous across x = ±π/2.
    ("tan_generator_across_its_pole", lambda x: q.sin(x) * q.cos(x) * q.sqrt(1 + q.sin(x) ** 2),
     "generator_substitution", [(0.3, 2.8), (-2.9, -0.2)]),
    # The fitted route: 2u²/(1 + u⁴) needs the real quadratic factors u² ± √2·u + 1.
    ("sqrt_tan", lambda x: q.sqrt(q.tan(x)), "rationalizing_substitution", [(0.1, 1.4), (3.3, 4.6)]),
    ("sqrt_tan_over_tan", lambda x: q.sqrt(q.tan(2 * x + 1)) / q.tan(2 * x + 1), "rationalizing_substitution",
     [(-0.45, 0.25), (-2.0, -1.35)]),
    ("principal_cube_root_of_tan", lambda x: q.tan(x) ** F(1, 3), "rationalizing_substitution", [(0.1, 1.4)]),
    ("sqrt_tanh", lambda x: q.sqrt(q.tanh(x)), "rationalizing_substitution", [(0.1, 2.0)]),
    ("one_over_one_plus_sqrt_exp", lambda x: 1 / (1 + q.sqrt(q.exp(2 * x + 1))), "rationalizing_substitution",
     [(-2.0, 1.0)]),
    ("two_roots_of_exp", lambda x: q.exp(x) ** F(1, 3) / (1 + q.exp(x) ** F(1, 2)), "rationalizing_substitution",
     [(-2.0, 2.0)]),
    ("x2_over_sqrt_x6_plus_1", lambda x: x ** 2 / q.sqrt(x ** 6 + 1), "alg_power_pullback", [(-1.5, 1.2)]),
]


@pytest.mark.parametrize("name,build,rule,intervals", CASES, ids=[c[0] for c in CASES])
def test_answers_agree_with_quadrature(name, build, rule, intervals):
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = build(x)
    r = q.integrate(f, x)
    rules = [s["rule"] for s in r.steps]
    assert rule in rules, rules
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    # No placeholder of a substitution leaves the strategy, in the answer or in its steps.
    assert "$" not in str(r.value)
    assert not any("$" in str(s.get("before", "")) + str(s.get("after", "")) for s in r.steps)
    assert_derivative(r.value, f)
    big_f, small_f = sympy_of(r.value), sympy_of(f)
    at = sympy.lambdify(SX, big_f, "mpmath")
    integrand = sympy.lambdify(SX, small_f, "mpmath")
    mpmath.mp.dps = 30
    for a, b in intervals:
        want = mpmath.quad(integrand, [a, b])
        got = mpmath.mpc(at(mpmath.mpf(b))) - mpmath.mpc(at(mpmath.mpf(a)))
        assert abs(got - want) <= 1e-12 * (1 + abs(want)), (name, a, b, got, want)


# Where the integrand is infinite at the generator's poles too, the answer holds between them;
# where it is finite there, the answer has a value and states no condition (sin x·cos x·√(1 + sin²x)
# once answered in tan x under cos(x) ≠ 0, and is now −⅓·cos²x·√(2 − cos²x) + ⅔·√(2 − cos²x)).
@pytest.mark.parametrize("build,condition", [
    (lambda x: q.sqrt(1 + q.tan(x)) / q.cos(x) ** 2, "cos(x) ≠ 0"),
    (lambda x: q.sinh(x) ** -2 * q.sqrt(1 + q.cosh(x) / q.sinh(x)), "sinh(x) ≠ 0"),
    (lambda x: q.sin(x) * q.cos(x) * q.sqrt(1 + q.sin(x) ** 2), None),
], ids=["tan", "coth", "finite_at_the_poles"])
def test_answers_through_a_generator_with_poles_say_where_they_hold(build, condition):
    pool = q.ExprPool()
    x = pool.symbol("x")
    r = q.integrate(build(x), x)
    step = next(s for s in r.steps if s["rule"] == "generator_substitution")
    if condition:
        assert condition in step["side_conditions"]
    else:
        assert not any("x" in c for s in r.steps for c in s["side_conditions"]), r.steps


@pytest.mark.parametrize("build", [
    lambda x: x * q.sqrt(q.tan(x)),                       # x outside the radicand
    lambda x: x ** (10 ** 12) / q.sqrt(1 - x ** 2),        # exponent past every cap
], ids=["x_outside_the_root", "huge_exponent"])
def test_what_no_strategy_answers_is_a_coded_refusal(build):
    pool = q.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(x), x)
    assert e.value.code == "E-INT-001"


def test_refusal_names_the_rationalising_substitution():
    """A rational integrand in u whose denominator is past the fit's degree and needs
    sums over roots, which a substituted integral may not carry (u¹⁰ + u² + 2: no binomial,
    whose roots would be written in real radicals)."""
    pool = q.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.sqrt(q.tan(x)) / (q.tan(x) ** 5 + q.tan(x) + 2), x)
    assert "rationalizing substitution u^2 = tan(x) produced a rational integrand this engine cannot integrate" in str(e.value)


@pytest.mark.parametrize("build,condition", [
    (lambda x: q.sqrt(q.tan(x)), "cos(x) ≠ 0"),
    (lambda x: q.tan(x) ** F(1, 3), "cos(x) ≠ 0"),
], ids=["sqrt", "principal_cube_root"])
def test_roots_of_tan_say_where_they_hold(build, condition):
    pool = q.ExprPool()
    x = pool.symbol("x")
    r = q.integrate(build(x), x)
    step = next(s for s in r.steps if s["rule"] == "rationalizing_substitution")
    assert condition in step["side_conditions"]


@pytest.mark.parametrize("build", [
    lambda x: q.sqrt(1 + q.exp(x)),
    lambda x: q.sqrt(q.tanh(x)),
    lambda x: x ** 2 / q.sqrt(x ** 6 + 1),
    lambda x: q.sqrt(q.tan(x)),
], ids=["generator", "rationalising", "pullback", "fitted"])
def test_budget_stops_inside_the_substitutions_are_budget_errors(build):
    """At every step count the outcome is an answer (perhaps less tidied) or the budget
    error, never a refusal."""
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = build(x)
    q.integrate(f, x)
    for steps in range(1, 200, 7):
        q.push_budget(max_steps=steps)
        try:
            value = q.integrate(f, x).value
        except q.BudgetExceededError:
            continue
        finally:
            q.pop_budget()
        assert_derivative(value, f)


def test_pullback_answers_are_real_where_the_integrand_is(pool, x):
    # ∫du/(2u·√(3 − u)) has the answer log(√(3 − u) − √3)/(2√3) + …, complex by a
    # constant for every u < 3: pulled back to x it is no real antiderivative.
    f = (x * q.sqrt(3 - x ** 2)) ** -1
    F = q.integrate(f, x).value
    for t in (-1.2, -0.4, 0.5, 1.3):
        v = q.evaluate(F, {x: t}, mode="complex")
        assert v.status == "ok" and abs(complex(v.value).imag) < 1e-12, (str(F), t)
