"""Radical integrands that a substitution makes rational or leaves with one radical of a polynomial: a square
root of a linear polynomial whose root lies beyond the fixed sample points, several roots of one radicand
(t = R^(1/lcm)), radicals nested in radicals (the innermost rationalised first, by t = R^(1/n) or by
Euler's t = x + √(x² + 1)), and a radicand with a square factor. Every answer is held against its
integrand by differentiation at points, negative ones too where the integrand is real, and against
mpmath's quadrature over cells, across a double root of the radicand where the integrand is continuous
there, and on both sides of a pole of a rational radicand."""
import mpmath
import pytest

import quorvane as q
from curve_checks import complex_value, interval_points, real_wherever_finite, value_at

# Points where an integrand above has a kink or an infinite slope (√x, ∛x at 0; |x − 1| at 1): the
# derivative of an answer has no value there, nor has σ = √P/((x − 1)·√(x + 2)) at 1, and quadrature is
# split there. Values at 0 are checked below.
BREAKS = (0, 1)


def real_cbrt(t):
    return mpmath.sign(t) * abs(t) ** (mpmath.mpf(1) / 3)


# (id, integrand, the same for mpmath, cells where it is real and finite, the rule that answers).
CASES = [
    # √(2x − 25) is real only beyond x = 12.5, past every point the gate used to sample.
    ("linear_far_root", lambda p, x: 1 / (x * q.sqrt(2 * x - 25)), lambda t: 1 / (t * mpmath.sqrt(2 * t - 25)),
     [(13, 20), (30, 300)], "algebraic_genus0_parametrize"),
    ("linear_root_100", lambda p, x: 1 / (x * q.sqrt(x - 100)), lambda t: 1 / (t * mpmath.sqrt(t - 100)),
     [(101, 150), (200, 700)], "algebraic_genus0_parametrize"),
    # Roots of one radicand with indices 3 and 4, 2 and 3: t = x^(1/12), t = x^(1/6).
    ("cube_and_fourth_roots", lambda p, x: 1 / (x ** p.rational(-1, 3) + x ** p.rational(-1, 4)),
     lambda t: 1 / (t ** (-mpmath.mpf(1) / 3) + t ** (-mpmath.mpf(1) / 4)), [(0.01, 0.5), (0.5, 9)],
     "algebraic_genus0_parametrize"),
    ("sqrt_and_cbrt", lambda p, x: 1 / (q.sqrt(x) + p.func("cbrt", [x])), lambda t: 1 / (mpmath.sqrt(t) + real_cbrt(t)),
     [(0.02, 1), (1, 20)], "algebraic_genus0_parametrize"),
    ("fourth_root_binomial", lambda p, x: q.sqrt(x) / (1 + x ** p.rational(1, 4)),
     lambda t: mpmath.sqrt(t) / (1 + t ** 0.25), [(0.01, 2), (2, 40)], "algebraic_genus0_parametrize"),
    ("linear_fractional", lambda p, x: q.sqrt((x + 1) / (x - 1)) * ((x + 1) / (x - 1)) ** p.rational(1, 3) / x,
     lambda t: ((t + 1) / (t - 1)) ** (mpmath.mpf(5) / 6) / t, [(1.1, 3), (-6, -1.2)], "algebraic_genus0_parametrize"),
    # Nested: t = √x leaves √(1 + t); t = x + √(x² + 1) leaves √t, real on the whole line.
    ("sqrt_one_plus_sqrt", lambda p, x: q.sqrt(1 + q.sqrt(x)), lambda t: mpmath.sqrt(1 + mpmath.sqrt(t)),
     [(0, 1), (1, 30)], "algebraic_nested_radical_substitution"),
    ("reciprocal_nested_log", lambda p, x: 1 / (x * q.sqrt(1 + q.sqrt(x))),
     lambda t: 1 / (t * mpmath.sqrt(1 + mpmath.sqrt(t))), [(0.05, 1), (1, 30)], "algebraic_nested_radical_substitution"),
    ("euler_nested", lambda p, x: q.sqrt(x + q.sqrt(x ** 2 + 1)), lambda t: mpmath.sqrt(t + mpmath.sqrt(t ** 2 + 1)),
     [(-4, -1), (-1, 0), (0, 3)], "algebraic_nested_radical_substitution"),
    ("euler_nested_minus", lambda p, x: q.sqrt(x - q.sqrt(x ** 2 - 1)), lambda t: mpmath.sqrt(t - mpmath.sqrt(t ** 2 - 1)),
     [(1.01, 2), (2, 9)], "algebraic_nested_radical_substitution"),
    ("cbrt_under_sqrt", lambda p, x: q.sqrt(1 + p.func("cbrt", [x])), lambda t: mpmath.sqrt(1 + real_cbrt(t)),
     [(-0.9, -0.1), (-0.1, 0.4), (0.4, 5)], "algebraic_nested_radical_substitution"),
    ("chebyshev_nested", lambda p, x: (1 + x ** p.rational(1, 4)) ** p.rational(1, 3) / q.sqrt(x),
     lambda t: (1 + t ** 0.25) ** (mpmath.mpf(1) / 3) / mpmath.sqrt(t), [(0.01, 1), (1, 16)],
     "algebraic_nested_radical_substitution"),
    # √((x − 1)²(x + 2)) = |x − 1|·√(x + 2): a pole at 1 below, a continuous answer across 1 above.
    ("square_factor_reciprocal", lambda p, x: 1 / q.sqrt((x - 1) ** 2 * (x + 2)),
     lambda t: 1 / mpmath.sqrt((t - 1) ** 2 * (t + 2)), [(-1.9, -0.5), (-0.5, 0.9), (1.1, 6)],
     "algebraic_square_factor_radical"),
    ("square_factor_expanded", lambda p, x: 1 / q.sqrt(x ** 3 - 3 * x + 2), lambda t: 1 / mpmath.sqrt(t ** 3 - 3 * t + 2),
     [(-1.9, 0), (0, 0.9), (1.1, 6)], "algebraic_square_factor_radical"),
    ("square_factor_across_root", lambda p, x: q.sqrt((x - 1) ** 2 * (x + 2)),
     lambda t: mpmath.sqrt((t - 1) ** 2 * (t + 2)), [(-1.5, 0.5), (0.5, 1.5), (0.3, 4)], "algebraic_square_factor_radical"),
    # A rational radicand N/D with N = S²·N₀, D = T²·D₀: √(x² + 2 + x⁻²) = |x + 1/x|, its sign turning at the
    # pole 0 of the radicand; cells on both sides of 0, none across it.
    ("square_rational_radicand", lambda p, x: q.sqrt(x ** 2 + 2 + x ** -2), lambda t: mpmath.sqrt(t ** 2 + 2 + t ** -2),
     [(-3, -0.2), (0.2, 3)], "algebraic_square_factor_radical"),
    ("square_rational_times_x", lambda p, x: q.sqrt((x ** 2 + 1) ** 2 / x ** 2) * x,
     lambda t: mpmath.sqrt((t ** 2 + 1) ** 2 / t ** 2) * t, [(-3, -0.2), (0.2, 3)], "algebraic_square_factor_radical"),
    ("square_polynomial_over_x", lambda p, x: q.sqrt(x ** 4 + 2 * x ** 2 + 1) / x,
     lambda t: mpmath.sqrt(t ** 4 + 2 * t ** 2 + 1) / t, [(-3, -0.2), (0.2, 3)], "algebraic_square_factor_radical"),
    # √((x² + 1)²(x + 2)/x²) = |x + 1/x|·√(x + 2): the remainder √(x + 2) goes back to the driver.
    ("square_rational_nonsquare_rest", lambda p, x: q.sqrt((x ** 2 + 1) ** 2 * (x + 2) / x ** 2),
     lambda t: mpmath.sqrt((t ** 2 + 1) ** 2 * (t + 2) / t ** 2), [(-1.9, -0.2), (0.2, 4)],
     "algebraic_square_factor_radical"),
    # |x − 1|/|x|: a pole at 0, continuous across 1.
    ("square_rational_two_roots", lambda p, x: q.sqrt((x - 1) ** 2 / x ** 2), lambda t: abs(t - 1) / abs(t),
     [(-3, -0.2), (0.2, 3)], "algebraic_square_factor_radical"),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c[0])
def test_radical_class_answers_hold_by_derivative_and_quadrature(pool, x, case):
    _, make, numeric, cells, rule = case
    r = q.integrate(make(pool, x), x)
    assert rule in [s["rule"] for s in r.steps]
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    F = r.value
    dF = q.diff(F, x).value
    # F is real where f is real wherever it is finite; across a stretch where f is imaginary the
    # continuous F is complex by a constant on one side.
    real = real_wherever_finite(numeric)
    for t in interval_points(cells):
        if t not in BREAKS:
            if real:
                value_at(F, x, t)
            want = mpmath.mpc(numeric(t))
            assert abs(complex_value(dF, x, t) - want) <= 1e-9 * abs(want) + 1e-12, (str(F), t)
    for a, b in cells:
        exact = mpmath.quad(numeric, [a, *[c for c in BREAKS if a < c < b], b])
        got = complex_value(F, x, b) - complex_value(F, x, a)
        assert abs(got - exact) <= 1e-9 * abs(exact) + 1e-12, (str(F), a, b)


@pytest.mark.parametrize("make", [lambda p, x: q.sqrt(x + q.sqrt(x ** 2 + 1)), lambda p, x: q.sqrt(1 + q.sqrt(x)),
                                  lambda p, x: 1 / q.sqrt((x - 1) ** 2 * (x + 2)),
                                  lambda p, x: q.sqrt(1 + p.func("cbrt", [x]))])
def test_answers_have_values_at_zero(pool, x, make):
    """No point is lost that the integrand has: all four are real at 0."""
    F = q.integrate(make(pool, x), x).value
    assert q.evaluate(F, {x: q.ArbBall(0)}).status == "ok"
