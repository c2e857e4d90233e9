"""integrate from Python: verified antiderivatives, declines and budget stops with codes."""
import fractions
import math
import random
import re
import threading
import time

import mpmath
import pytest
import sympy

import quorvane as q
from curve_checks import complex_value
from curve_checks import value_or_none as value_at
from mp_value import to_mp
from sympy_derivative import assert_derivative


def assert_antiderivative(F, f, x, points=(0.37, 0.91, 1.42, 1.77, 2.17, 2.61, 2.93, 3.3, 4.7, 6.1, -0.63, -1.85)):
    """F' = f by central differences at the points where f is real; F may be complex by a constant
    there (continuous across a stretch where f is imaginary), so it is read in principal values."""
    checked = 0
    for t in points:
        h = 1e-5
        ft = value_at(f, x, t)
        if ft is None:
            continue
        a, b = value_at(F, x, t + h), value_at(F, x, t - h)
        if a is None or b is None:
            try:
                a, b = complex_value(F, x, t + h), complex_value(F, x, t - h)
            except (ValueError, ZeroDivisionError, KeyError):
                continue
        if not (mpmath.isfinite(a) and mpmath.isfinite(b)):
            continue
        slope = complex((a - b) / (2 * h))
        assert slope.real == pytest.approx(ft, rel=1e-4, abs=1e-4) and abs(slope.imag) <= 1e-4 * (1 + abs(ft)), (str(F), t)
        checked += 1
    assert checked >= 2, str(F)


def integrate_checked(f, x):
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert_antiderivative(r.value, f, x)
    return r


# Each row: name, integrand builder, the verification status the gate reaches
# (None: either, the exact residual test depends on the simplifier's reach).
TEXTBOOK = [
    ("monomial", lambda p, x: x ** 5, "exactly_verified"),
    ("polynomial", lambda p, x: 3 * x ** 2 - 2 * x + 7, "exactly_verified"),
    ("reciprocal", lambda p, x: 1 / x, "exactly_verified"),
    ("arctangent", lambda p, x: 1 / (x ** 2 + 1), "exactly_verified"),
    ("partial_fractions", lambda p, x: (x + 3) / (x ** 2 - 3 * x + 2), None),
    ("linear_power", lambda p, x: (2 * x + 1) ** fractions.Fraction(1, 3), "exactly_verified"),
    ("sqrt", lambda p, x: q.sqrt(x), "exactly_verified"),
    ("sin", lambda p, x: q.sin(3 * x), "exactly_verified"),
    ("cos_shifted", lambda p, x: q.cos(2 * x + 1), "exactly_verified"),
    ("exp_linear", lambda p, x: q.exp(-x / 2), "exactly_verified"),
    ("sinh_cosh", lambda p, x: q.sinh(x) + q.cosh(2 * x), "exactly_verified"),
    ("tan", lambda p, x: q.tan(x), "numerically_checked"),
    ("log", lambda p, x: q.log(x), "exactly_verified"),
    ("x_log", lambda p, x: x ** 2 * q.log(3 * x), "exactly_verified"),
    ("x_exp", lambda p, x: x * q.exp(x), "exactly_verified"),
    ("cubic_sin", lambda p, x: x ** 3 * q.sin(x), "exactly_verified"),
    ("poly_cos", lambda p, x: (x ** 2 + 1) * q.cos(2 * x), "exactly_verified"),
    ("constant_base_power", lambda p, x: p.integer(2) ** x, "exactly_verified"),
    ("symbolic_constant", lambda p, x: p.symbol("a") * x, "exactly_verified"),
    ("substitution_chain", lambda p, x: x * q.exp(x ** 2), None),
    ("substitution_log", lambda p, x: q.log(x) / x, None),
    ("substitution_power", lambda p, x: q.sin(x) * q.cos(x) ** 3, None),
    ("product_to_sum", lambda p, x: q.sin(2 * x) * q.cos(3 * x), None),
    ("sin_power_reduction", lambda p, x: q.sin(x) ** 6, None),
    ("cos_power_odd", lambda p, x: q.cos(3 * x) ** 5, None),
    ("sec_squared", lambda p, x: q.cos(x) ** -2, None),
    ("csc", lambda p, x: 1 / q.sin(x), None),
    ("tan_squared", lambda p, x: q.tan(x) ** 2, None),
    ("sin2_cos2", lambda p, x: q.sin(x) ** 2 * q.cos(x) ** 2, None),
    ("sin3_cos2", lambda p, x: 4 * q.sin(x) ** 3 * q.cos(x) ** 2, None),
    ("three_angles", lambda p, x: q.sin(x) * q.sin(2 * x) * q.cos(3 * x + 1), None),
    ("eight_factors", lambda p, x: q.cos(x) ** 2 * q.sin(x + 1) ** 6, None),
    ("odd_sin_over_cos", lambda p, x: q.sin(x) ** 3 * q.cos(x) ** -4, None),
    ("cot_csc", lambda p, x: (1 / q.tan(x)) ** 5 / q.sin(x), None),
    ("tan_sec", lambda p, x: q.tan(2 * x) ** 3 / q.cos(2 * x), None),
    ("even_cos_over_sin", lambda p, x: q.cos(x) ** 2 * q.sin(x) ** -8, None),
    ("sec_squared_reciprocal", lambda p, x: (1 / q.cos(x)) ** 2, None),
    ("csc_fifth_linear", lambda p, x: (1 / q.sin(2 * x + 1)) ** 5, None),
    ("sec_cubed", lambda p, x: q.cos(x) ** -3, None),
    ("csc_eighth", lambda p, x: q.sin(x) ** -8, None),
    ("asin", lambda p, x: 1 / q.sqrt(1 - x ** 2), None),
    ("asin_scaled", lambda p, x: 3 / q.sqrt(4 - 9 * x ** 2), None),
    ("asinh", lambda p, x: 1 / q.sqrt(x ** 2 + 4), None),
    ("narrow_domain_power", lambda p, x: 3 * (4 - 9 * x ** 2) ** fractions.Fraction(-1, 2), None),
    ("root_power_form", lambda p, x: (x + 1) * (5 - x ** 2) ** fractions.Fraction(1, 2), None),
    ("acosh_log", lambda p, x: 1 / q.sqrt(9 * x ** 2 - 1), None),
    ("square_radicand", lambda p, x: 1 / q.sqrt(x ** 2 - 2 * x + 1), None),  # 1/|x − 1|, both sides
    ("completed_square", lambda p, x: (2 * x + 3) / q.sqrt(x ** 2 - 3 * x + 2), None),
    ("sqrt_quadratic", lambda p, x: q.sqrt(x ** 2 + x + 1), None),
    ("sqrt_circle", lambda p, x: (x + 2) * q.sqrt(5 - x ** 2), None),
    ("x_over_root", lambda p, x: x / q.sqrt(x ** 2 + 2), None),
    ("x_sqrt_linear", lambda p, x: x * q.sqrt(1 + 2 * x), None),
    ("over_sqrt_linear", lambda p, x: (x - 1) / q.sqrt(3 * x + 2), None),
    # Numerators of degree two and more, reduced modulo the radicand.
    ("square_times_circle", lambda p, x: x ** 2 * q.sqrt(5 - x ** 2), None),
    ("square_over_circle", lambda p, x: x ** 2 * (4 - x ** 2) ** fractions.Fraction(-1, 2), None),
    ("cubic_over_root", lambda p, x: (x ** 3 - 1) / q.sqrt(x ** 2 + 2 * x + 3), None),
    ("exact_reduction", lambda p, x: (x ** 2 + 1) * q.sqrt(x ** 2 + 4), None),
    ("quartic_log_branch", lambda p, x: x ** 4 * q.sqrt(9 * x ** 2 - 1), None),
    ("sine_integral", lambda p, x: q.sin(x) / x, "exactly_verified"),
    ("cosine_integral", lambda p, x: 3 * q.cos(2 * x) / x, "exactly_verified"),
    ("exponential_integral", lambda p, x: q.exp(x) / x, "exactly_verified"),
    ("gaussian", lambda p, x: q.exp(-3 * x ** 2 / 2), "numerically_checked"),
    ("logarithmic_integral", lambda p, x: 1 / q.log(2 * x + 1), "exactly_verified"),
    # Integration by parts: chains, the cyclic case, and the inverse-trigonometric rule.
    ("by_parts_log_cube", lambda p, x: q.log(x) ** 3, None),
    ("by_parts_cyclic", lambda p, x: q.exp(2 * x + 1) * q.sin(3 * x - 2), None),
    ("by_parts_sin_log", lambda p, x: q.sin(q.log(x)), None),
    ("by_parts_hyperbolic_cyclic", lambda p, x: q.cosh(x) * q.sin(2 * x), None),
    ("by_parts_log_over_square", lambda p, x: q.log(x) / x ** 2, None),
    ("by_parts_x_sec_squared", lambda p, x: x / q.cos(x) ** 2, None),
    ("by_parts_log_quadratic", lambda p, x: q.log(x ** 2 + 1), None),
    ("inverse_trig_parts", lambda p, x: x ** 2 * q.asin(x), None),
    ("inverse_trig_parts_square", lambda p, x: x * q.atan(x) ** 2, None),
    ("inverse_hyperbolic_square", lambda p, x: q.asinh(x) ** 2, None),
    # Symbolic coefficients (a = 3 when the answer is checked).
    ("symbolic_frequency_square", lambda p, x: q.sin(p.symbol("a") * x) ** 2, None),
    ("symbolic_frequency_cube", lambda p, x: q.cos(p.symbol("a") * x + 1) ** 3, None),
    ("symbolic_arctangent", lambda p, x: 1 / (x ** 2 + p.symbol("a") ** 2), None),
    ("symbolic_scaled_arctangent", lambda p, x: 2 / (p.symbol("a") ** 2 * x ** 2 + 5), None),
    ("symbolic_linear_quotient", lambda p, x: (x - 1) / (p.symbol("a") * x + 2), None),
    ("symbolic_exponent", lambda p, x: x ** p.symbol("a"), "numerically_checked"),
    # Powers of x with rational exponents, merged where by parts meets them.
    ("root_times_log", lambda p, x: q.sqrt(x) * q.log(x), "exactly_verified"),
    ("rational_power_log", lambda p, x: x ** fractions.Fraction(3, 2) * q.log(x), "exactly_verified"),
    ("log_over_root", lambda p, x: q.log(x) / q.sqrt(x), "exactly_verified"),
    ("merged_powers", lambda p, x: x ** fractions.Fraction(3, 2) / x, "exactly_verified"),
]


@pytest.mark.parametrize("name,build,status", TEXTBOOK, ids=[r[0] for r in TEXTBOOK])
def test_textbook_integrals(pool, x, name, build, status):
    f = build(pool, x)
    r = q.integrate(f, x)
    assert r.verification["status"] in ((status,) if status else ("exactly_verified", "numerically_checked"))
    three = {pool.symbol("a"): pool.integer(3)}
    assert_antiderivative(q.subs(r.value, three), q.subs(f, three), x)
    assert r.steps, "every result names the rules it used"


def test_symbolic_divisors_are_recorded(pool, x):
    a = pool.symbol("a")
    for f in (x / (a * x + 2), q.sin(a * x) ** 2, q.exp(a * x), q.sin(a * x) * q.cos(a * x) ** 3,
              1 / (a * x ** 2 + 5), q.sqrt(a + x ** 2), q.exp(a * x ** 2)):
        conditions = [c for s in q.integrate(f, x).steps for c in s["side_conditions"]]
        assert any(c.endswith("≠ 0") and "a" in c for c in conditions), (str(f), conditions)
    # One condition per irreducible factor of a divisor, however it is powered.
    b = pool.symbol("b")
    steps = q.integrate(1 / (x * (a + b * x) ** 3), x).steps
    assert [s["side_conditions"] for s in steps if s["rule"] == "parametric_rational_rule"] == [["a ≠ 0", "b ≠ 0"]]
    # A symbolic base of an exponential: the antiderivative divides by log(a).
    conditions = [c for s in q.integrate(a ** x, x).steps for c in s["side_conditions"]]
    assert "log(a) ≠ 0" in conditions
    # A symbolic exponent: x^(a+1)/(a+1) holds for a ≠ −1.
    # Also beside a logarithm of a symbolic multiple, whose u′/u is a/(a·x).
    for f in (x ** a, x ** a * q.log(b * x)):
        conditions = [c for s in q.integrate(f, x).steps for c in s["side_conditions"]]
        assert any("a + 1" in c and c.endswith("≠ 0") for c in conditions), (str(f), conditions)
    # Forms that hold as identities for every nonzero value of the parameter,
    # real where the parameter has the sign the form is written for.
    for f, value in ((1 / (x ** 2 - a ** 2), 3), (1 / (a * x ** 2 + 5), 3), (1 / (x ** 2 - a), 4)):
        at = {a: pool.integer(value)}
        assert_antiderivative(q.subs(q.integrate(f, x).value, at), q.subs(f, at), x)


# Rational functions over Q(a, b): the step that answers and the conditions it records.
SYMBOLIC_RATIONAL = [
    ("even_quartic", lambda x, a, b: x / (a ** 4 + x ** 4), "parametric_power_substitution", ["a ≠ 0"]),
    ("even_octic", lambda x, a, b: x ** 3 / (x ** 8 + a), "parametric_power_substitution", ["a ≠ 0"]),
    ("binomial_cubic", lambda x, a, b: 1 / (a * x ** 3 - b), "parametric_binomial_scaling", ["a ≠ 0", "b ≠ 0"]),
    ("binomial_quartic", lambda x, a, b: (x ** 2 + 1) / (a * x ** 4 + b), "parametric_binomial_scaling",
     ["a ≠ 0", "b ≠ 0"]),
    ("degree_fourteen", lambda x, a, b: 1 / (x ** 4 * (a + b * x) ** 10), "parametric_rational_rule", ["a ≠ 0", "b ≠ 0"]),
]


@pytest.mark.parametrize("name,build,step,conditions", SYMBOLIC_RATIONAL, ids=[r[0] for r in SYMBOLIC_RATIONAL])
def test_rational_functions_with_symbolic_coefficients(pool, x, name, build, step, conditions):
    a, b = pool.symbol("a"), pool.symbol("b")
    f = build(x, a, b)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert step in [s["rule"] for s in r.steps]
    recorded = [c for s in r.steps for c in s["side_conditions"]]
    assert all(c in recorded for c in conditions) and not any("__" in c for c in recorded), recorded
    for va, vb in ((1.3, -0.7), (-0.9, 2.1)):
        derivative_agrees_off_the_line(r.value, f, x, (0.37, 1.9, -2.3, -1.3 + 0.6j),
                                       {sympy.Symbol("a"): va, sympy.Symbol("b"): vb})


def test_symbolic_rational_functions_random(pool, x):
    """Random rational functions over Q(a, b): every answer's derivative, taken by
    SymPy, is the integrand for both signs of the parameters, also off the line."""
    rng = random.Random(2712)
    a, b = pool.symbol("a"), pool.symbol("b")
    makers = [
        lambda: x ** rng.randint(0, 2) / (x ** rng.choice([3, 4, 6]) + rng.choice([a, -a, a * b])),
        lambda: rng.randint(1, 3) / (a * x ** 3 - b),
        lambda: x ** rng.randint(0, 3) / (x ** 2 + a) ** rng.randint(1, 3),
        lambda: 1 / ((x + a) ** rng.randint(1, 4) * (b * x + 1) ** rng.randint(1, 3)),
        lambda: x ** (2 * rng.randint(0, 2) + 1) / (x ** 4 + a * x ** 2 + b),
    ]
    answered = 0
    for _ in range(30):
        f = rng.choice(makers)()
        try:
            r = q.integrate(f, x)
        except q.IntegrationError:
            continue
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(f)
        for va, vb in ((1.7, 0.6), (-1.2, -2.3)):
            derivative_agrees_off_the_line(r.value, f, x, (0.37, 2.9, -1.6, -0.8 + 0.5j),
                                           {sympy.Symbol("a"): va, sympy.Symbol("b"): vb})
        answered += 1
    assert answered >= 20


# name, integrand over (x, a, b, c), values of a, b, c for the numeric check, a step the answer records.
RULES = [
    ("power", lambda x, a, b, c: x ** 3, (1, 1, 1), "int_power_rule"),
    ("reciprocal", lambda x, a, b, c: 1 / x, (1, 1, 1), "log_rule"),
    ("reciprocal_linear", lambda x, a, b, c: 1 / (2 * x + 1), (1, 1, 1), "int_linear_inv"),
    ("sine", lambda x, a, b, c: q.sin(x), (1, 1, 1), "int_sin"),
    ("exponential_linear", lambda x, a, b, c: q.exp(3 * x + 1), (1, 1, 1), "int_exp_linear"),
    ("constant_multiple", lambda x, a, b, c: 3 * x ** 2, (1, 1, 1), "int_constant_multiple_rule"),
    ("sum", lambda x, a, b, c: x + q.sin(x), (1, 1, 1), "int_sum_rule"),
    ("rational", lambda x, a, b, c: 1 / (x ** 2 + 1), (1, 1, 1), "rothstein_trager"),
    ("polynomial_sine", lambda x, a, b, c: x ** 2 * q.sin(x), (1, 1, 1), "int_poly_trig_ibp"),
    ("x_exp", lambda x, a, b, c: x * q.exp(x), (1, 1, 1), "int_x_exp"),
    ("parametric_atan", lambda x, a, b, c: 1 / (a + b * x ** 2), (2, 3, 1), "parametric_rational_rule"),
    ("parametric_division", lambda x, a, b, c: x ** 2 / (x ** 2 - c), (1, 1, 4), "parametric_rational_rule"),
    ("parametric_repeated_linear", lambda x, a, b, c: 1 / (x * (a + b * x) ** 3), (2, 3, 1), "parametric_rational_rule"),
    ("parametric_repeated_quadratic", lambda x, a, b, c: 1 / (x ** 2 + a ** 2) ** 2, (2, 1, 1), "parametric_rational_rule"),
    ("power_substitution_with_a_pole", lambda x, a, b, c: 1 / (x * (a ** 5 + x ** 5)), (2, 1, 1),
     "parametric_power_substitution"),
    ("power_substitution_with_a_double_pole", lambda x, a, b, c: 1 / (x ** 3 * (a + b * x ** 4)), (2, 3, 1),
     "parametric_power_substitution"),
    ("parametric_general_quadratic", lambda x, a, b, c: (x + a) / (x ** 2 + b * x + c), (1, 1, 3), "parametric_rational_rule"),
    ("radical_three_halves", lambda x, a, b, c: (x ** 2 + a ** 2) ** fractions.Fraction(-3, 2), (2, 1, 1), "int_quadratic_radical"),
    ("radical_symbolic_quadratic", lambda x, a, b, c: q.sqrt(a + b * x + c * x ** 2), (1, 1, 2), "int_quadratic_radical"),
    ("radical_arcsine_form", lambda x, a, b, c: q.sqrt(a ** 2 - x ** 2), (3, 1, 1), "int_quadratic_radical"),
    ("radical_pole_at_zero", lambda x, a, b, c: 1 / (x * q.sqrt(1 - x ** 2)), (1, 1, 1), "algebraic_genus0_euler"),
    ("radical_pole_order_four", lambda x, a, b, c: 1 / (x ** 4 * q.sqrt(25 - x ** 2)), (1, 1, 1), "algebraic_genus0_euler"),
    ("radical_shifted_pole", lambda x, a, b, c: 1 / ((x - 2) ** 2 * q.sqrt(x ** 2 + a)), (1, 1, 1), "int_quadratic_radical"),
    ("radical_two_poles", lambda x, a, b, c: x / ((x + 1) * (x - 2) * q.sqrt(x ** 2 + x + 1)), (1, 1, 1), "algebraic_genus0_euler"),
    ("radical_over_x", lambda x, a, b, c: q.sqrt(16 * x ** 2 - 9) / x, (1, 1, 1), "algebraic_genus0_euler"),
    ("radical_linear_rational", lambda x, a, b, c: q.sqrt(2 * x + 3) / (x + 1), (1, 1, 1), "algebraic_genus0_parametrize"),
    ("radical_linear_symbolic", lambda x, a, b, c: x / q.sqrt(a + b * x) ** 3, (2, 3, 1), "radical_substitution"),
    ("polynomial_times_trig_product", lambda x, a, b, c: x ** 2 * q.sin(x) * q.cos(2 * x), (1, 1, 1), "int_trig_linearize"),
    # Angles (a ∓ b)·x, which read as linear only once a·x − b·x is collected.
    ("symbolic_angles", lambda x, a, b, c: q.sin(a * x) * q.cos(b * x), (2, 3, 1), "int_trig_linearize"),
    ("hyperbolic_product", lambda x, a, b, c: q.cosh(x) * q.cosh(2 * x) * q.cosh(3 * x), (1, 1, 1), "int_trig_linearize"),
    ("hyperbolic_sines", lambda x, a, b, c: q.sinh(3 * x) * q.sinh(2 * x) ** 2 * q.cosh(x - 1), (1, 1, 1),
     "int_trig_linearize"),
    ("exp_times_sine_power", lambda x, a, b, c: q.exp(a * x) * q.sin(x) ** 3, (2, 1, 1), "int_trig_linearize"),
    ("exp_times_hyperbolic_product", lambda x, a, b, c: q.exp(-x) * q.sinh(3 * x) * q.cosh(x), (1, 1, 1),
     "int_trig_linearize"),
    ("multiple_angle_quotient", lambda x, a, b, c: q.cos(3 * x) / q.cos(x), (1, 1, 1), "trig_multiple_angle"),
    ("multiple_angle_rational", lambda x, a, b, c: q.sin(2 * x) * q.cos(x) / (1 + q.cos(x)), (1, 1, 1), "trig_multiple_angle"),
    ("inverse_sine", lambda x, a, b, c: q.asin(x), (1, 1, 1), "int_inverse_trig_ibp"),
    ("inverse_sine_power", lambda x, a, b, c: x * q.asin(x) ** 2, (1, 1, 1), "int_inverse_trig_ibp"),
    ("inverse_cosine_power_scaled", lambda x, a, b, c: q.acos(x / 2 - fractions.Fraction(1, 4)) ** 3, (1, 1, 1), "int_inverse_trig_ibp"),
    ("inverse_tangent_symbolic", lambda x, a, b, c: x * q.atan(a * x), (2, 1, 1), "int_inverse_trig_ibp"),
    ("inverse_cosine_symbolic", lambda x, a, b, c: x * q.acos(a * x), (fractions.Fraction(1, 4), 1, 1), "int_inverse_trig_ibp"),
    ("exp_times_sine", lambda x, a, b, c: q.exp(2 * x) * q.sin(3 * x), (1, 1, 1), "int_exp_trig_ibp"),
    ("gaussian_symbolic", lambda x, a, b, c: q.exp(a * x ** 2 + b * x + c), (-1, 1, 2), "special_function_integral"),
    ("gaussian_even_moment", lambda x, a, b, c: x ** 4 * q.exp(a * x ** 2), (-3, 1, 1), "special_function_integral"),
    ("off_centre_gaussian_moment", lambda x, a, b, c: c * x ** 3 * q.exp(a * x ** 2 + b * x), (-1, 2, 5),
     "special_function_integral"),
    ("fresnel", lambda x, a, b, c: q.sin(x ** 2), (1, 1, 1), "special_function_integral"),
    ("fresnel_shifted", lambda x, a, b, c: q.cos(3 * x ** 2 + x), (1, 1, 1), "special_function_integral"),
    ("exponential_integral_shifted", lambda x, a, b, c: q.exp(x) / (x + 1), (1, 1, 1), "special_function_integral"),
    ("sine_integral_shifted", lambda x, a, b, c: q.sin(2 * x) / (x - 1), (1, 1, 1), "special_function_integral"),
    ("digamma_of_linear", lambda x, a, b, c: q.digamma(2 * x + 1), (1, 1, 1), "special_function_integral"),
    ("trigamma", lambda x, a, b, c: q.trigamma(x), (1, 1, 1), "special_function_integral"),
    ("dilogarithm", lambda x, a, b, c: q.log(x) / (x + 1), (1, 1, 1), "risch_log_ibp"),
    ("log_times_power", lambda x, a, b, c: x ** -3 * q.log(x), (1, 1, 1), "risch_log_ibp"),
    ("log_of_a_multiple_times_symbolic_power", lambda x, a, b, c: x ** c * q.log(a * x), (3, 1, 2), "integration_by_parts"),
    ("log_times_exponential", lambda x, a, b, c: q.log(x) * q.exp(-x), (1, 1, 1), "integration_by_parts"),
    ("log_of_quadratic", lambda x, a, b, c: x * q.log(x ** 2 + a), (2, 1, 1), "risch_log_ibp"),
    ("log_power", lambda x, a, b, c: q.log(2 * x + 1) ** 3, (1, 1, 1), "risch_log_ibp"),
    ("half_angle", lambda x, a, b, c: 1 / (2 + q.cos(x)), (1, 1, 1), "int_weierstrass_trig"),
    # Even in (sin x, cos x): a quadratic in tan x where the half angle gives a quartic.
    ("tangent_even_square", lambda x, a, b, c: 1 / (1 + q.cos(x) ** 2), (1, 1, 1), "int_tangent_substitution"),
    ("tangent_product_denominator", lambda x, a, b, c: 1 / (q.sin(x) * q.cos(x)), (1, 1, 1), "int_tangent_substitution"),
    ("tangent_symbolic", lambda x, a, b, c: 1 / (a ** 2 * q.sin(x) ** 2 + b ** 2 * q.cos(x) ** 2), (2, 3, 1),
     "int_tangent_substitution"),
    ("merged_exponentials", lambda x, a, b, c: q.exp(x) * q.exp(-x ** 2), (1, 1, 1), "combined_powers"),
    ("exponentials_of_two_bases", lambda x, a, b, c: a ** x * b ** x, (2, 3, 1), "combined_powers"),
    ("polynomial_times_two_exponentials", lambda x, a, b, c: x * a ** x * q.exp(2 * x), (3, 1, 1), "combined_powers"),
    # A radical integrand reaches the algebraic integrator before the rules: its
    # generator substitution t = eˣ answers, as the u-substitution did.
    ("substitution_exp_multiple", lambda x, a, b, c: q.exp(x) * q.sqrt(1 + q.exp(2 * x)), (1, 1, 1),
     "generator_substitution"),
    ("substitution_log", lambda x, a, b, c: q.exp(-q.log(x) ** 2), (1, 1, 1), "u_substitution"),
    ("substitution_inner_square", lambda x, a, b, c: 2 * x * q.cos(x ** 2), (1, 1, 1), "u_substitution"),
    # exp(x^(1/3)) is now the Risch stage's (an exponential of an algebraic argument).
    ("substitution_cube_root", lambda x, a, b, c: q.sin(x ** fractions.Fraction(1, 3)), (1, 1, 1), "u_substitution"),
    ("substitution_root_with_powers_of_x",
     lambda x, a, b, c: x * q.sin(x ** fractions.Fraction(1, 4)) / q.sqrt(x), (1, 1, 1), "u_substitution"),
    ("hyperbolic_secant_square", lambda x, a, b, c: q.cosh(x) ** -2, (1, 1, 1), "int_trig_reciprocal_sq"),
    ("hyperbolic_secant", lambda x, a, b, c: 1 / q.cosh(x), (1, 1, 1), "hyperbolic_exponential_form"),
    ("exp_over_hyperbolic_cosine", lambda x, a, b, c: q.exp(x) / q.cosh(x), (1, 1, 1), "hyperbolic_exponential_form"),
    ("hyperbolic_over_exponential_sum", lambda x, a, b, c: q.cosh(x) / (q.exp(x) + 1), (1, 1, 1),
     "hyperbolic_exponential_form"),
    ("polynomial_exp_hyperbolic", lambda x, a, b, c: x * q.exp(x) * q.sinh(x), (1, 1, 1), "hyperbolic_exponential_form"),
    # Through x·e^((1 ± i)x) and back to the real part; a square of the sine
    # needs (e^(ix))² merged with e^x before the Risch stage sees one exponential.
    ("polynomial_exp_sine", lambda x, a, b, c: x * q.exp(x) * q.sin(x), (1, 1, 1), "trig_exponential_form"),
    ("polynomial_exp_sine_square", lambda x, a, b, c: x * q.exp(x) * q.sin(x) ** 2, (1, 1, 1), "trig_exponential_form"),
    ("hyperbolic_tangent_over_sum", lambda x, a, b, c: q.tanh(x) / (1 + q.exp(2 * x)), (1, 1, 1),
     "hyperbolic_exponential_form"),
    ("distributed_quotient", lambda x, a, b, c: (q.exp(x) - q.exp(-x)) / x, (1, 1, 1), "int_sum_rule"),
    ("partial_fractions_cofactor", lambda x, a, b, c: q.log(x) / (x ** 2 - x), (1, 1, 1), "int_sum_rule"),
]


# The integral in t = tan(x/2) or tan x rests on its parameters; the answer in x keeps the conditions.
@pytest.mark.parametrize("build,conditions", [
    (lambda x, a, b: 1 / (a + b * q.cos(x)), {"(a + b) ≠ 0", "(a + (b * -1)) ≠ 0"}),
    (lambda x, a, b: 1 / (a ** 2 * q.sin(x) ** 2 + b ** 2 * q.cos(x) ** 2), {"a ≠ 0", "b ≠ 0"}),
], ids=["half_angle", "tangent"])
def test_trig_substitutions_keep_the_conditions_of_the_integral_in_t(pool, x, build, conditions):
    r = q.integrate(build(x, pool.symbol("a"), pool.symbol("b")), x)
    assert conditions <= set(r.verification["side_conditions"]), r.verification["side_conditions"]


# u = log(√(1 − c·x)/√(1 + c·x)) has u′ = −c/(1 − c²x²) only once √g·√g = g
# and g^(−1/2)·√g = 1 are applied; the answer is compared at (a, b, c) = (2, 3, 1/2).
LOG_OF_ROOTS = [
    ("power_below", lambda x, c: q.sqrt(1 - c * x) * (1 + c * x) ** fractions.Fraction(-1, 2)),
    ("root_below", lambda x, c: q.sqrt(1 - c * x) / q.sqrt(1 + c * x)),
    ("power_above", lambda x, c: (1 - c * x) ** fractions.Fraction(1, 2) / q.sqrt(1 + c * x)),
]


@pytest.mark.parametrize("symbolic", [False, True], ids=["numbers", "parameters"])
@pytest.mark.parametrize("name,quotient", LOG_OF_ROOTS, ids=[r[0] for r in LOG_OF_ROOTS])
def test_substitution_sees_the_derivative_through_roots(pool, x, name, quotient, symbolic):
    values = {"a": 2, "b": 3, "c": fractions.Fraction(1, 2)}
    a, b, c = (pool.symbol(s) if symbolic else pool.integer(v.numerator) / pool.integer(v.denominator)
               if isinstance(v, fractions.Fraction) else pool.integer(v) for s, v in values.items())
    f = (a + b * q.log(quotient(x, c))) / (1 - c ** 2 * x ** 2)
    F = q.integrate(f, x).value
    if symbolic:
        at = {pool.symbol("a"): pool.integer(2), pool.symbol("b"): pool.integer(3),
              pool.symbol("c"): pool.integer(1) / pool.integer(2)}
        F, f = q.subs(F, at), q.subs(f, at)
    assert_derivative(F, f)


@pytest.mark.parametrize("name,build,values,step", RULES, ids=[r[0] for r in RULES])
def test_rules_of_the_table(pool, x, name, build, values, step):
    a, b, c = (pool.symbol(s) for s in "abc")
    f = build(x, a, b, c)
    r = q.integrate(f, x)
    assert step in [s["rule"] for s in r.steps], [s["rule"] for s in r.steps]
    at = {s: pool.integer(v.numerator) / pool.integer(v.denominator) if isinstance(v, fractions.Fraction) else pool.integer(v)
          for s, v in zip((a, b, c), values)}
    assert_antiderivative(q.subs(r.value, at), q.subs(f, at), x)


def test_verification_record_and_payload(pool, x):
    r = q.integrate(x * q.exp(x), x)
    v = r.verification
    assert (v["status"], v["evidence"], v["method"], v["externally_verified"]) == (
        "exactly_verified", "antiderivative_derivative_identity", "in_kernel_symbolic_residual", False)
    assert r.certificate_status["reason"] == ("emitted" if r.certificate else "withheld_integration_shape")
    n = q.integrate(q.tan(x), x).verification
    assert (n["status"], n["evidence"], n["method"]) == (
        "numerically_checked", "antiderivative_numeric_samples", "floating_point_samples")


def test_sizes_are_measured_before_work(pool, x):
    # An exponent past 64 bits stays exact.
    r = q.integrate(x ** (2 ** 63 - 1), x)
    assert str(r.value) == str(x ** (2 ** 63) / (2 ** 63)) or "9223372036854775808" in str(r.value)
    assert r.verification["status"] == "exactly_verified"
    # A polynomial factor of huge degree is refused up front, not recursed through.
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(x ** (10 ** 7) * q.sin(x), x)
    assert e.value.code == "E-INT-001" and "degree 10000000" in str(e.value)
    with pytest.raises(q.IntegrationError, match="trigonometric power 1000 exceeds"):
        q.integrate(q.sin(x) ** 1000, x)
    # Powers whose degrees add up past the by-parts limit are refused before
    # any chain starts: a small step budget is enough to reach the decline.
    q.push_budget(max_steps=50)
    try:
        with pytest.raises(q.IntegrationError) as e:
            q.integrate((x + 1) ** 400 * (x + 2) ** 400 * q.exp(x), x)
        assert e.value.code == "E-INT-001"
    finally:
        q.pop_budget()
    # A power of a logarithm goes to the Risch stage, whose by-parts steps
    # keep the polynomial factor whole.
    r = q.integrate(x ** (10 ** 7) * q.log(x) ** 2, x)
    assert [s["rule"] for s in r.steps].count("risch_log_ibp") == 2


# a^u with a positive constant base is integrated as exp(u·log a), and the
# answer spells it back as a power of a.
@pytest.mark.parametrize("build", [
    lambda p, x: 1 / (p.integer(2) ** x + 1),
    lambda p, x: 1 / (p.integer(2) ** (2 * x / 3) + 1),
    lambda p, x: x * p.integer(2) ** x,
    lambda p, x: x ** 2 * p.rational(1, 3) ** x,
    lambda p, x: p.integer(2) ** x * p.integer(3) ** x,
    lambda p, x: q.sqrt(p.integer(5)) ** (-x) * q.cos(x),
    lambda p, x: p.symbol("b", q.Domain.Positive) ** x / (p.symbol("b", q.Domain.Positive) ** (2 * x) + 1),
], ids=["logistic", "scaled_logistic", "x_times", "x2_times_third", "two_bases", "root_base_cos", "positive_symbol"])
def test_constant_base_exponentials(pool, x, build):
    f = build(pool, x)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    b = {pool.symbol("b", q.Domain.Positive): pool.rational(7, 4)}
    assert_antiderivative(q.subs(r.value, b), q.subs(f, b), x)
    assert r.steps[0]["rule"] == "constant_base_as_exponential"
    assert "exp(" not in str(r.value), str(r.value)


@pytest.mark.parametrize("build,rule", [
    (lambda x: x / q.cos(x) ** 2, "int_by_parts"),
    (lambda x: q.cosh(x) * q.sin(2 * x) * q.sin(x), "int_trig_linearize"),
    (lambda x: q.cosh(x) * q.sin(2 * x), "int_exp_trig_ibp"),
    (lambda x: x * q.atan(x), "int_inverse_trig_ibp"),
    (lambda x: x * q.acosh(x), "int_inverse_trig_ibp"),
    (lambda x: x ** 2 * q.cos(2 * x), "int_poly_trig_ibp"),
], ids=["chain", "hyperbolic_trig_linearized", "hyperbolic_trig_closed_form", "inverse_trig", "inverse_trig_acosh",
        "poly_trig"])
def test_by_parts_step_names(pool, x, build, rule):
    f = build(x)
    r = integrate_checked(f, x)
    named = [s for s in r.steps if s["rule"] == rule]
    assert len(named) == 1, [s["rule"] for s in r.steps]
    if rule == "int_by_parts":  # the stage's step is first and starts from the integrand as given
        assert r.steps[0]["rule"] == rule and named[0]["before"] == str(f)


def test_by_parts_carries_the_conditions_of_its_integrations(pool, x):
    a = pool.symbol("a")
    # v = sin(a·x)/a, and the log(a·x + 1) chain divides by a; Ei(a·x) and
    # li(a·x + 1)/a are answers only for a ≠ 0 (at a = 0, Ei(0) is a pole).
    for f in (q.log(x) * q.cos(a * x), q.log(a * x + 1) ** 2, q.exp(a * x) / x, q.exp(a * x) / x ** 2,
              1 / q.log(a * x + 1)):
        r = q.integrate(f, x)
        assert "a ≠ 0" in [c for s in r.steps for c in s["side_conditions"]]
        three = {a: pool.integer(3)}
        assert_antiderivative(q.subs(r.value, three), q.subs(f, three), x, points=(0.37, 0.91, 1.42, 2.17))


@pytest.mark.parametrize("fn", [q.erf, q.erfc, q.fresnels, q.fresnelc], ids=["erf", "erfc", "fresnels", "fresnelc"])
def test_special_function_derivatives_stay_exact(pool, x, fn):
    # √π in their derivatives is Γ(1/2), not a float: by parts answers them
    # and the residual test proves the answer.
    assert "." not in str(q.diff(fn(x), x).value)
    r = q.integrate(fn(x), x)
    assert r.verification["status"] == "exactly_verified" and "." not in str(r.value)
    assert_antiderivative(r.value, fn(x), x)


def test_declines_carry_codes_and_name_the_missing_stages(pool, x):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.exp(q.sin(x)), x)
    assert e.value.code == "E-INT-001"
    assert "Risch" in str(e.value) and e.value.remediation
    with pytest.raises(TypeError, match="argument 'var'"):
        q.integrate(x, 3)
    # Integrating in x + 1 or in 2 would read the variable as a constant multiple.
    for var in (x + 1, pool.integer(2), 2 * x):
        with pytest.raises(q.IntegrationError, match="must be a symbol") as e:
            q.integrate(x, var)
        assert e.value.code == "E-INT-001"


def test_sums_are_gated_as_a_whole(pool, x):
    # Each term is answered: tan(x) checked at the sample points, the root
    # proved exactly. The sum is neither proved nor real at any sample point,
    # so its answer cannot be checked and none is given.
    assert q.integrate(q.tan(x), x).verification["status"] == "numerically_checked"
    assert q.integrate(q.sqrt(-x - 2000), x).verification["status"] == "exactly_verified"
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.tan(x) + q.sqrt(-x - 2000), x)
    assert e.value.code == "E-INT-001" and "sum_rule" in str(e.value)


def derivative_agrees_off_the_line(F, f, x, points, values=None):
    """F' = f in principal values (SymPy differentiates and evaluates) at the points
    where f is finite: negative ones, where f may be real through imaginary parts,
    and complex ones."""
    sx = sympy.Symbol(str(x))
    sF, sf = to_sympy(F), to_sympy(f)
    dF = sympy.diff(sF, sx)
    def exact(v):  # exact inputs: the parametric answers cancel heavily
        v = complex(v)
        return sympy.Rational(str(v.real)) + sympy.I * sympy.Rational(str(v.imag))

    compared = 0
    for t in points:
        at = {sx: exact(t), **{k: exact(v) for k, v in (values or {}).items()}}
        b = complex(sf.subs(at).evalf(40))
        if not (math.isfinite(b.real) and math.isfinite(b.imag)):
            continue
        a = complex(dF.subs(at).evalf(40))
        assert abs(a - b) <= 1e-8 * (1 + abs(b)), (str(F), t, a, b)
        compared += 1
    assert compared >= 3, str(F)


OFF_THE_LINE_POINTS = (-2.3, -0.45, 0.7, 1.9, -1.3 + 0.6j, 0.8 - 1.1j, -0.4 - 0.9j)

# Answers that held only on part of the line (or nowhere): a constant divisor that
# is zero in disguise, √p·√q merged into √(p·q), √((ax)² − 1) for acosh, √(1/x) read
# as x^(−1/2).
WHOLE_LINE = [
    ("half_angle_degenerate", lambda p, x: 1 / (q.sin(x) + q.cos(x) + q.sqrt(p.integer(2)))),
    ("half_angle_degenerate_scaled", lambda p, x: 1 / (3 * q.sin(x) - 4 * q.cos(x) + 5)),
    ("half_angle_degenerate_symbolic",
     lambda p, x: 1 / (q.sin(x) + p.symbol("a") * q.cos(x) + q.sqrt(1 + p.symbol("a") ** 2))),
    ("merged_roots_in_a_square", lambda p, x: (2 * q.sqrt(x) + q.sqrt(x + 1)) ** -2),
    ("root_product", lambda p, x: x / (q.sqrt(x - 1) * q.sqrt(x + 1))),
    ("root_product_reciprocal", lambda p, x: 1 / (q.sqrt(x - 1) * q.sqrt(x + 1))),
    ("acosh", lambda p, x: q.acosh(x)),
    ("acosh_of_a_multiple_squared", lambda p, x: q.acosh(p.symbol("a") * x) ** 2),
    ("root_of_reciprocal", lambda p, x: q.sqrt(1 / x)),
    ("cos_times_root_of_csc", lambda p, x: q.cos(x) * q.sqrt(1 / q.sin(x))),
]


@pytest.mark.parametrize("name,build", WHOLE_LINE, ids=[r[0] for r in WHOLE_LINE])
def test_answers_hold_on_the_whole_line(pool, x, name, build):
    f = build(pool, x)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    for a in (1.3, -0.7):
        derivative_agrees_off_the_line(r.value, f, x, OFF_THE_LINE_POINTS, {sympy.Symbol("a"): a})


# Answers whose derivatives agree with the integrand on the line but not at
# every point where the integrand is read on a branch cut or off the axis:
# real through imaginary parts (x·acos(ax)² for ax > 1), not real at all
# (acos u for u > 1), or real on the whole line and off it another function
# (√(p²) is p only where Re p > 0).
ON_THE_LINE = [
    ("root_of_a_square", lambda p, x, a: q.sqrt(x ** 4 + 2 + x ** -4)),
    ("acos_of_a_root", lambda p, x, a: q.acos(q.sqrt(x / (x + 1)))),
    ("x_asin_squared", lambda p, x, a: x * q.asin(a * x) ** 2),
    ("x2_asin_squared", lambda p, x, a: x ** 2 * q.asin(a * x) ** 2),
    ("x_acos_squared", lambda p, x, a: x * q.acos(a * x) ** 2),
    ("x2_acos_cubed", lambda p, x, a: x ** 2 * q.acos(a * x) ** 3),
]


@pytest.mark.parametrize("name,build", ON_THE_LINE, ids=[r[0] for r in ON_THE_LINE])
def test_answers_true_on_the_line_pass_the_gate(pool, x, name, build):
    a = pool.symbol("a")
    f = build(pool, x, a)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    for value in (fractions.Fraction(1, 4), fractions.Fraction(-1, 3)):
        at = {a: pool.integer(value.numerator) / pool.integer(value.denominator)}
        assert_antiderivative(q.subs(r.value, at), q.subs(f, at), x)


def call_arguments(text, name):
    """The argument texts of every call of `name` in a printed expression."""
    found, start = set(), 0
    while (i := text.find(name + "(", start)) >= 0:
        if i > 0 and text[i - 1].isalpha():
            start = i + 1
            continue
        depth, j = 0, i + len(name)
        for j in range(i + len(name), len(text)):
            depth += {"(": 1, ")": -1}.get(text[j], 0)
            if depth == 0:
                break
        found.add(text[i + len(name) + 1:j])
        start = j
    return found


@pytest.mark.parametrize("build,names", [
    (lambda x: q.asin(2 * x + 1), ("asin",)),
    (lambda x: q.acos(3 * x - 2), ("acos", "asin")),
    (lambda x: q.atan(2 * x + 1), ("atan",)),
], ids=["asin", "acos", "atan"])
def test_answers_spell_equal_subterms_one_way(pool, x, build, names):
    # asin(1 + 2x) and asin(-1/4*(-4 - 8x)) in one answer were left by two rules.
    r = q.integrate(build(x), x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    derivative_agrees_off_the_line(r.value, build(x), x, OFF_THE_LINE_POINTS)
    arguments = set().union(*(call_arguments(str(r.value), n) for n in names))
    assert len(arguments) == 1, str(r.value)


def test_complex_samples_keep_forms_true_on_the_real_line(pool, x):
    # asin(x/√a) is an antiderivative of 1/√(a − x²) at every real x for either
    # sign of a, though not off the axis for a < 0: it is kept.
    a = pool.symbol("a")
    r = q.integrate(1 / q.sqrt(a - x ** 2), x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    for value in (2.5, -1.5):
        derivative_agrees_off_the_line(r.value, 1 / q.sqrt(a - x ** 2), x, (-2.3, -0.45, 0.7, 1.9),
                                       {sympy.Symbol("a"): value})


@pytest.mark.parametrize("constant", [float("nan"), float("inf"), float("-inf")])
def test_non_finite_constants_are_never_verified(pool, x, constant):
    try:
        r = q.integrate(constant * x, x)
    except q.IntegrationError:
        return
    assert r.verification["status"] == "unverified"


def test_gate_checks_in_balls_where_doubles_overflow(pool, x):
    # The answer's coefficients reach 300!, past the double range.
    r = q.integrate(q.log(x) ** 300, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")


def test_gate_samples_integrands_real_only_near_zero(pool, x):
    f = 3 * (1 - 9 * x ** 2) ** fractions.Fraction(-1, 2)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert_antiderivative(r.value, f, x, points=(0.05, 0.12, 0.2, -0.15, -0.3))


@pytest.mark.parametrize("build", [
    lambda x: q.sqrt(-x ** 2 - 4),              # not real anywhere
    lambda x: 1 / q.sqrt(-x ** 2 - 1),
    lambda x: 1 / q.sqrt(-x ** 2 + 2 * x - 1),  # −(x − 1)², zero at one point only
], ids=["negative_radicand", "negative_reciprocal", "negative_square"])
def test_radicals_without_a_real_closed_form_decline(pool, x, build):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(x), x)
    assert e.value.code == "E-INT-001"


# Each row: radicand P, cofactor B and the odd k of the integrand B·P^(k/2);
# the real points to check an answer at (None: the integrand has no
# elementary antiderivative, and every spelling must say so).
SPELLED_RADICALS = [
    ("quartic_log_part", lambda x: x ** 4 + 10 * x ** 2 - 96 * x - 71, lambda x: x, -1, (5.0, 6.5, -3.0)),
    ("cubic_elliptic", lambda x: x ** 3 + 1, lambda x: 1, -1, (0.3, 1.5, 2.5)),
    ("quartic_pseudo_elliptic", lambda x: 1 + x ** 4, lambda x: (1 + x ** 2) / (1 - x ** 2), -1, (0.3, 0.6, 2.5)),
    ("four_roots_elliptic", lambda x: x * (x - 1) * (x - 2) * (x - 3), lambda x: 1, -1, (1.2, 1.5, 1.8)),
    ("quadratic_cube", lambda x: x ** 2 + 1, lambda x: 1, 3, (0.5, -1.5, 2.0)),
    ("quadratic_reciprocal_cube", lambda x: x ** 2 + 1, lambda x: x ** 2, -3, (0.5, -1.5, 2.0)),
    ("genus_two", lambda x: x ** 5 + 1, lambda x: 1, -1, None),
]


def slope_at(F, x, t, h=1e-5):
    """F' at t by central differences, or from the exact derivative where balls do
    not evaluate F (elliptic integrals)."""
    a, b = value_at(F, x, t + h), value_at(F, x, t - h)
    if a is None or b is None:
        return value_at(q.diff(F, x).value, x, t)
    return (a - b) / (2 * h)


def spellings(p, b, k):
    """B·P^(k/2) written as a user or a converter from another system may write it."""
    half = fractions.Fraction(1, 2)
    forms = [b * q.sqrt(p) ** k, b * p ** fractions.Fraction(k, 2), b * (p ** half) ** k]
    if k < 0:
        forms.append(b / q.sqrt(p) ** -k)
        forms.append(b / (p ** fractions.Fraction(-k, 2)))
    return forms


@pytest.mark.parametrize("name,radicand,cofactor,k,points", SPELLED_RADICALS, ids=[r[0] for r in SPELLED_RADICALS])
def test_every_spelling_of_a_radical_gets_one_answer(pool, x, name, radicand, cofactor, k, points):
    # sqrt(P)^k, P^(k/2) and (P^(1/2))^k are one integrand: the same verdict
    # and the same answer, however the square root is written.
    outcomes = []
    for f in spellings(radicand(x), cofactor(x), k):
        try:
            r = q.integrate(f, x)
        except q.IntegrationError as e:
            outcomes.append(("declined", e.code))
            continue
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(f)
        for t in points:
            assert slope_at(r.value, x, t) == pytest.approx(value_at(f, x, t), rel=1e-4), (str(r.value), t)
        outcomes.append(("answer", str(r.value)))
    assert len(set(outcomes)) == 1, outcomes
    assert outcomes[0][0] == ("declined" if points is None else "answer")


def test_nested_roots_keep_their_spelling(pool, x):
    # The inner root of √(1 + x^(1/2)) is removed by the substitution x = u²,
    # which the merged spelling sqrt(x) would hide.
    f = (1 + x ** fractions.Fraction(1, 2)) ** fractions.Fraction(1, 2)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert_antiderivative(r.value, f, x)


# By parts takes the inverse trigonometric call away and leaves a radicand
# that is a polynomial in 1/x, taken by x = 1/u, a few calls down.
RECIPROCAL_RADICANDS = [
    ("asin_of_reciprocal", lambda p, x: x * (p.symbol("a") + p.symbol("b") * q.asin(1 / (p.symbol("c") * x)))),
    ("asin_of_reciprocal_numbers", lambda p, x: x * (2 + 3 * q.asin(1 / (5 * x)))),
    ("acos_of_reciprocal", lambda p, x: x * q.acos(1 / x)),
    ("root_of_a_polynomial_in_the_reciprocal", lambda p, x: 1 / q.sqrt(1 - 1 / x ** 2)),
    # Two rounds of parts, the second v a sum of root terms that v·du cancels
    # only once multiplied out.
    # x³·acos(1/x)² is in test_integrate_both_sides: its by-parts answer steps
    # by iπ/3 at 0, where the integrand is finite.
    ("squared_asin_of_reciprocal", lambda p, x: x ** 3 * q.asin(1 / x) ** 2),
]


@pytest.mark.parametrize("name,build", RECIPROCAL_RADICANDS, ids=[r[0] for r in RECIPROCAL_RADICANDS])
def test_radicands_in_the_reciprocal_of_x(pool, x, name, build):
    f = build(pool, x)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    # |x| > 1 where asin(1/x) is real; a, b, c set to numbers through the sympy check.
    derivative_agrees_off_the_line(r.value, f, x, (1.7, 2.9, -1.6, -3.2),
                                   {sympy.Symbol("a"): 1.3, sympy.Symbol("b"): -0.7, sympy.Symbol("c"): 1.1})


@pytest.mark.parametrize("build", [
    lambda a, b, x: 1 / q.sqrt(x ** 2 + a ** 2),
    lambda a, b, x: q.sqrt(x ** 2 + a ** 2),
    lambda a, b, x: x ** 2 / q.sqrt(x ** 2 + 2 * a * x + a ** 2 + b ** 2),
], ids=["reciprocal_root", "root", "shifted"])
def test_radicands_without_real_roots_give_plain_logarithms(pool, x, build):
    # 4ac − b² > 0 for every real parameter: the logarithm's argument
    # √Q + Q′/(2√c) is positive, so it is written without squaring it.
    a, b = pool.symbol("a"), pool.symbol("b")
    f = build(a, b, x)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert "ln((" not in r.value.display_unicode(), r.value.display_unicode()
    for values in ({"a": 1.3, "b": 0.4}, {"a": -0.7, "b": -1.9}):
        derivative_agrees_off_the_line(r.value, f, x, (-2.3, -0.45, 0.7, 1.9),
                                       {sympy.Symbol(k): v for k, v in values.items()})


def test_cube_roots_keep_their_two_meanings(pool, x):
    # x^(1/3) is the principal root and cbrt(x) the real one: for x < 0 they
    # differ, so the spellings of square roots being merged leaves them apart.
    principal = q.integrate(x ** fractions.Fraction(1, 3), x).value
    real = q.integrate(pool.func("cbrt", [x]), x).value
    assert value_at(principal, x, -2.0) is None
    assert value_at(real, x, -2.0) == pytest.approx(0.75 * -2.0 * -(2.0 ** (1 / 3)))


# Each row: integrand builder, the antiderivative the pattern gives (None: checked numerically only).
LOG_DERIVATIVE = [
    (lambda x: q.log(x) / x, lambda x: q.log(x) ** 2 / 2),
    (lambda x: 2 * q.log(x) / x, lambda x: q.log(x) ** 2),   # the factor 1 is left out
    (lambda x: 1 / (x * q.log(x)), lambda x: q.log(q.log(x))),
    (lambda x: 1 / (x * q.log(x) ** 3), None),
    (lambda x: 6 * q.log(2 * x + 1) ** 3 / (2 * x + 1), None),
    (lambda x: x * q.log(x ** 2 + 1) / (x ** 2 + 1), None),
    (lambda x: (3 * x ** 2 + 1) / ((x ** 3 + x) * q.log(x ** 3 + x) ** 2), None),
]


@pytest.mark.parametrize("build,want", LOG_DERIVATIVE)
def test_log_derivative_pattern(pool, x, build, want):
    f = build(x)
    r = q.integrate(f, x)
    assert r.steps[0]["rule"] == "log_derivative_rule"
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    if want is not None:
        assert r.value == q.simplify(want(x)).value
    assert_antiderivative(r.value, f, x, points=(1.7, 2.3, 3.1, 4.4, 5.9))


def test_log_derivative_pattern_needs_one_logarithm(pool, x):
    # One exponential generator, or a logarithm beside an exponential: other strategies.
    assert "log_derivative_rule" not in [s["rule"] for s in q.integrate(x * q.exp(x ** 2), x).steps]
    # e^x·log(x)/x is left to the Risch stage, which proves it non-elementary
    # (b' + b = 1/x has no rational solution).
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.exp(x) * q.log(x) / x, x)
    assert e.value.code == "E-INT-004" and "no rational solution" in str(e.value)


LIOUVILLE = " divided by a polynomial gives a special-function integral (Ei/Si/Ci/Shi/Chi), which is not elementary"
LI = " is the logarithmic integral li, which is not elementary (Liouville's theorem)"


# Each row: integrand builder, the text the verdict carries.
NON_ELEMENTARY = [
    (lambda x: q.exp(x) / (x ** 2 + 1), "exp(x)" + LIOUVILLE),
    (lambda x: 3 * q.exp(x) / (x ** 2 + 1), "exp(x)" + LIOUVILLE),
    (lambda x: q.cos(3 * x - 1) / (x ** 3 + x), LIOUVILLE),
    (lambda x: 1 / q.log(x) ** 2, "1/log(x)" + LI),
    (lambda x: q.exp(x) / q.log(x), "1/log(x)" + LI),
    (lambda x: 1 / (x ** 2 * q.log(x)), "1/log(x)" + LI),
]


@pytest.mark.parametrize("build,text", NON_ELEMENTARY)
def test_non_elementary_verdicts(pool, x, build, text):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(x), x)
    assert e.value.code == "E-INT-004"
    assert text in str(e.value)


def test_verdicts_hand_over_to_by_parts(pool, x):
    # No elementary antiderivative, but by parts reaches a special form:
    # ∫e^x/x² = −e^x/x + Ei(x), ∫sin x/x² = −sin x/x + Ci(x), ∫cos²x/x².
    for f in (q.exp(x) / x ** 2, q.sin(x) / x ** 2, q.cos(x) ** 2 / x ** 2):
        r = q.integrate(f, x)
        assert r.verification["status"] in ("exactly_verified", "numerically_checked"), str(f)
        assert_antiderivative(r.value, f, x, points=(0.37, 0.91, 1.42, 2.17))


def test_non_elementary_scan_hands_over(pool, x):
    # A verdict with a special-function form becomes that antiderivative.
    r = q.integrate(q.sin(x) / x, x)
    assert r.steps[0]["rule"] == "special_function_integral" and r.value == pool.func("Si", [x])
    r = q.integrate(1 / q.log(2 * x + 1), x)
    assert "li" in str(r.value) and r.verification["status"] == "exactly_verified"
    # Two special factors are one after the product-to-sum expansion:
    # sin x·cos x/x = sin(2x)/(2x).
    r = q.integrate(q.sin(x) * q.cos(x) / x, x)
    assert r.value == pool.rational(1, 2) * pool.func("Si", [2 * x])
    # A factor log(x) gives the scan no verdict (the Risch stage proves one,
    # see test_risch.py); a parameter in a dependent factor (b = 0 would leave
    # an elementary integrand): no verdict at all.
    b = pool.symbol("b")
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.log(x) * q.exp(x) / x, x)
    assert "special-function integral" not in str(e.value)
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(q.exp(b * x) / (x ** 2 + 1), x)
    assert e.value.code == "E-INT-001"
    # e^x/(b·x + 1) = e^(−1/b)·Ei(x + 1/b)′/b where b ≠ 0, and says so.
    steps = q.integrate(q.exp(x) / (b * x + 1), x).steps
    assert "b ≠ 0" in [c for s in steps for c in s["side_conditions"]]
    # A constant denominator or a zero slope in disguise: no verdict (an answer may follow).
    zero = q.sqrt(pool.integer(2)) ** 2 - 2
    for f in (q.exp(x) / ((x + 1) ** 2 - x ** 2 - 2 * x), q.exp(zero * x) / x ** 2, 1 / q.log(zero * x + 3) ** 2):
        try:
            q.integrate(f, x)
        except q.IntegrationError as e:
            assert e.code != "E-INT-004", str(f)
    # A constant factor that may be 0 carries no verdict: with a = 0 the integrand is 0.
    a = pool.symbol("a")
    for f in (a * q.exp(x) / (x ** 2 + 1), a * q.exp(x) / x ** 3):
        with pytest.raises(q.IntegrationError) as e:
            q.integrate(f, x)
        assert e.value.code == "E-INT-001" and "unless a is 0" in str(e.value), str(e.value)
    # A sum is non-elementary when exactly one term is: e^x/x − e^x/x² is (e^x/x)'.
    assert q.integrate(q.exp(x) / x - q.exp(x) / x ** 2, x).value == q.exp(x) / x
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(x + q.exp(x) / (x ** 2 + 1), x)
    assert e.value.code == "E-INT-004"
    # 1/log x − 1/log² x is (x/log x)′: the Risch stage's Hermite reduction finds it.
    f = 1 / q.log(x) - 1 / q.log(x) ** 2
    assert_antiderivative(q.integrate(f, x).value, f, x, points=(1.7, 2.3, 3.1, 4.4))
    # D/u free of x: 1/(2x·log(2x)) is elementary, and found.
    assert_antiderivative(q.integrate(1 / (2 * x * q.log(2 * x)), x).value, 1 / (2 * x * q.log(2 * x)), x,
                          points=(1.7, 2.3, 3.1, 4.4))


def test_declines_name_the_route_of_the_integrand(pool, x):
    missing = ("(the Risch stage decides exponential-logarithmic towers, with one radical only over a single level or "
               "in the coefficients or arguments of exponentials)")
    # The reason of the elementary table, by the shape of the integrand, then the route and, for a
    # radical, what the algebraic integrator said.
    chain = "(non-trivial arg) — no rule-engine chain rule; later tiers declined too"
    for f, clause in ((q.exp(x) * q.log(q.log(x)) * q.exp(2 * q.log(x)),
                       "— irreducible product of var-dependent factors; an exponential-logarithmic tower is the Risch "
                       "stage's case "),
                      (q.sqrt(x ** 4 + x), "∫ sqrt" + chain + "; a radical is the algebraic stage's case; "
                       "the algebraic integrator declined: "),
                      (q.exp(q.sin(x)), "∫ exp" + chain + " ")):
        with pytest.raises(q.IntegrationError) as e:
            q.integrate(f, x)
        first = str(e.value).split("\n")[0]
        assert clause in first and first.endswith(missing), first
        assert "not available in this build" not in first


def test_budget_stops_are_budget_errors(pool, x):
    f = x ** 300 * q.sin(x) + 1 / (x ** 7 + x + 1)
    q.push_budget(max_steps=5)
    try:
        with pytest.raises(q.BudgetExceededError) as e:
            q.integrate(f, x)
        assert e.value.code == "E-BUDGET-002"
    finally:
        q.pop_budget()
    q.request_cancel()
    try:
        for f in (x, q.log(x) / x, q.exp(x) / x ** 2, q.sin(x) / x):
            with pytest.raises(q.BudgetExceededError) as e:
                q.integrate(f, x)
            assert e.value.code == "E-BUDGET-003"
    finally:
        q.clear_cancel()


def test_budget_stops_inside_nested_rules_are_budget_errors(pool, x):
    """Rules that integrate again (partial fractions over parameters, radicals, multiple angles, parts)
    stop with the budget error at any step count, never with a decline."""
    a = pool.symbol("a")
    for f in (1 / (a + x ** 2) ** 2, 1 / (x * q.sqrt(1 - x ** 2)), q.cos(3 * x) / q.cos(x), x * q.atan(a * x),
              q.log(x) / (x ** 2 - x), 1 / (2 + q.cos(x))):
        unbudgeted = q.integrate(f, x)
        for steps in range(1, 400, 9):
            q.push_budget(max_steps=steps)
            try:
                r = q.integrate(f, x)
            except q.BudgetExceededError:
                continue
            finally:
                q.pop_budget()
            # A run the budget let through gives the unbudgeted answer (up to
            # its final tidying, which a tight budget may leave undone).
            assert q.simplify(r.value - unbudgeted.value).value == pool.integer(0), (str(f), steps, str(r.value))
            assert r.verification["status"] in ("exactly_verified", "numerically_checked"), (str(f), steps)


# Integrands on which the rules went round in circles (by parts handing two
# integrals back and forth, a scaling substitution giving back its own
# integrand) or met one sub-integral on thousands of branches. Each ends with
# an answer or a coded decline well inside a step budget; the wall budget only
# keeps a regression from hanging.
CASCADES_THAT_END = [
    ("atan_of_a_cube", lambda p, x, a, b, c, d, e: (a + b * q.atan(c * x ** 3)) * (d + e * x) ** 2),
    ("log_over_a_difference_of_squares", lambda p, x, a, b, c, d, e: q.log(d + e * x ** 2) / (1 - x ** 2)),
    ("root_of_a_cubic",
     lambda p, x, a, b, c, d, e: x / (q.sqrt(x ** 3 + 1) * (x ** 3 + 10 + 6 * q.sqrt(p.integer(3))))),
    ("log_of_a_root_ratio",
     lambda p, x, a, b, c, d, e: (a + b * q.log(q.sqrt(1 - c * x) / q.sqrt(1 + c * x))) / (1 - c ** 2 * x ** 2)),
]


@pytest.mark.parametrize("name,build", CASCADES_THAT_END, ids=[r[0] for r in CASCADES_THAT_END])
def test_cascades_end_within_a_step_budget(pool, x, name, build):
    f = build(pool, x, *(pool.symbol(n) for n in "abcde"))
    q.push_budget(max_steps=200_000, wall_ms=120_000)
    try:
        r = q.integrate(f, x)
        assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    except q.IntegrationError as e:
        assert e.code == "E-INT-001"
    finally:
        q.pop_budget()


# By parts with u the whole integrand, and the radical Risch equations under a
# logarithm's by parts, once spent 20 to 80 seconds on these before declining;
# they take well under a second now, so a 10-second budget holds on a loaded machine.
QUICK_DECLINES = [
    ("log_of_a_root_sum_over_x", lambda x: q.log(x + q.sqrt(x + 1)) / x),
]


@pytest.mark.parametrize("name,build", QUICK_DECLINES, ids=[r[0] for r in QUICK_DECLINES])
def test_declines_end_inside_a_wall_budget(pool, x, name, build):
    q.push_budget(wall_ms=10_000)
    try:
        with pytest.raises(q.IntegrationError) as e:
            q.integrate(build(x), x)
        assert e.value.code == "E-INT-001"
    finally:
        q.pop_budget()


# Integrands on which the search ran for minutes: by parts and substitutions
# handing ∫log(x)/√(x² − 1) and its respellings back and forth on thousands
# of branches (declines met below an open integrand were worked out again on
# each), the gate's samples of an elliptic answer, whose quadrature met a
# pole of Π, and hyperbolic functions of 2x that no rule wrote in sinh x and
# cosh x. Each answers or declines inside a step budget; an answer is
# differentiated by mpmath at points of both signs.
LOOPS_THAT_END = [
    ("quartic_binomial", lambda p, x, c: x ** -1 * (x ** 2 + 1) * (x ** 4 + 1) ** p.rational(-1, 2),
     (-2.5, -0.4, 0.3, 1.7)),
    ("cosh_over_the_root_of_cosh_2x", lambda p, x, c: q.cosh(x) * q.cosh(2 * x) ** p.rational(-1, 2),
     (-2.0, -0.3, 0.4, 1.5)),
    ("sinh_over_the_root_of_cosh_2x", lambda p, x, c: q.sinh(x) / q.sqrt(q.cosh(2 * x)), (-1.8, -0.5, 0.6, 2.0)),
    ("acosh_over_x", lambda p, x, c: q.acosh(x) / x, None),
    ("acosh_cx_over_x", lambda p, x, c: q.acosh(c * x) / x, None),
    ("log_over_the_root_of_x2_minus_1", lambda p, x, c: q.log(x) / q.sqrt(x ** 2 - 1), None),
    ("cosh_over_the_root_of_sinh_2x", lambda p, x, c: q.cosh(x) / q.sqrt(q.sinh(2 * x)), (0.3, 0.9, 1.6)),
    ("cos_over_the_root_of_sin_2x", lambda p, x, c: q.cos(x) / q.sqrt(q.sin(2 * x)), None),
]


@pytest.mark.parametrize("name,build,points", LOOPS_THAT_END, ids=[r[0] for r in LOOPS_THAT_END])
def test_searches_end_within_a_step_budget(pool, x, name, build, points):
    f = build(pool, x, pool.symbol("c"))
    q.push_budget(max_steps=1_000_000)
    try:
        if points is None:
            with pytest.raises((q.IntegrationError, q.BudgetExceededError)) as e:
                q.integrate(f, x)
            assert e.value.code in ("E-INT-001", "E-BUDGET-002")
            return
        F = q.integrate(f, x).value
    finally:
        q.pop_budget()
    with mpmath.workdps(40):
        for at in points:
            slope = mpmath.diff(lambda t: to_mp(F, {"x": t}), mpmath.mpf(at))
            assert abs(slope - to_mp(f, {"x": mpmath.mpf(at)})) < mpmath.mpf(10) ** -25, (name, at)


# The search met one sub-integral (and one integrand's substitutions, and one
# reduction's certification on boxes) on many branches and worked each out
# again: these searches cost several times the step budget below. Kept for the
# outermost call, they end well inside it, with the coded refusal or with an
# answer that differentiates back.
REPEATED_SUBPROBLEM_DECLINES = [
    ("power_of_a_secant_difference", lambda p, x, c: (4 - 5 / q.cos(x) ** 2) ** p.rational(3, 2), 350_000),
    ("cosh_over_the_root_of_sinh_2x", lambda p, x, c: q.cosh(x) / q.sqrt(q.sinh(2 * x)), 1_050_000),
    ("acosh_cx_over_x", lambda p, x, c: q.acosh(c * x) / x, 180_000),
]


@pytest.mark.parametrize("name,build,steps", REPEATED_SUBPROBLEM_DECLINES,
                         ids=[r[0] for r in REPEATED_SUBPROBLEM_DECLINES])
def test_repeated_subproblems_are_worked_out_once(pool, x, name, build, steps):
    f = build(pool, x, pool.symbol("c"))
    q.push_budget(max_steps=steps)
    try:
        try:
            F = q.integrate(f, x).value
        except q.IntegrationError as e:
            assert e.code == "E-INT-001", name
            return
    finally:
        q.pop_budget()
    with mpmath.workdps(40):
        for at in ("0.3", "1.1", "2.5"):
            env = {"x": mpmath.mpf(at), "c": mpmath.mpf(2)}
            slope = mpmath.diff(lambda t: to_mp(F, {**env, "x": t}), env["x"])
            assert abs(slope - to_mp(f, env)) < mpmath.mpf(10) ** -25, (name, at)


# A substitution's candidate for these is certified on boxes by Taylor models of
# its large derivative, which once charged almost nothing to the step budget:
# they ran 4 and 12 CPU seconds under any max_steps. A small budget now stops
# them in a fraction of a second.
BOX_CERTIFIED_DECLINES = [
    ("cosh_over_the_root_of_sinh_2x", lambda x: q.cosh(x) / q.sqrt(q.sinh(2 * x))),
    ("cos_over_the_root_of_sin_2x", lambda x: q.cos(x) / q.sqrt(q.sin(2 * x))),
]


@pytest.mark.parametrize("name,build", BOX_CERTIFIED_DECLINES, ids=[r[0] for r in BOX_CERTIFIED_DECLINES])
def test_box_certification_is_charged_to_the_step_budget(pool, x, name, build):
    start = time.process_time()
    q.push_budget(max_steps=20_000)
    try:
        with pytest.raises((q.IntegrationError, q.BudgetExceededError)) as e:
            q.integrate(build(x), x)
    finally:
        q.pop_budget()
    assert e.value.code in ("E-INT-001", "E-BUDGET-002")
    assert time.process_time() - start < 2.0, name


def random_integrand(rng, pool, x, radicals_and_trig_powers=True):
    """A sum of terms from the families the table and by-parts rules cover (the radical and
    trigonometric-power families are left out where SymPy is the reference: it is slow on them)."""
    def lin():
        return rng.randint(1, 4) * x + rng.randint(-3, 3)

    def poly(deg):
        return sum((rng.randint(-4, 4) * x ** k for k in range(deg + 1)), pool.integer(0))

    makers = [
        lambda: poly(rng.randint(0, 5)),
        # Frequencies up to 3: the cyclic relation is then a ratio p/q with q ≤ 12.
        lambda: q.exp(rng.randint(1, 3) * x + rng.randint(-2, 2)) * q.cos(rng.randint(1, 3) * x + rng.randint(-2, 2)),
        lambda: poly(rng.randint(0, 1)) * q.atan(x),
        lambda: q.log(rng.randint(1, 3) * x) ** rng.randint(2, 3),
        lambda: rng.randint(1, 5) * q.exp(lin()),
        lambda: poly(rng.randint(0, 3)) * q.sin(lin()),
        lambda: poly(rng.randint(0, 3)) * q.cos(lin()),
        lambda: poly(rng.randint(0, 2)) * q.exp(lin()),
        lambda: poly(rng.randint(0, 2)) / (x ** 2 + rng.randint(1, 5)),
        lambda: rng.randint(1, 3) / (lin()),
        lambda: poly(rng.randint(0, 2)) * q.log(rng.randint(1, 3) * x + rng.randint(0, 2)),
        # g'/g · log(g)^k, g a positive quadratic: the logarithmic derivative pattern.
        lambda: (lambda c, d, k: rng.randint(1, 3) * (2 * x + c) / (x ** 2 + c * x + d) * q.log(x ** 2 + c * x + d) ** k)(
            rng.randint(-2, 2), rng.randint(3, 6), rng.choice([-2, 1, 2])),
    ]
    extra = [
        lambda: poly(rng.randint(0, 1)) / q.sqrt(x ** 2 + rng.randint(-1, 2) * x + rng.randint(3, 6)),
        lambda: poly(rng.randint(0, 1)) * q.sqrt(x ** 2 + rng.randint(1, 5)),
        lambda: poly(rng.randint(0, 1)) * q.sqrt(lin()),
        lambda: q.sin(lin()) ** rng.randint(1, 4) * q.cos(lin()) ** rng.randint(1, 4),
        lambda: poly(rng.randint(0, 3)) * (x ** 2 + rng.randint(1, 5)) ** fractions.Fraction(-2 * rng.randint(0, 2) - 1, 2),
        lambda: 1 / (x ** rng.randint(1, 3) * q.sqrt(rng.randint(2, 9) - x ** 2)),
        lambda: q.exp(lin()) * q.sin(lin()),
        lambda: q.cos(rng.choice((3, 5)) * x) / q.cos(x),
        lambda: q.exp(-rng.randint(1, 3) * x ** 2 + lin()),
    ]
    if radicals_and_trig_powers:
        makers += extra
    return sum((rng.choice(makers)() for _ in range(rng.randint(1, 3))), pool.integer(0))


def test_every_answer_passes_the_gate_random(pool, x):
    rng = random.Random(20261214)
    for _ in range(150):
        f = random_integrand(rng, pool, x)
        if f == pool.integer(0):
            continue
        r = integrate_checked(f, x)
        derivative_agrees_off_the_line(r.value, f, x, OFF_THE_LINE_POINTS)


def to_sympy(e):
    return sympy.sympify(str(e).replace("^", "**"), locals={"x": sympy.Symbol("x")})


def test_differential_against_sympy(pool, x):
    """Ours and SymPy's antiderivatives differ by a constant on simple families."""
    rng = random.Random(7)
    sx = sympy.Symbol("x")
    for _ in range(60):
        f = random_integrand(rng, pool, x, radicals_and_trig_powers=False)
        if f == pool.integer(0):
            continue
        ours = q.integrate(f, x).value
        theirs = sympy.lambdify(sx, sympy.integrate(to_sympy(f), sx), "mpmath")
        t1, t2 = 3.7, 5.3  # past every logarithm's zero
        mine = value_at(ours, x, t1) - value_at(ours, x, t2)
        ref = complex(theirs(t1) - theirs(t2)).real
        assert mine == pytest.approx(ref, rel=1e-6, abs=1e-6), str(f)
        # Negative and complex points: our answer's derivative, taken and evaluated
        # by SymPy in principal values, is the integrand there too.
        derivative_agrees_off_the_line(ours, f, x, OFF_THE_LINE_POINTS)
    # "No elementary antiderivative" verdicts, against SymPy's Risch decision procedure.
    from sympy.integrals.risch import NonElementaryIntegral, risch_integrate
    verdicts = 0
    for _ in range(40):
        f = verdict_candidate(rng, pool, x)
        try:
            assert_antiderivative(q.integrate(f, x).value, f, x, points=(1.7, 2.3, 3.1, 4.4, 5.9))
        except q.IntegrationError as e:
            if e.code == "E-INT-004":
                verdicts += 1
                assert risch_integrate(to_sympy(f), sx).has(NonElementaryIntegral), str(f)
    assert verdicts >= 10


def verdict_candidate(rng, pool, x):
    """exp of a linear argument or a negative power of log(a·x + b), over small polynomials."""
    def poly():
        return x ** rng.randint(1, 2) + rng.randint(1, 3) * x + rng.randint(0, 2)

    u = rng.randint(1, 2) * x + rng.randint(0, 1)
    f = pool.integer(rng.randint(1, 3))
    if rng.random() < 0.5:
        f = f * q.exp(rng.randint(1, 3) * x + rng.randint(-1, 1))
        if rng.random() < 0.3:
            f = f / q.log(u)
    else:
        f = f / q.log(u) ** rng.randint(1, 3)
    for _ in range(rng.randint(0, 2)):
        f = f / rng.choice([poly(), u, x]) ** rng.randint(1, 2)
    return f


def test_cancel_from_another_thread_reaches_a_running_call(pool, x):
    timer = threading.Timer(0.05, q.request_cancel)
    timer.start()
    try:
        with pytest.raises(q.BudgetExceededError) as e:
            for _ in range(10 ** 6):
                q.integrate(x ** 200 * q.exp(x), x)
        assert e.value.code == "E-BUDGET-003"
    finally:
        timer.cancel()
        q.clear_cancel()


# Each row: integrand builder, point, expected residue as a Python complex.
# Rational integrands whose residues lie in fields a reader can write down:
# Q, quadratic fields, and the biquadratic ones of x⁴ + b·x² + c. Their answers
# come out as logarithms and arctangents of polynomials, real and continuous.
READABLE_ROOT_SUMS = [
    ("x4_plus_1", lambda x: 1 / (x ** 4 + 1), ()),
    ("odd_over_x4_plus_1", lambda x: x / (x ** 4 + 1), ()),
    ("quadratic_over_x4_plus_1", lambda x: (x ** 2 + 3) / (x ** 4 + 1), ()),
    ("squared_x4_plus_1", lambda x: 1 / (x ** 4 + 1) ** 2, ()),
    ("x6_plus_1", lambda x: 1 / (x ** 6 + 1), ()),
    ("x4_minus_2", lambda x: 1 / (x ** 4 - 2), (-(2 ** 0.25), 2 ** 0.25)),
]


@pytest.mark.parametrize("name,build,poles", READABLE_ROOT_SUMS, ids=[r[0] for r in READABLE_ROOT_SUMS])
def test_root_sums_with_closed_form_roots_are_written_out(pool, x, name, build, poles):
    f = build(x)
    r = q.integrate(f, x)
    assert "RootSum" not in str(r.value)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert_antiderivative(r.value, f, x, points=(0.37, 0.91, 2.17, -0.63, -1.85, 3.3))
    # Continuous wherever f is: no jump between close points (an arctangent of
    # a rational function with a real pole would jump by π there). Logarithms
    # of x − a are real on one side of a only.
    grid = [t / 16 for t in range(-64, 65)]
    values = [value_at(r.value, x, t) for t in grid]
    checked = 0
    for (s, a), (t, b) in zip(zip(grid, values), zip(grid[1:], values[1:])):
        if a is not None and b is not None and not any(s <= p <= t for p in poles):
            assert abs(b - a) < 0.5, (str(r.value), s, t)
            checked += 1
    assert checked >= 32, str(r.value)


def test_written_out_root_sum_is_the_textbook_form(pool, x):
    # ∫dx/(x⁴ + 1) through x⁴ + 1 = (x² + √2·x + 1)(x² − √2·x + 1): logarithms
    # of the two expanded quadratics and arctangents of linear polynomials.
    text = q.integrate(1 / (x ** 4 + 1), x).value.display_unicode()

    def terms(argument):  # the signed terms of a sum, in any order
        signed = re.split(r" ([+-]) ", argument)
        return sorted([signed[0]] + [sign + term for sign, term in zip(signed[1::2], signed[2::2])])

    logs = sorted(terms(a) for a in re.findall(r"ln\(([^()]*)\)", text))
    assert logs == sorted([terms("1 + x·√2 + x²"), terms("1 - x·√2 + x²")]), text
    assert text.count("arctan(") == 2, text


def test_root_sums_without_closed_form_roots_stay(pool, x):
    # The roots of x³ + x + 1 have no real radicals of a binomial: the sum over them stays, and is right.
    f = 1 / (x ** 3 + x + 1)
    r = q.integrate(f, x)
    assert "RootSum" in str(r.value)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")


RESIDUES = [
    (lambda x: 1 / x, 0, 1),
    (lambda x: 1 / (x ** 2 + 1), (0, 1), -0.5j),
    (lambda x: 1 / (x ** 2 + 1), 1j, -0.5j),
    (lambda x: x ** -2, 0, 0),
    (lambda x: x / (x - 1), 2, 0),
    (lambda x: (x - 1) / (x * (x - 1)), 1, 0),
    (lambda x: x ** -32, 0, 0),
    (lambda x: x ** 2 / (2 * x - 1) ** 3, fractions.Fraction(1, 2), 0.125),
]


def as_sympy(e):
    return sympy.sympify(str(e).replace("^", "**"))


@pytest.mark.parametrize("build,point,want", RESIDUES)
def test_residue_table(pool, x, build, point, want):
    got = as_sympy(q.residue(build(x), x, point))
    assert complex(got) == pytest.approx(complex(want))


@pytest.mark.parametrize("build,point,code", [
    (lambda x: x ** -33, 0, "E-RESIDUE-003"),
    (lambda x: q.sin(x) / x, 0, "E-RESIDUE-001"),
    (lambda x: 1 / x, 0.5, "E-RESIDUE-005"),
    (lambda x: 1 / x, [1, 2], "E-RESIDUE-005"),
    (lambda x: 1 / x, (1, 2, 3), "E-RESIDUE-005"),
    (lambda x: 1 / x, 0.5 + 1j, "E-RESIDUE-005"),
])
def test_residue_errors(pool, x, build, point, code):
    with pytest.raises(q.QuorvaneError) as e:
        q.residue(build(x), x, point)
    assert e.value.code == code
    if code == "E-RESIDUE-005":
        assert str(e.value).split("\n")[0].endswith("got " + type(point).__module__ + "." + type(point).__name__)


def test_residue_differential_against_sympy(pool, x):
    rng = random.Random(3)
    sx = sympy.Symbol("x")
    for _ in range(80):
        roots = [rng.randint(-3, 3) for _ in range(rng.randint(1, 4))]
        num = sum(rng.randint(-5, 5) * sx ** k for k in range(rng.randint(0, 3)))
        den = sympy.prod([(sx - r) for r in roots]) * (sx ** 2 + 1) ** rng.randint(0, 1)
        f = num / den
        ours_f = to_ours_rational(num, den, pool, x)
        for point in {*roots, 0}:
            want = sympy.residue(f, sx, point)
            got = q.residue(ours_f, x, point)
            assert sympy.simplify(as_sympy(got) - want) == 0, (f, point)


def to_ours_rational(num, den, pool, x):
    n = sum((int(c) * x ** k for (k,), c in sympy.Poly(num, sympy.Symbol("x")).terms()), pool.integer(0))
    d = sum((int(c) * x ** k for (k,), c in sympy.Poly(sympy.expand(den), sympy.Symbol("x")).terms()), pool.integer(0))
    return n / d
