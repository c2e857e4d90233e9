"""Exponentials of a symbolic base, powers of sums of them, rational functions of hyperbolic (and
circular) functions, and a radical of a logarithm: each answer differentiates back to its integrand
and is real and continuous wherever the integrand is (F(b) − F(a) against mpmath.quad on every
cell of a grid where f is real and continuous), for parameter values on both sides of 1 and 0."""
import math

import mpmath
import pytest

import quorvane as q
from curve_checks import complex_value, continuous_cells, integrate_rows, real_wherever_finite, value_or_none

GRID = [-6.0, -4.5, -3.0, -2.2, -1.5, -1.0, -0.6, -0.3, 0.0, 0.4, 0.8, 1.0, 1.7, 2.5, 3.2, 4.0, 5.5, 6.0]
LOG_GRID = [0.004, 0.02, 0.05, 0.1, 0.2, 0.3, 0.5, 0.9, 1.1, 2.0, 3.0, 5.0, 9.0, 20.0, 60.0, 300.0]


def numbers(pool, values):
    return {pool.symbol(name): pool.rational(v.numerator, v.denominator) for name, v in values.items()}


def fr(n, d=1):
    from fractions import Fraction
    return Fraction(n, d)


HYPERBOLIC_POLES = [-math.asinh(1.0), math.asinh(1.0)]
CIRCULAR_POLES = [k * math.pi / 2 for k in (-3, -1, 1, 3)]

# name, integrand, the same in mpmath (t, parameters), parameter assignments, grid; rows whose f
# has real poles list them (a cell holding one is skipped: the grid does not see a narrow pole).
ROWS = [
    ("symbolic_base_times_cos", lambda p, x: p.symbol("d") ** x * q.cos(x),
     lambda t, v: v["d"] ** t * mpmath.cos(t), [{"d": fr(3)}, {"d": fr(1, 2)}], GRID),
    ("polynomial_symbolic_base_cos", lambda p, x: p.symbol("d") ** x * x ** 2 * q.cos(x),
     lambda t, v: v["d"] ** t * t ** 2 * mpmath.cos(t), [{"d": fr(3)}, {"d": fr(2, 5)}], GRID),
    ("symbolic_base_alone", lambda p, x: p.symbol("d") ** x * x,
     lambda t, v: v["d"] ** t * t, [{"d": fr(5)}, {"d": fr(1, 3)}], GRID),
    ("square_of_two_exponentials",
     lambda p, x: (p.symbol("a") ** (p.symbol("k") * x) + p.symbol("a") ** (p.symbol("l") * x)) ** 2,
     lambda t, v: (v["a"] ** (v["k"] * t) + v["a"] ** (v["l"] * t)) ** 2,
     [{"a": fr(2), "k": fr(1, 2), "l": fr(-1, 3)}, {"a": fr(1, 3), "k": fr(-1, 4), "l": fr(1, 5)}], GRID),
    ("cosh_eighth", lambda p, x: 1 / (q.cosh(x) ** 8 + 1), lambda t, v: 1 / (mpmath.cosh(t) ** 8 + 1), [{}], GRID),
    ("cosh_eighth_minus", lambda p, x: 1 / (1 - q.sinh(x) ** 8), lambda t, v: 1 / (1 - mpmath.sinh(t) ** 8), [{}], GRID,
     HYPERBOLIC_POLES),
    ("sinh_fourth", lambda p, x: 1 / (q.sinh(x) ** 4 + 1), lambda t, v: 1 / (mpmath.sinh(t) ** 4 + 1), [{}], GRID),
    ("cosh_square", lambda p, x: 1 / (q.cosh(x) ** 2 + 1), lambda t, v: 1 / (mpmath.cosh(t) ** 2 + 1), [{}], GRID),
    ("cosh_square_minus_two", lambda p, x: 1 / (q.cosh(x) ** 2 - 2), lambda t, v: 1 / (mpmath.cosh(t) ** 2 - 2), [{}],
     GRID, HYPERBOLIC_POLES),
    ("sinh_square_ratio", lambda p, x: q.sinh(x) ** 2 / (q.cosh(x) ** 4 + 1),
     lambda t, v: mpmath.sinh(t) ** 2 / (mpmath.cosh(t) ** 4 + 1), [{}], GRID),
    ("cosh_over_sinh_fourth", lambda p, x: q.cosh(x) / (1 + q.sinh(x) ** 4),
     lambda t, v: mpmath.cosh(t) / (1 + mpmath.sinh(t) ** 4), [{}], GRID),
    ("sin_fourth", lambda p, x: 1 / (q.sin(x) ** 4 + 1), lambda t, v: 1 / (mpmath.sin(t) ** 4 + 1), [{}], GRID),
    ("sin_eighth_minus", lambda p, x: 1 / (1 - q.sin(x) ** 8), lambda t, v: 1 / (1 - mpmath.sin(t) ** 8), [{}], GRID,
     CIRCULAR_POLES),
    ("cos_over_sin_fourth", lambda p, x: q.cos(x) / (1 + q.sin(x) ** 4),
     lambda t, v: mpmath.cos(t) / (1 + mpmath.sin(t) ** 4), [{}], GRID),
    ("cos_square", lambda p, x: 1 / (q.cos(x) ** 2 + 1), lambda t, v: 1 / (mpmath.cos(t) ** 2 + 1), [{}], GRID),
    ("root_of_log_square_minus", lambda p, x: 1 / (x * q.sqrt(q.log(x) ** 2 - p.symbol("a") ** 2)),
     lambda t, v: 1 / (t * mpmath.sqrt(mpmath.log(t) ** 2 - v["a"] ** 2)), [{"a": fr(1)}, {"a": fr(-2)}], LOG_GRID),
    ("root_of_log_square_plus", lambda p, x: 1 / (x * q.sqrt(q.log(x) ** 2 + p.symbol("a") ** 2)),
     lambda t, v: 1 / (t * mpmath.sqrt(mpmath.log(t) ** 2 + v["a"] ** 2)), [{"a": fr(3, 2)}], LOG_GRID),
    ("root_of_log_number", lambda p, x: 1 / (x * q.sqrt(q.log(x) ** 2 - 4)),
     lambda t, v: 1 / (t * mpmath.sqrt(mpmath.log(t) ** 2 - 4)), [{}], LOG_GRID),
]


@pytest.fixture(scope="module")
def answers():
    """Each row's answer, integrated once: (pool, x, F)."""
    return integrate_rows(ROWS)


def value(F, x, t):
    """F at t through balls; a sum over roots, which balls do not enclose, in double precision
    (None unless the sum is real)."""
    v = value_or_none(F, x, t)
    if v is None and "RootSum" in str(F):
        try:
            v = q.eval_expr(F, {x: t})
        except ValueError:
            return None
    return v


def slope(F, x, t, h=1e-5):
    """A central difference of F at t, or None where F is not real."""
    up, down = value(F, x, t + h), value(F, x, t - h)
    return None if up is None or down is None else (up - down) / (2 * h)


@pytest.mark.parametrize("name,build,numeric,assignments,grid,poles", [r if len(r) == 6 else (*r, []) for r in ROWS],
                         ids=[r[0] for r in ROWS])
def test_derivative_and_differences_agree_on_every_cell(answers, name, build, numeric, assignments, grid, poles):
    pool, x, F = answers[name]
    for values in assignments:
        at = {k: mpmath.mpf(v.numerator) / v.denominator for k, v in values.items()}
        f = lambda t: numeric(t, at)  # noqa: E731
        Fv = q.subs(F, numbers(pool, values)) if values else F
        cells = list(continuous_cells(f, grid, poles))
        assert cells
        # Where f is imaginary on a stretch of the grid between real ones, the continuous F is
        # complex by a constant on one side: it is read in principal values there.
        if not real_wherever_finite(f, grid[0], grid[-1]):
            for a, b in cells:
                got = complex_value(Fv, x, b) - complex_value(Fv, x, a)
                want = mpmath.quad(f, [a, b])
                assert abs(got - want) <= 1e-8 * abs(want) + 1e-11, (F.display_unicode(), values, a, b)
            continue
        for a, b in cells:
            for t in (a + (b - a) / 3, a + 2 * (b - a) / 3):
                got = slope(Fv, x, t, h=1e-5 * (b - a))
                assert got == pytest.approx(float(f(t)), rel=1e-5, abs=1e-8), (F.display_unicode(), values, t)
            Fa, Fb = value(Fv, x, a), value(Fv, x, b)
            assert Fa is not None and Fb is not None, (F.display_unicode(), values, a, b)
            want = float(mpmath.quad(f, [a, b]))
            assert Fb - Fa == pytest.approx(want, rel=1e-8, abs=1e-11), (F.display_unicode(), values, a, b)


def conditions(result):
    return result.to_dict()["verification"]["side_conditions"]


@pytest.mark.parametrize("build,want_in_answer,want_conditions", [
    (lambda p, x: p.symbol("d") ** x * q.cos(x), "d^(x)", ["d > 0"]),
    (lambda p, x: p.symbol("d") ** x, "d^(x)/ln(d)", ["d > 0", "log(d) ≠ 0"]),
    (lambda p, x: (p.symbol("d") + 1) ** x * x, "(d + 1)^(x)", ["(d + 1) > 0"]),
    (lambda p, x: (p.symbol("a") ** (p.symbol("k") * x) + p.symbol("a") ** (p.symbol("l") * x)) ** 2, "a^(x·k)",
     ["a > 0", "(k * log(a)) ≠ 0", "(l * log(a)) ≠ 0"]),
])
def test_symbolic_bases_are_spelled_back_on_their_conditions(pool, x, build, want_in_answer, want_conditions):
    r = q.integrate(build(pool, x), x)
    assert want_in_answer in r.value.display_unicode()
    assert "exp" not in str(r.value)
    for c in want_conditions:
        assert c in conditions(r)


@pytest.mark.parametrize("build,want_conditions", [
    (lambda p, x: q.exp(p.symbol("k") * x) ** 2, ["k ≠ 0"]),
    (lambda p, x: q.exp(p.symbol("k") * x) ** 2 + q.exp(p.symbol("l") * x), ["k ≠ 0", "l ≠ 0"]),
    (lambda p, x: q.cos(p.symbol("k") * x ** 2) * x, ["k ≠ 0"]),
])
def test_a_substitution_keeps_what_it_divided_by(pool, x, build, want_conditions):
    r = q.integrate(build(pool, x), x)
    for c in want_conditions:
        assert c in conditions(r)


def test_a_positive_base_states_no_condition(pool, x):
    d = pool.symbol("d", domain="positive")
    r = q.integrate(d ** x * q.cos(x), x)
    assert not any(">" in c for c in conditions(r))


@pytest.mark.parametrize("build", [
    lambda p, x: 1 / (x * q.sqrt(q.log(x) ** 2 - p.symbol("a") ** 2)),
    lambda p, x: 1 / (x * q.sqrt(q.log(x) ** 2 - p.symbol("b", domain="positive") ** 2)),
    lambda p, x: 1 / (x * (q.log(x) ** 2 - p.symbol("a") ** 2)),
])
def test_one_power_of_a_product_is_substituted_like_its_factors(pool, x, build):
    f = build(pool, x)
    spelled = q.integrate(f, x).value
    # The answer has no leftover x outside the logarithm of x.
    assert "x^" not in str(spelled) and "(x *" not in str(spelled)
