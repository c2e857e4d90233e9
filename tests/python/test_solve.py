"""`solve`, `solve_side_conditions` and `triangularize`: exact answers checked
by substitution and against SymPy on random conics and lines."""
import cmath
import math
import random
import subprocess
import sys
from fractions import Fraction

import mpmath

import pytest
import sympy

import quorvane as q


@pytest.fixture
def a(pool):
    return pool.symbol("a")


@pytest.fixture
def b(pool):
    return pool.symbol("b")


def residual(eq, point):
    """|eq| at a point of complex numbers, by Python's own arithmetic."""
    names = {str(k): v for k, v in point.items()}
    return abs(eval(str(eq).replace("^", "**"), {"sqrt": cmath.sqrt}, names))


def test_textbook_cases(pool, x, y, a, b):
    r = q.solve([x**2 - 2], [x])
    assert [q.evaluate(d[x], {}, mode="complex").value for d in r] == [pytest.approx(2**0.5), pytest.approx(-(2**0.5))]
    assert q.solve_side_conditions() == []
    (d,) = q.solve([a * x - b], [x])
    assert q.evaluate(d[x], {a: 3, b: 2}).value == pytest.approx(2 / 3)
    assert q.solve_side_conditions() == ["a ≠ 0"] == q.solve_side_conditions()
    assert isinstance(q.solve([x - y], [x, y]), q.GroebnerBasis)
    assert q.solve([x - 1, x - 2], [x]) == [] and q.solve_side_conditions() == []
    assert [{str(k): str(v) for k, v in d.items()} for d in q.solve([x - 1, y - 2], [x, y])] == [{"x": "1", "y": "2"}]
    assert len(q.solve([x**2 - 2 * x + 1], [x])) == 1


def test_parameter_only_basis_elements_are_conditions(pool, x, a):
    (d,) = q.solve([a * x - 1, x - 1], [x])
    assert str(d[x]) == "1"
    assert q.solve_side_conditions() == ["(a + -1) = 0"]


def test_numeric_values_are_floats_or_complex_never_nan(pool, x, y, a):
    r = q.solve([x**2 + 1], [x], numeric=True)
    assert sorted((v[x] for v in r), key=lambda z: z.imag) == [pytest.approx(-1j), pytest.approx(1j)]
    r = q.solve([x**2 + y**2 - 5, x - y - 1], [x, y], numeric=True)
    assert sorted((d[x], d[y]) for d in r) == [(-1.0, -2.0), (2.0, 1.0)]
    (d,) = q.solve([a * x - 1], [x], numeric=True)
    assert isinstance(d[x], q.Expr)  # a parameter stays symbolic


def test_distinct_close_roots_stay_distinct(pool, x):
    # Roots 1 and 1 + 2^-80: far closer than any floating-point test.
    from fractions import Fraction

    eps = pool.rational(1, 2**80) if hasattr(pool, "rational") else Fraction(1, 2**80)
    r = q.solve([(x - 1) * (x - 1 - eps)], [x])
    assert len(r) == 2 and r[0][x] != r[1][x]


@pytest.mark.parametrize(
    "make, code",
    [
        (lambda x, y: [x**3 - 2], "E-SOLVE-002"),
        (lambda x, y: [x + q.sin(y)], "E-SOLVE-001"),
    ],
)
def test_refusals(pool, x, y, make, code):
    with pytest.raises(q.SolverError) as err:
        q.solve(make(x, y), [x])
    assert err.value.code == code and err.value.span is None


def test_argument_errors(pool, x):
    for eqs, vs in (([], [x]), ([x], [])):
        with pytest.raises(ValueError, match="solve requires at least one equation and one variable"):
            q.solve(eqs, vs)
    with pytest.raises(ValueError, match="unknown solve method: Groebner"):
        q.solve([x - 1], [x], method="Groebner")
    with pytest.raises(TypeError, match="equations"):
        q.solve("x", [x])
    q.solve([x**2 - 2], [x])
    with pytest.raises(TypeError):
        q.solve([x], [x], numeric="yes")


def _sympy_points(eqs, xs, ys):
    sols = sympy.solve(eqs, [xs, ys], dict=True)
    return sorted(((complex(sympy.N(s[xs], 30)), complex(sympy.N(s[ys], 30))) for s in sols), key=_key)


def _key(p):
    return tuple(round(v, 6) for z in p for v in (z.real, z.imag))


@pytest.mark.parametrize("seed", range(4))
def test_conics_and_lines_against_sympy(pool, x, y, seed):
    rng = random.Random(seed)
    xs, ys = sympy.symbols("x y")
    for _ in range(8):
        c = [rng.randint(-4, 4) for _ in range(6)]
        lin = [rng.randint(-3, 3) for _ in range(3)]
        if lin[0] == 0:
            lin[0] = 1
        conic = c[0] * x**2 + c[1] * y**2 + c[2] * x + c[3] * y + c[4] - 7
        line = lin[0] * x + lin[1] * y + lin[2]
        s_conic = c[0] * xs**2 + c[1] * ys**2 + c[2] * xs + c[3] * ys + c[4] - 7
        s_line = lin[0] * xs + lin[1] * ys + lin[2]
        r = q.solve([conic, line], [x, y], numeric=True)
        if isinstance(r, q.GroebnerBasis):
            continue
        got = sorted(((complex(d[x]), complex(d[y])) for d in r), key=_key)
        want = _sympy_points([s_conic, s_line], xs, ys)
        assert len(got) == len(want)
        for g, w in zip(got, want):
            assert abs(g[0] - w[0]) < 1e-9 and abs(g[1] - w[1]) < 1e-9
        for g in got:
            assert residual(conic, {x: g[0], y: g[1]}) < 1e-8 and residual(line, {x: g[0], y: g[1]}) < 1e-8


# Curves that touch: the eliminant has a double root, and the touching point
# must be listed once, exactly, as SymPy lists it.
TANGENT = {
    "parabola inside the unit circle": lambda x, y: [x**2 + y**2 - 1, y - x**2 + 1],
    "parabola on a shifted circle": lambda x, y: [x**2 + (y - 1) ** 2 - 1, y - x**2],
    # y = 4 comes out as (5 + √9)/2, where x² − 4x + y has a double root
    "double root over a square radicand": lambda x, y: [y**2 - 5 * y + 4, x**2 - 4 * x + y],
    # x = y = ±√2: the discriminant 4y² − 8 vanishes only in Q(√2)
    "touching at an irrational point": lambda x, y: [y**2 - 2, x**2 - 2 * x * y + 2],
}


@pytest.mark.parametrize("name", list(TANGENT))
def test_a_touching_point_is_listed_once(pool, x, y, name):
    eqs = TANGENT[name](x, y)
    xs, ys = sympy.symbols("x y")
    want = _sympy_points([sympy.sympify(str(e).replace("^", "**")) for e in eqs], xs, ys)
    r = q.solve(eqs, [x, y], numeric=True)
    got = sorted(((complex(d[x]), complex(d[y])) for d in r), key=_key)
    assert len(got) == len(want)
    assert all(abs(g[0] - w[0]) < 1e-12 and abs(g[1] - w[1]) < 1e-12 for g, w in zip(got, want))
    exact = q.solve(eqs, [x, y])
    assert len(exact) == len(want)
    assert len({(str(d[x]), str(d[y])) for d in exact}) == len(exact)


def test_triangularize(pool, x, y):
    chains = q.triangularize([x**2 - 1, y - x], [x, y])
    assert [repr(c) for c in chains] == ["RegularChain(n_vars=2, n_polys=2)"] * 2
    assert {tuple(map(str, c.to_exprs())) for c in chains} == {
        ("(x + (y * -1))", "(y + -1)"),
        ("(x + (y * -1))", "(y + 1)"),
    }
    assert [str(v) for v in chains[0].variables()] == ["x", "y"] and len(chains[0]) == 2 == chains[0].n_vars
    assert [str(p.to_expr()) for p in chains[0].polys()] == [str(e) for e in chains[0].to_exprs()]
    assert q.triangularize([x, x - 1], [x]) == []
    assert len(q.triangularize([x**2 - 2], [x])) == 1
    with pytest.raises(q.SolverError) as err:
        q.triangularize([x**2, x * y, y**2], [x, y])
    assert err.value.code == "E-SOLVE-004" and "3 lex basis generators" in str(err.value)
    assert "2-polynomial chain" in str(err.value)
    with pytest.raises(q.SolverError) as err:
        q.triangularize([q.sin(x)], [x])
    assert err.value.code == "E-SOLVE-001"
    with pytest.raises(ValueError, match="triangularize requires at least one equation and one variable"):
        q.triangularize([], [x])
    with pytest.raises(TypeError):
        q.RegularChain()


def test_cancel_before_the_call_stops_solve(pool, x, y):
    q.request_cancel()
    try:
        with pytest.raises(q.BudgetExceededError):
            q.solve([x**2 + y**2 - 5, x - y - 1], [x, y])
    finally:
        q.clear_cancel()


_MP = {f: getattr(mpmath, f) for f in ("sin", "cos", "tan", "asin", "acos", "atan", "exp", "log")}
_MP["lambert_w"] = mpmath.lambertw


def _mp(expr, **names):
    """An expression's value by mpmath, read from its printed form."""
    return mpmath.mpmathify(eval(str(expr).replace("^", "**"), dict(_MP), names))


@pytest.mark.parametrize(
    "make, want",
    [
        (lambda x, y: q.sin(x) - Fraction(1, 2), [math.asin(0.5)]),
        (lambda x, y: 2 * q.sin(x) - 1, [math.asin(0.5)]),
        (lambda x, y: q.sin(x) - 2, []),
        (lambda x, y: q.cos(x) + Fraction(3, 2), []),
        (lambda x, y: q.tan(x) - 100, [math.atan(100)]),
        (lambda x, y: q.exp(x) - 2, [math.log(2)]),
        (lambda x, y: q.exp(x) + 1, []),
        (lambda x, y: q.exp(x) ** 2 - 3 * q.exp(x) + 2, [math.log(2), 0.0]),
        (lambda x, y: q.exp(x) ** 2 + q.exp(x) - 2, [0.0]),
        (lambda x, y: q.log(x) ** 2 - 3 * q.log(x) + 2, [math.e**2, math.e]),
        (lambda x, y: q.exp(x) - 0.5, [math.log(0.5)]),
        (lambda x, y: x * q.exp(x) + 1, []),
        # Ranges are decided exactly, not in doubles.
        (lambda x, y: q.sin(x) - 1 - Fraction(1, 10**30), []),
        (lambda x, y: x * q.exp(x) + Fraction(36787944117144233, 10**17), []),  # just below -1/e
    ],
)
def test_transcendental_equations(pool, x, y, make, want):
    eq = make(x, y)
    got = [_mp(d[x]) for d in q.solve([eq], [x])]
    assert [complex(g) for g in got] == [pytest.approx(w) for w in want]
    for g in got:  # substituted back
        assert abs(_mp(eq, x=g)) < 1e-9


@pytest.mark.parametrize(
    "make, want",
    [
        # Constants left as powers are folded before the range of sin, cos or exp is decided.
        (lambda p, x: q.sin(x) - p.integer(3) ** 2, []),
        (lambda p, x: q.cos(x) + p.integer(2) ** 3 / 4, []),
        (lambda p, x: q.sin(x) - p.integer(2) ** -1, [math.asin(0.5)]),
        (lambda p, x: q.exp(x) + p.integer(2) ** 2, []),
        (lambda p, x: q.exp(x) - p.integer(2) ** 2, [math.log(4)]),
        (lambda p, x: x * q.exp(x) + p.integer(2) ** -1, []),  # below -1/e
    ],
    ids=["sin_nine", "cos_minus_two", "sin_half", "exp_negative", "exp_four", "lambert_below_range"],
)
def test_transcendental_constants_are_folded_first(pool, x, make, want):
    eq = make(pool, x)
    got = [_mp(d[x]) for d in q.solve([eq], [x])]
    assert [complex(g) for g in got] == [pytest.approx(w) for w in want]
    for g in got:
        assert abs(_mp(eq, x=g)) < 1e-9


_MP["sqrt"] = mpmath.sqrt
_MP["pi"] = mpmath.pi


# Irrational constants are placed against the range of the head by
# enclosures, not only rational ones: asin(2) or acos(e/2) is no real value.
@pytest.mark.parametrize(
    "make, want",
    [
        (lambda p, x: q.sin(x) - q.sqrt(p.integer(2)) ** 2, []),
        (lambda p, x: q.sin(x) - p.symbol("pi") / 2, []),
        (lambda p, x: q.sin(x) - (1 + q.sqrt(p.integer(2))) / 2, []),
        (lambda p, x: q.cos(x) - q.exp(p.integer(1)) / 2, []),
        (lambda p, x: x * q.exp(x) + p.symbol("pi") / 8, []),  # -π/8 < -1/e
        (lambda p, x: q.exp(x) - q.sqrt(p.integer(3)) * q.sqrt(p.integer(3)), [math.log(3)]),
        (lambda p, x: q.sin(x) - q.sqrt(p.integer(2)) / 2, [math.pi / 4]),
        (lambda p, x: q.cos(x) - p.symbol("pi") / 4, [math.acos(math.pi / 4)]),
        (lambda p, x: x * q.exp(x) + p.symbol("pi") / 9, [complex(mpmath.lambertw(-mpmath.pi / 9))]),
        # on the bound, c·u + d = 0 with d = ∓c
        (lambda p, x: q.sin(x) * q.sqrt(p.integer(2)) - q.sqrt(p.integer(2)), [math.pi / 2]),
        (lambda p, x: p.symbol("pi") * q.cos(x) + p.symbol("pi"), [math.pi]),
    ],
    ids=["sin_sqrt2_squared", "sin_half_pi", "sin_golden", "cos_half_e", "lambert_below", "exp_sqrt3_squared",
         "sin_half_sqrt2", "cos_quarter_pi", "lambert_above", "sin_one", "cos_minus_one"],
)
def test_irrational_constants_are_placed_against_the_range(pool, make, want):
    xr = pool.symbol("xr", "real")
    eq = make(pool, xr)
    got = [_mp(d[xr]) for d in q.solve([eq], [xr])]
    assert [complex(g) for g in got] == [pytest.approx(w) for w in want]
    for g in got:
        assert abs(_mp(eq, xr=g)) < 1e-9


def test_constants_equal_to_rationals_are_numbers_to_the_polynomial_route(pool, x):
    r = q.solve([x**2 - q.sqrt(pool.integer(3)) * q.sqrt(pool.integer(3))], [x])
    assert sorted(float(_mp(d[x]).real) for d in r) == pytest.approx([-math.sqrt(3), math.sqrt(3)])


_SQUARED_CONSTANTS_RUN = r"""
import quorvane as q

pool = q.ExprPool()
x = pool.symbol("x")
for base, times in ((q.sqrt(pool.integer(2)), 30), (pool.integer(3), 60)):
    c = base
    for _ in range(times):
        c = c * c  # a constant standing for a tree of 2^times leaves
    try:
        print(len(q.solve([q.sin(x) - c], [x])))
    except q.QuorvaneError as e:
        print(e.code)
"""


def test_constants_sharing_subterms_are_walked_once():
    # The transcendental walks visited each shared node once per path to it
    # and ran on until killed. 2^(2^29) is placed above 1 by its ball; 3^(2^60)
    # has none (it overflows every float) and is refused.
    run = subprocess.run([sys.executable, "-c", _SQUARED_CONSTANTS_RUN], capture_output=True, text=True, timeout=300)
    assert run.stdout.split() == ["0", "E-SOLVE-001"], run.stderr[-2000:]


def test_lambert_solutions_satisfy_the_equation(pool, x):
    cases = [
        (x * q.exp(x) - 1, mpmath.lambertw(1)),
        ((x + 1) * q.exp(x + 1) - 1, mpmath.lambertw(1) - 1),
        (2 * x * q.exp(x) - 1, mpmath.lambertw(0.5)),
        (x * q.exp(x) + Fraction(36787944117144, 10**14), mpmath.lambertw(-mpmath.mpf(36787944117144) / 10**14)),
    ]
    for eq, want in cases:
        (d,) = q.solve([eq], [x])
        got = _mp(d[x])  # near -1/e the branch is steep: compare loosely
        assert abs(got - want) < 1e-8 and abs(_mp(eq, x=got)) < 1e-9


def test_transcendental_declines_fall_through_to_the_polynomial_route(pool, x):
    # the last: a value no enclosure places, equal to -1/e, is refused, not answered
    minus_inverse_e = x * q.exp(x) + q.exp(pool.integer(-1))
    for eq in (q.sin(x) + q.cos(x), q.sin(x) ** 2 - Fraction(1, 4), q.exp(x) ** 2 - 2, minus_inverse_e):
        with pytest.raises(q.SolverError) as err:
            q.solve([eq], [x])
        assert err.value.code == "E-SOLVE-001"
