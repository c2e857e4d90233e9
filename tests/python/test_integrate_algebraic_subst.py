"""The substitution strategies of the algebraic integrator (genus-zero parametrisation, arcsine and Euler
substitutions) through `integrate`: F(b) − F(a) against mpmath quadrature on intervals where the radicand keeps
its sign, on both sides of 0, with and without a parameter of either sign; the answer real at every point where
the integrand is, and differentiating back to it in SymPy."""
import fractions

import mpmath
import pytest

import quorvane as q
from curve_checks import value_or_none as value_at
from sympy_derivative import assert_derivative

OURS = {"algebraic_genus0_parametrize", "algebraic_arcsin_quadratic", "algebraic_genus0_euler",
        "algebraic_genus0_euler_general", "algebraic_genus0_euler_conic_point"}


def fraction(pool, v):
    v = fractions.Fraction(v)
    return pool.integer(v.numerator) / pool.integer(v.denominator)


# name, integrand from (x, a), intervals where it is real and has no pole, the strategy expected to answer
# (None: whichever row of the cascade comes first). Intervals lie on both sides of 0 where the integrand allows.
CASES = [
    ("sqrt_x2_plus_1", lambda x, a: q.sqrt(x ** 2 + 1), [(-3, -0.5), (0.2, 2.5)], None),
    ("one_over_x_sqrt_x2_minus_1", lambda x, a: 1 / (x * q.sqrt(x ** 2 - 1)), [(-4, -1.2), (1.1, 5)],
     "algebraic_genus0_euler"),
    ("x_over_sqrt_linear", lambda x, a: x / q.sqrt(2 * x + 3), [(-1.4, -0.3), (0.1, 4)], "algebraic_genus0_parametrize"),
    ("sqrt_circle_over_x2", lambda x, a: q.sqrt(1 - x ** 2) / x ** 2, [(-0.9, -0.2), (0.15, 0.95)], None),
    ("sqrt_linear_quotient", lambda x, a: q.sqrt((x + 1) / (x - 1)), [(-5, -1.2), (1.3, 4)],
     "algebraic_genus0_parametrize"),
    ("pole_times_root", lambda x, a: 1 / ((x + 1) * q.sqrt(x ** 2 + x + 1)), [(-4, -1.3), (-0.7, 3)],
     "algebraic_genus0_euler"),
    ("cube_root_quotient", lambda x, a: ((x + 1) / (x - 1)) ** fractions.Fraction(1, 3), [(1.2, 4)],
     "algebraic_genus0_parametrize"),
    ("conic_point", lambda x, a: x ** 2 / ((x + 3) * q.sqrt(2 - x ** 2)), [(-1.3, -0.2), (0.1, 1.35)],
     "algebraic_genus0_euler_conic_point"),
    ("general_euler", lambda x, a: 1 / ((x - 3) * q.sqrt(2 * x ** 2 + 3)), [(-3, -0.5), (0.2, 2.6), (3.5, 6)],
     "algebraic_genus0_euler_general"),
    ("arcsine_moments", lambda x, a: x ** 3 * q.sqrt(3 + 2 * x - x ** 2), [(-0.9, 0.4), (0.5, 2.9)],
     "algebraic_arcsin_quadratic"),
    ("parameter_factor", lambda x, a: a * q.sqrt((x + 1) / (x - 1)), [(-5, -1.2), (1.3, 4)],
     "algebraic_genus0_parametrize"),
    ("parameter_pole", lambda x, a: 1 / ((x + a) * q.sqrt(x ** 2 + 1)), [(-3.4, -2.2), (2.3, 3.1)],
     "algebraic_genus0_euler"),
    ("parameter_arcsine", lambda x, a: (x + a) * q.sqrt(4 - x ** 2), [(-1.9, -0.3), (0.2, 1.9)],
     "algebraic_arcsin_quadratic"),
]

PARAMETER_VALUES = (fractions.Fraction(3, 2), fractions.Fraction(-7, 4))


@pytest.mark.parametrize("name,build,intervals,rule", CASES, ids=[c[0] for c in CASES])
def test_against_quadrature_on_both_sides(pool, x, name, build, intervals, rule):
    a = pool.symbol("a")
    f = build(x, a)
    r = q.integrate(f, x)
    rules = {s["rule"] for s in r.steps}
    if rule is not None:
        assert rule in rules, rules
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    has_parameter = "a" in str(f)
    for av in PARAMETER_VALUES if has_parameter else (None,):
        F, g = (q.subs(r.value, {a: fraction(pool, av)}), q.subs(f, {a: fraction(pool, av)})) if av else (r.value, f)
        for lo, hi in intervals:
            for t in (lo, (lo + hi) / 2, hi):
                assert value_at(F, x, t) is not None, (name, av, t, str(F))
            want = mpmath.quad(lambda t: value_at(g, x, float(t)), [lo, hi])
            got = value_at(F, x, hi) - value_at(F, x, lo)
            assert got == pytest.approx(float(want), rel=1e-7, abs=1e-9), (name, av, lo, hi, str(F))


WITHOUT_PARAMETER = [c for c in CASES if not c[0].startswith("parameter")]


@pytest.mark.parametrize("name,build,intervals,rule", WITHOUT_PARAMETER, ids=[c[0] for c in WITHOUT_PARAMETER])
def test_derivative_in_sympy(pool, x, name, build, intervals, rule):
    f = build(x, pool.symbol("a"))
    assert_derivative(q.integrate(f, x).value, f)


# Integrands the substitutions must refuse rather than answer: x in another form besides the radical, two
# radicals, and a power far past the caps.
REFUSED = [
    ("sine_times_root", lambda x: q.sin(x) * q.sqrt(x ** 2 + 1)),
    ("huge_power_over_circle", lambda x: x ** (10 ** 12) / q.sqrt(1 - x ** 2)),
]


@pytest.mark.parametrize("name,build", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_without_an_answer_of_ours(pool, x, name, build):
    try:
        r = q.integrate(build(x), x)
    except q.IntegrationError:
        return
    assert not OURS & {s["rule"] for s in r.steps}


def test_budget_stops_inside_the_substitutions_are_budget_errors(pool, x):
    """At any step count the integrands of each strategy end with an answer or the budget error, never with
    a decline; a cancel is the budget error too."""
    integrands = [build(x, pool.symbol("a")) for name, build, _, rule in CASES if rule is not None]
    for f in integrands:
        for steps in range(1, 300, 23):
            q.push_budget(max_steps=steps)
            try:
                q.integrate(f, x)
            except q.BudgetExceededError:
                pass
            finally:
                q.pop_budget()
    q.request_cancel()
    try:
        for f in integrands:
            with pytest.raises(q.BudgetExceededError) as e:
                q.integrate(f, x)
            assert e.value.code == "E-BUDGET-003"
    finally:
        q.clear_cancel()


def test_answers_of_substitutions_do_not_flood_the_rules_search(pool, x):
    """Every answer of a substitution opens new branches to by parts and the other substitutions; deep
    inside those searches the strategies decline, so ∫ log x · x^(1/3)/(x² + 1) ends well inside a step budget
    (it met some 300 000 sub-integrals before), as the same integrand with √x does."""
    for f in (q.log(x) * x ** fractions.Fraction(1, 3) / (x ** 2 + 1), q.log(x) * q.sqrt(x) / (x ** 2 + 1)):
        q.push_budget(max_steps=10 ** 6)
        try:
            q.integrate(f, x)
        except q.BudgetExceededError:
            pytest.fail(f"{f}: the step budget ran out")
        except q.IntegrationError:
            pass
        finally:
            q.pop_budget()
