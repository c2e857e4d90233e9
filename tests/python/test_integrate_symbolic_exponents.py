"""Integrands with a power x^n of symbolic exponent inside a logarithm or a binomial: log(c·xⁿ)^k/x,
(a + b·log(c·xⁿ))^p/x, x^m·log(c·xⁿ)^k, 1/(x·(a + b·xⁿ)); and binomials with numeric exponents and
symbolic coefficients, x⁵·√(a + b·x³). Each answer differentiates back to its
integrand and its differences match mpmath.quad on every cell of a grid where the integrand is real
and continuous, for parameter values of both signs (n, m, a, b; c > 0 keeps the logarithm real)."""
from fractions import Fraction as fr

import mpmath
import pytest

import quorvane as q
from curve_checks import continuous_cells, integrate_rows, value_or_none

GRID = [0.004, 0.02, 0.05, 0.1, 0.2, 0.3, 0.5, 0.9, 1.1, 2.0, 3.0, 5.0, 9.0, 20.0, 60.0]
REAL_GRID = [-4.0, -2.5, -1.6, -1.1, -0.7, -0.4, -0.1, 0.2, 0.5, 0.8, 1.2, 1.7, 2.6, 4.0]


def sym(p, name):
    return p.symbol(name)


def log_cxn(p, x):
    return q.log(sym(p, "c") * x ** sym(p, "n"))


def mp_log_cxn(t, v):
    return mpmath.log(v["c"] * t ** v["n"])


SIGNS = [  # A, B: declared positive
{"a": fr(-6, 5), "b": fr(9, 4), "c": fr(3, 2), "n": fr(7, 4), "m": fr(-4, 3), "A": fr(3), "B": fr(1, 2)},
         {"a": fr(7, 5), "b": fr(-5, 3), "c": fr(2, 7), "n": fr(-5, 2), "m": fr(5, 3), "A": fr(1, 4), "B": fr(5)},
         {"a": fr(2), "b": fr(3, 4), "c": fr(5), "n": fr(-2, 3), "m": fr(2, 5), "A": fr(7, 3), "B": fr(2, 3)}]



def affine_log_root(v):
    """Where a + b·log(c·xⁿ) = 0: a pole the grid's sampling may step over."""
    return [float((mpmath.exp(-v["a"] / v["b"]) / v["c"]) ** (1 / v["n"]))]


def binomial_root(v):
    r = -v["a"] / v["b"]
    return [float(r ** (1 / v["n"]))] if r > 0 else []


# name, integrand, the same in mpmath (t, parameters), and the real poles when it has them
ROWS = [
    ("log_monomial_over_x", lambda p, x: log_cxn(p, x) / x, lambda t, v: mp_log_cxn(t, v) / t),
    ("cube_of_log_monomial_over_x", lambda p, x: log_cxn(p, x) ** 3 / x, lambda t, v: mp_log_cxn(t, v) ** 3 / t),
    ("square_of_affine_log_over_x", lambda p, x: (sym(p, "a") + sym(p, "b") * log_cxn(p, x)) ** 2 / x,
     lambda t, v: (v["a"] + v["b"] * mp_log_cxn(t, v)) ** 2 / t),
    ("reciprocal_of_x_affine_log", lambda p, x: 1 / (x * (sym(p, "a") + sym(p, "b") * log_cxn(p, x))),
     lambda t, v: 1 / (t * (v["a"] + v["b"] * mp_log_cxn(t, v))), affine_log_root),
    ("reciprocal_of_x_affine_log_squared", lambda p, x: 1 / (x * (sym(p, "a") + sym(p, "b") * log_cxn(p, x)) ** 2),
     lambda t, v: 1 / (t * (v["a"] + v["b"] * mp_log_cxn(t, v)) ** 2), affine_log_root),
    ("root_of_affine_log_over_x", lambda p, x: q.sqrt(sym(p, "a") + sym(p, "b") * log_cxn(p, x)) / x,
     lambda t, v: mpmath.sqrt(v["a"] + v["b"] * mp_log_cxn(t, v)) / t),
    ("log_monomial_alone", lambda p, x: log_cxn(p, x), mp_log_cxn),
    ("square_times_log_monomial", lambda p, x: x ** 2 * log_cxn(p, x), lambda t, v: t ** 2 * mp_log_cxn(t, v)),
    ("power_times_log_monomial", lambda p, x: x ** sym(p, "m") * log_cxn(p, x),
     lambda t, v: t ** v["m"] * mp_log_cxn(t, v)),
    # powers of the logarithm, by parts one power at a time
    ("power_times_square_of_log", lambda p, x: x ** sym(p, "m") * q.log(sym(p, "c") * x) ** 2,
     lambda t, v: t ** v["m"] * mpmath.log(v["c"] * t) ** 2),
    ("cube_times_square_of_log_monomial", lambda p, x: x ** 3 * log_cxn(p, x) ** 2,
     lambda t, v: t ** 3 * mp_log_cxn(t, v) ** 2),
    ("cube_of_log_monomial", lambda p, x: log_cxn(p, x) ** 3, lambda t, v: mp_log_cxn(t, v) ** 3),
    ("reciprocal_of_x_binomial", lambda p, x: 1 / (x * (sym(p, "a") + sym(p, "b") * x ** sym(p, "n"))),
     lambda t, v: 1 / (t * (v["a"] + v["b"] * t ** v["n"])), binomial_root),
    ("below_power_over_binomial",
     lambda p, x: x ** (-sym(p, "n") - 1) / (sym(p, "a") + sym(p, "b") * x ** sym(p, "n")),
     lambda t, v: t ** (-v["n"] - 1) / (v["a"] + v["b"] * t ** v["n"]), binomial_root),
    # numeric exponents, symbolic coefficients: u = x^k from a term of the binomial
    ("x5_root_of_cubic_binomial", lambda p, x: x ** 5 * q.sqrt(sym(p, "a") + sym(p, "b") * x ** 3),
     lambda t, v: t ** 5 * mpmath.sqrt(v["a"] + v["b"] * t ** 3), None, REAL_GRID),
    ("x5_over_root_of_cubic_binomial", lambda p, x: x ** 5 / q.sqrt(sym(p, "A") + sym(p, "B") * x ** 3),
     lambda t, v: t ** 5 / mpmath.sqrt(v["A"] + v["B"] * t ** 3), None, REAL_GRID),
    ("x3_cube_root_of_quadratic_binomial",
     lambda p, x: x ** 3 * (sym(p, "a") + sym(p, "b") * x ** 2) ** p.rational(1, 3),
     lambda t, v: t ** 3 * mpmath.cbrt(v["a"] + v["b"] * t ** 2), None, REAL_GRID),
]


@pytest.fixture(scope="module")
def answers():
    """Each row's answer, integrated once: (pool, x, F)."""
    return integrate_rows(ROWS)


def slope(F, x, t, h):
    up, down = value_or_none(F, x, t + h), value_or_none(F, x, t - h)
    return None if up is None or down is None else (up - down) / (2 * h)


def full_row(r):
    """A row with its poles (None) and its grid (GRID) filled in."""
    return (*r, None, GRID)[:5] if len(r) == 3 else (*r, GRID) if len(r) == 4 else r


@pytest.mark.parametrize("name,build,numeric,poles,grid", [full_row(r) for r in ROWS],
                         ids=[r[0] for r in ROWS])
def test_answer_differentiates_back_and_matches_quadrature(answers, name, build, numeric, poles, grid):
    pool, x, F = answers[name]
    for values in SIGNS:
        at = {k: mpmath.mpf(v.numerator) / v.denominator for k, v in values.items()}
        f = lambda t: numeric(t, at)  # noqa: E731
        Fv = q.subs(F, {pool.symbol(k): pool.rational(v.numerator, v.denominator) for k, v in values.items()})
        checked = 0
        for a, b in continuous_cells(f, grid, poles(at) if poles else ()):
            t = (a + b) / 2
            got = slope(Fv, x, t, 1e-6 * (b - a))
            Fa, Fb = value_or_none(Fv, x, a), value_or_none(Fv, x, b)
            if got is None or Fa is None or Fb is None:
                continue  # log(u) of a negative u: a complex antiderivative, off by a constant iπ here
            checked += 1
            assert got == pytest.approx(float(f(t)), rel=1e-5, abs=1e-8), (F.display_unicode(), values, t)
            assert Fb - Fa == pytest.approx(float(mpmath.quad(f, [a, b])), rel=1e-7, abs=1e-10), \
                (F.display_unicode(), values, a, b)
        assert checked >= 3, (name, values, checked)


@pytest.mark.parametrize("build,power", [
    (lambda p, x: log_cxn(p, x) ** 3 / x, "^4"),
    (lambda p, x: (sym(p, "a") + sym(p, "b") * log_cxn(p, x)) ** 2 / x, "^3"),
])
def test_a_power_of_the_logarithm_stays_one_power(build, power):
    """The substitution t = xⁿ keeps log(c·xⁿ) whole: the answer is one power of it, not an expansion
    in log x."""
    pool = q.ExprPool()
    x = pool.symbol("x")
    F = str(q.integrate(build(pool, x), x).value)
    assert F.count("log") == 1 and power in F, F
