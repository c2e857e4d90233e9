"""integrate on classes of integrands the rule table reaches by a general method: a polynomial
times exponentials and sines (the tabular method), symbolic powers of a linear function (a
substitution, the power rule with its side conditions), by parts where the derivative of the
transcendental factor is algebraic, rational functions scaled by a parameter. Every answer is
differentiated by mpmath at real points of both signs for several values of the parameters."""
import fractions
import math

import mpmath
import pytest
import sympy

import quorvane as q

POINTS = (-2.3, -1.1, -0.45, 0.7, 1.35, 1.9, 3.4)
MP_NAMES = {"sin": mpmath.sin, "cos": mpmath.cos, "tan": mpmath.tan, "exp": mpmath.exp, "log": mpmath.log,
            "sqrt": mpmath.sqrt, "atan": mpmath.atan, "asin": mpmath.asin, "asinh": mpmath.asinh, "acos": mpmath.acos,
            "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tanh": mpmath.tanh, "abs": abs, "pi": mpmath.pi,
            "erf": mpmath.erf, "gamma": mpmath.gamma}


def mp_function(e, values):
    """e as an mpmath function of x (principal values), the parameters set to `values`."""
    code = compile(str(e).replace("^", "**"), "<expr>", "eval")

    def at(t):
        return eval(code, {"__builtins__": {}}, {**MP_NAMES, **values, "x": t})
    return at


def finite(v):
    return all(math.isfinite(float(c)) for c in (mpmath.re(v), mpmath.im(v)))


def assert_derivative(F, f, values):
    """F' = f (mpmath's numerical derivative at 30 digits) wherever f is finite, at three points at least."""
    Fm, fm = mp_function(F, values), mp_function(f, values)
    compared = 0
    with mpmath.workdps(30):
        for t in POINTS:
            try:
                want = fm(mpmath.mpf(t))
            except (ZeroDivisionError, ValueError):
                continue
            if not finite(want):
                continue
            got = mpmath.diff(Fm, mpmath.mpf(t))
            assert abs(got - want) <= mpmath.mpf(10) ** -15 * (1 + abs(want)), (str(F), values, t, got, want)
            compared += 1
    assert compared >= 3, (str(F), values)


def nonzero_conditions(texts):
    """The expressions of "e ≠ 0" conditions, as SymPy reads them: the order of the terms is the pool's."""
    return {sympy.sympify(t.removesuffix(" ≠ 0").replace("^", "**")) for t in texts if t.endswith(" ≠ 0")}


def symbols(pool):
    positive = q.Domain.Positive
    return {"x": pool.symbol("x"), "d": pool.symbol("d", positive), "a": pool.symbol("a", positive),
            "b": pool.symbol("b", positive), "n": pool.symbol("n"), "p": pool.symbol("p"), "c": pool.symbol("c")}


R = mpmath.mpf
# name, integrand over the symbols, parameter values to check at (both signs where the domain allows),
# side conditions the answer must carry.
CASES = [
    ("exp_trig_poly", lambda s: s["d"] ** s["x"] * s["x"] ** 2 * q.cos(s["x"]),
     [{"d": R(3)}, {"d": R("0.5")}], {"(1 + log(d)^2) ≠ 0"}),
    ("exp_sin_cubic", lambda s: s["x"] ** 3 * q.exp(-2 * s["x"]) * q.sin(3 * s["x"] + 1), [{}], set()),
    ("sin_cosh_linear", lambda s: (s["x"] + s["c"]) * q.sin(s["x"]) * q.cosh(2 * s["x"]),
     [{"c": R(2)}, {"c": R(-3)}], set()),
    ("power_argument", lambda s: s["x"] ** (s["n"] - 1) * q.sin(s["x"] ** s["n"]),
     [{"n": R(3)}, {"n": R("1.5")}, {"n": R("-2.5")}], {"n ≠ 0"}),
    ("power_argument_shifted", lambda s: s["x"] ** (2 * s["n"] - 1) * q.cos(s["x"] ** s["n"]),
     [{"n": R(2)}, {"n": R("-0.5")}], {"n ≠ 0"}),
    ("linear_power_argument", lambda s: (2 * s["x"] + 1) ** (s["n"] - 1) * q.exp((2 * s["x"] + 1) ** s["n"]),
     [{"n": R(3)}, {"n": R("-1.5")}], {"n ≠ 0"}),
    ("polynomial_linear_power", lambda s: s["x"] ** 2 * (s["a"] + s["b"] * s["x"]) ** s["p"],
     [{"a": R(2), "b": R(3), "p": R("0.5")}, {"a": R(1), "b": R("0.5"), "p": R("-2.5")},
      {"a": R(3), "b": R(2), "p": R(-5)}],
     {"b ≠ 0", "(1 + p) ≠ 0", "(2 + p) ≠ 0", "(p + 3) ≠ 0"}),
    ("cubic_falling_power", lambda s: (s["x"] ** 3 + s["a"]) * (s["a"] - s["b"] * s["x"]) ** s["p"],
     [{"a": R(2), "b": R(3), "p": R("1.5")}, {"a": R(1), "b": R(2), "p": R("-3.5")}],
     {"(p + 4) ≠ 0"}),
    ("inverse_sine_of_reciprocal", lambda s: s["x"] * (s["a"] + s["b"] * q.asin(1 / (2 * s["x"]))),
     [{"a": R(2), "b": R(3)}, {"a": R("0.5"), "b": R("1.5")}], set()),
    ("inverse_sine_of_reciprocal_alone", lambda s: q.asin(1 / (3 * s["x"])), [{}], set()),
    ("inverse_sinh_of_reciprocal", lambda s: s["x"] ** 2 * q.asinh(1 / s["x"]), [{}], set()),
    # Powers of an inverse function times a cofactor the driver integrates, lowered one power a step.
    ("log_times_arctangent_squared", lambda s: s["x"] * q.log(s["x"] ** 2 + 1) * q.atan(s["x"]) ** 2, [{}], set()),
    ("log_times_arctangent", lambda s: q.log(s["x"] ** 2 + 1) * q.atan(s["x"]), [{}], set()),
    ("cubic_times_arctangent_squared", lambda s: s["x"] ** 3 * q.atan(s["x"]) ** 2, [{}], set()),
    ("arctangent_squared_of_linear", lambda s: (2 * s["x"] + 1) * q.atan(2 * s["x"] + 1) ** 2, [{}], set()),
    ("log_times_arctangent_squared_of_linear",
     lambda s: (2 * s["x"] + 1) * q.log(4 * s["x"] ** 2 + 4 * s["x"] + 2) * q.atan(2 * s["x"] + 1) ** 2, [{}], set()),
    ("arctangent_squared_of_scaled", lambda s: s["x"] * q.atan(s["a"] * s["x"]) ** 2,
     [{"a": R(2)}, {"a": R("0.5")}], {"a ≠ 0"}),
    ("inverse_sinh_squared_of_linear", lambda s: s["x"] * q.asinh(2 * s["x"]) ** 2, [{}], set()),
    ("inverse_cosine_squared_of_linear", lambda s: s["x"] * q.acos(3 * s["x"] - 1) ** 2, [{}], set()),
    ("log_times_arcsine", lambda s: s["x"] ** 2 * q.log(s["x"]) * q.asin(s["x"]), [{}], set()),
    # A logarithm of a non-linear argument by parts, the remainder a rational function of sin x, cos x.
    ("log_sine_times_rational_cosine", lambda s: q.log(q.sin(s["x"])) * q.cos(s["x"]) / (1 + q.cos(s["x"])) ** 2,
     [{}], set()),
    ("log_sine_over_one_plus_cosine", lambda s: q.log(q.sin(s["x"])) / (1 + q.cos(s["x"])), [{}], set()),
    ("log_cosine_over_one_minus_sine", lambda s: q.log(q.cos(s["x"])) / (1 - q.sin(s["x"])), [{}], set()),
    # Reciprocals of two square roots in one product (the entry writes half-integer powers so),
    # merged into one root.
    ("two_reciprocal_roots", lambda s: s["x"] * q.sqrt(1 - s["x"] ** 2) ** -1 * q.sqrt(1 + s["x"] ** 2) ** -1,
     [{}], set()),
    # A power of sinh, cosh or exp of a quadratic: e^(k·u) for each power, an erf form with a
    # coefficient of either sign.
    ("sinh_of_quadratic_squared", lambda s: q.sinh(s["a"] + s["b"] * s["x"] + s["c"] * s["x"] ** 2) ** 2,
     [{"a": R(1), "b": R("0.5"), "c": R("0.7")}, {"a": R("0.3"), "b": R(2), "c": R("-1.3")}], {"c ≠ 0"}),
    ("cosh_of_quadratic_cubed", lambda s: q.cosh(s["b"] * s["x"] + s["c"] * s["x"] ** 2) ** 3,
     [{"b": R("0.5"), "c": R("0.4")}, {"b": R(1), "c": R(-2)}], {"c ≠ 0"}),
    ("moment_of_exponential_power", lambda s: s["x"] ** 2 * q.exp(-s["x"] ** 2) ** 3, [{}], set()),
    # By parts leaves ∫x/(√(1 − x²)·√(1 + x²)), which the algebraic integrator's substitutions
    # answer at the top level and now one level down as well.
    ("log_of_asinh_form_over_root_cubed",
     lambda s: (1 - s["x"] ** 2) ** fractions.Fraction(-3, 2) * q.log(s["x"] + q.sqrt(s["x"] ** 2 + 1)), [{}], set()),
    # Powers of hyperbolic and circular functions together, each family linearised apart.
    ("cosh_squared_times_sine", lambda s: q.cosh(s["x"]) ** 2 * q.sin(s["x"]), [{}], set()),
    ("sinh_cubed_times_cosine_squared", lambda s: q.sinh(s["x"]) ** 3 * q.cos(2 * s["x"]) ** 2, [{}], set()),
    # u = cos x through tan x written as sin x/cos x.
    ("cotangent_over_root_of_cosine", lambda s: 1 / (q.tan(s["x"]) * q.sqrt(3 - q.cos(s["x"]))), [{}], set()),
]

# Rational functions a parameter only scales: the answer holds sums over the roots of a quartic,
# which the gate checks (numerically, at both signs of the parameter).
SCALED = [
    ("quintic", lambda s: 1 / (s["x"] ** 3 * (s["a"] ** 5 + s["x"] ** 5)), "a"),
    ("quintic_plain_symbol", lambda s: 1 / (s["x"] ** 3 * (s["c"] ** 5 + s["x"] ** 5)), "c"),
    ("quartic", lambda s: 1 / (s["x"] ** 2 * (s["x"] ** 4 + s["c"] ** 4)), "c"),
]

# Declines that stay declines: no elementary antiderivative in general, or no rule for it yet.
DECLINED = [
    ("sine_of_power", lambda s: q.sin(s["x"] ** s["n"])),
    ("power_times_sine_of_power", lambda s: s["x"] ** s["n"] * q.sin(s["x"] ** s["n"])),
    ("exponential_times_symbolic_power", lambda s: q.exp(s["x"]) * (s["x"] + 1) ** s["p"]),
    # By parts leaves ∫log(x²+1)/(x²+1), ∫atan(x)/x: polylogarithms, whichever factor goes first.
    ("arctangent_squared", lambda s: q.atan(s["x"]) ** 2),
    ("log_times_arctangent_of_x", lambda s: q.log(s["x"]) * q.atan(s["x"])),
    ("arctangent_squared_off_centre", lambda s: s["x"] * q.atan(2 * s["x"] + 1) ** 2),
]


@pytest.mark.parametrize("name,build,values,conditions", CASES, ids=[c[0] for c in CASES])
def test_classes_answer_and_differentiate_back(name, build, values, conditions):
    pool = q.ExprPool()
    s = symbols(pool)
    f = build(s)
    r = q.integrate(f, s["x"])
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    recorded = r.verification["side_conditions"]
    assert nonzero_conditions(conditions) <= nonzero_conditions(recorded), recorded
    for v in values:
        assert_derivative(r.value, f, v)


@pytest.mark.parametrize("name,build,scale", SCALED, ids=[c[0] for c in SCALED])
def test_rational_functions_scaled_by_a_parameter(name, build, scale):
    pool = q.ExprPool()
    s = symbols(pool)
    r = q.integrate(build(s), s["x"])
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert "u_substitution" in [step["rule"] for step in r.steps]
    assert nonzero_conditions([f"{scale} ≠ 0"]) <= nonzero_conditions(r.verification["side_conditions"])


@pytest.mark.parametrize("name,build", DECLINED, ids=[c[0] for c in DECLINED])
def test_declines_stay_coded_declines(name, build):
    pool = q.ExprPool()
    s = symbols(pool)
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(s), s["x"])
    assert e.value.code == "E-INT-001"


# sinh and cosh of one quadratic, alone, in powers and products, with numeric (or partly numeric)
# coefficients: e^(j·u) for each power, erf where j·A < 0 and erf of an imaginary multiple of x (an
# erfi) where j·A > 0, so a leading coefficient of either sign. Each answer differentiates back, is
# real, and its increments match quadrature between points of both signs.
HYPERBOLIC_OF_QUADRATIC = [
    ("cosh_alone", lambda s: q.cosh(s["x"] ** 2), [{}]),
    ("sinh_monomial_alone", lambda s: q.sinh(s["x"] ** 2), [{}]),
    ("sinh_squared_full", lambda s: q.sinh(1 + s["x"] + s["x"] ** 2) ** 2, [{}]),
    ("sinh_squared_monomial", lambda s: q.sinh(s["x"] ** 2) ** 2, [{}]),
    ("sinh_squared_no_constant", lambda s: q.sinh(2 * s["x"] ** 2 + 3 * s["x"]) ** 2, [{}]),
    ("sinh_squared_symbolic_shift", lambda s: q.sinh(s["c"] + s["x"] ** 2) ** 2, [{"c": R("0.8")}, {"c": R("-1.3")}]),
    ("cosh_squared_negative_leading", lambda s: q.cosh(1 + s["x"] - s["x"] ** 2) ** 2, [{}]),
    ("sinh_squared_negative_leading", lambda s: q.sinh(-s["x"] ** 2) ** 2, [{}]),
    ("sinh_times_cosh", lambda s: q.sinh(s["x"] ** 2) * q.cosh(s["x"] ** 2), [{}]),
    ("cosh_squared", lambda s: 3 * q.cosh(s["x"] ** 2 - s["x"]) ** 2, [{}]),
    ("sinh_alone", lambda s: q.sinh(s["x"] ** 2 + s["x"]), [{}]),
    ("sinh_squared_times_cosh", lambda s: q.sinh(s["x"] - s["x"] ** 2 / 2) ** 2 * q.cosh(s["x"] - s["x"] ** 2 / 2),
     [{}]),
]
INCREMENTS = ((-1.1, -0.3), (-0.6, 0.9), (0.2, 1.2))


@pytest.mark.parametrize("name,build,values", HYPERBOLIC_OF_QUADRATIC, ids=[c[0] for c in HYPERBOLIC_OF_QUADRATIC])
def test_hyperbolic_of_a_quadratic_has_the_erf_form(name, build, values):
    pool = q.ExprPool()
    s = symbols(pool)
    f = build(s)
    r = q.integrate(f, s["x"])
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    for v in values:
        assert_derivative(r.value, f, v)
        Fm, fm = mp_function(r.value, v), mp_function(f, v)
        with mpmath.workdps(30):
            for t in POINTS:
                value = Fm(mpmath.mpf(t))
                assert abs(mpmath.im(value)) <= mpmath.mpf(10) ** -20 * (1 + abs(value)), (str(r.value), v, t, value)
            for t1, t2 in INCREMENTS:
                got = Fm(mpmath.mpf(t2)) - Fm(mpmath.mpf(t1))
                want = mpmath.quad(fm, [t1, t2])
                assert abs(mpmath.im(got)) <= mpmath.mpf(10) ** -20 * (1 + abs(want)), (str(r.value), v, t1, t2, got)
                assert abs(mpmath.re(got) - want) <= mpmath.mpf(10) ** -15 * (1 + abs(want)), (str(r.value), v, t1, t2,
                                                                                                got, want)


# The exponential of a quadratic with a positive leading coefficient alone (or times a polynomial)
# keeps its proof that no elementary antiderivative exists.
@pytest.mark.parametrize("build", [lambda x: q.exp(x ** 2), lambda x: q.exp(2 * x ** 2 + 3 * x),
                                   lambda x: q.exp(1 + x + x ** 2), lambda x: (x ** 2 + 1) * q.exp(x ** 2)],
                         ids=["monomial", "no_constant", "full", "polynomial_factor"])
def test_exponential_of_a_quadratic_alone_stays_proved_non_elementary(build):
    pool = q.ExprPool()
    x = pool.symbol("x")
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(x), x)
    assert e.value.code == "E-INT-004"


# Sub-integrals that answer on their own answer where a sum or a constant factor holds them: by parts
# leaves ∫x/(√(1 − x²)·√(1 + x²)), which needs two algebraic substitutions one below the other.
ASINH_OVER_ROOT_CUBED = [
    ("log_form", lambda x: (1 - x ** 2) ** fractions.Fraction(-3, 2) * q.log(x + q.sqrt(x ** 2 + 1))),
    ("asinh", lambda x: (1 - x ** 2) ** fractions.Fraction(-3, 2) * q.asinh(x)),
    ("asin_over_other_root", lambda x: (1 + x ** 2) ** fractions.Fraction(-3, 2) * q.asin(x)),
]
SPLITS = [
    ("alone", lambda g, x: g),
    ("scaled", lambda g, x: 3 * g),
    ("in_a_sum", lambda g, x: g + x),
    ("scaled_in_a_sum", lambda g, x: 2 * g - x ** 2 + 1),
]


@pytest.mark.parametrize("split_name,split", SPLITS, ids=[c[0] for c in SPLITS])
@pytest.mark.parametrize("name,build", ASINH_OVER_ROOT_CUBED, ids=[c[0] for c in ASINH_OVER_ROOT_CUBED])
def test_sub_integrals_answer_inside_sums_and_constant_factors(name, build, split_name, split):
    pool = q.ExprPool()
    x = pool.symbol("x")
    f = split(build(x), x)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert_derivative(r.value, f, {})
