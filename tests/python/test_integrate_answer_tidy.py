"""The answer that leaves integrate, tidied for a reader: additive constants
dropped, products of exponentials merged into one, sums collected over
their exponential and trigonometric factors, and a quotient whose
denominator has a square-root constant term divided through by it with its
constants reduced ((−1 + 1/√3)/(1 + 1/√3) is √3 − 2). The form is pinned as
text; SymPy differentiates it back to the integrand."""
import pytest

import quorvane as q
from sympy_derivative import assert_derivative


# name, integrand builder (pool, x) → Expr, the tidy answer's text.
CASES = [
    # (−1 − x²)/(1 + x²) = −1 was carried along.
    ("constant_rational_term_dropped", lambda p, x: 1 / (x ** 2 + 1) ** p.rational(3, 2),
     "(x * sqrt((x^2 + 1)) * (x^2 + 1)^-1)"),
    ("exponentials_merged", lambda p, x: q.exp(x + q.exp(x)), "exp(exp(x))"),
    ("exponentials_merged_under_a_sum", lambda p, x: q.exp(2 * x + q.exp(x)), "((exp(x) + -1) * exp(exp(x)))"),
    ("half_angle_constants_reduced_sqrt3", lambda p, x: 1 / (2 + q.cos(x)),
     "(sqrt(3) * ((x * 1/2) + atan((sin(x) * (1 + (cos(x) * (2 + (-1 * sqrt(3)))))^-1 * (sqrt(3) + -2)))) * 2/3)"),
    ("half_angle_constants_reduced_sqrt2", lambda p, x: 1 / (3 + q.cos(x)),
     "(1/2 * sqrt(2) * ((x * 1/2) + atan((sin(x) * (1 + (cos(x) * (3 + (sqrt(2) * -2))))^-1 * "
     "((2 * sqrt(2)) + -3)))))"),
    # Repeated integration by parts left one term per step; collected over
    # the products of exponentials and sines, each with a polynomial.
    ("poly_exp_trig_collected", lambda p, x: x ** 2 * q.exp(x) * q.cos(x),
     "(exp(x) * ((sin(x) * ((x * -1) + (1/2) + (x^2 * 1/2))) + (cos(x) * ((-1/2) + (x^2 * 1/2)))))"),
    ("poly_exp2x_trig_collected", lambda p, x: x * q.exp(2 * x) * q.sin(x),
     "(exp((x * 2)) * ((sin(x) * ((x * 2/5) + (-3/25))) + (cos(x) * ((4/25) + (x * -1/5)))))"),
    ("constant_base_power_trig_collected", lambda p, x: p.integer(2) ** x * x ** 2 * q.cos(x),
     "(2^x * ((sin(x) * ((x^2 * (1 + log(2)^2)^-1) + (x * log(2) * -4 * (1 + log(2)^2)^-2) + "
     "(-2 * (1 + log(2)^2)^-3) + (log(2)^2 * 6 * (1 + log(2)^2)^-3))) + (cos(x) * ((x^2 * log(2) * "
     "(1 + log(2)^2)^-1) + (x * log(2)^2 * -2 * (1 + log(2)^2)^-2) + (2 * log(2)^3 * (1 + log(2)^2)^-3) + "
     "(x * 2 * (1 + log(2)^2)^-2) + (log(2) * -6 * (1 + log(2)^2)^-3)))))"),
]


@pytest.mark.parametrize("name,build,text", CASES, ids=[c[0] for c in CASES])
def test_answer_leaves_tidy_and_right(name, build, text):
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = build(pool, x)
    F = q.integrate(f, x).value
    assert str(F) == text
    assert_derivative(F, f)


def test_tidy_form_of_a_sum_of_integrands_keeps_its_variable_part():
    # Only terms free of x after cancellation go: the x-dependent part of
    # every term stays, so the answer still differentiates back.
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = 1 / (x ** 2 + 1) ** pool.rational(3, 2) + q.exp(x + q.exp(x))
    F = q.integrate(f, x).value
    assert "(-1 + (x^2 * -1))" not in str(F)
    assert_derivative(F, f)
