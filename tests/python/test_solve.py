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


@pytest.fixture
def complex_xy(pool):
    """Unknowns whose complex solutions are answers (a plain symbol is real)."""
    return pool.symbol("x", "complex"), pool.symbol("y", "complex")


def test_numeric_values_are_floats_or_complex_never_nan(pool, complex_xy, a):
    x, y = complex_xy
    r = q.solve([x**2 + 1], [x], numeric=True)
    assert sorted((v[x] for v in r), key=lambda z: z.imag) == [pytest.approx(-1j), pytest.approx(1j)]
    r = q.solve([x**2 + y**2 - 5, x - y - 1], [x, y], numeric=True)
    assert sorted((d[x], d[y]) for d in r) == [(-1.0, -2.0), (2.0, 1.0)]
    (d,) = q.solve([a * x - 1], [x], numeric=True)
    assert isinstance(d[x], q.Expr)  # a parameter stays symbolic


@pytest.mark.parametrize("k", [20, 60, 100, 1000])
def test_numeric_values_are_read_from_balls_that_pin_them(pool, x, k):
    # 10^k − √(10^2k − 1) cancels 2k digits: the midpoint of its 192-bit ball
    # was 0.0 from k = 40 on. Past the doubles' range a value stays exact.
    r = q.solve([x**2 - 2 * 10**k * x + 1], [x], numeric=True)
    with mpmath.workdps(2 * k + 40):
        big = 10**k + mpmath.sqrt(mpmath.mpf(10) ** (2 * k) - 1)
        want = sorted([big, 1 / big])
    got = sorted((d[x] for d in r), key=lambda v: to_mp(v, {}) if isinstance(v, q.Expr) else v)
    for g, w in zip(got, want):
        if k == 1000:
            assert isinstance(g, q.Expr)
        else:
            assert g == pytest.approx(float(w), rel=1e-15, abs=0)


def test_numeric_values_of_the_transcendental_routes_are_floats(pool, x):
    # They came back as unsimplified expressions, (log(2) + (−1·0))·1^−1.
    cases = [(q.exp(x) - 2, math.log(2)), (x * q.exp(x) - 2, float(mpmath.lambertw(2))),
             (q.sin(x) - Fraction(1, 2), math.pi / 6)]
    for eq, want in cases:
        assert q.solve([eq], [x], numeric=True) == [{x: pytest.approx(want, rel=1e-15)}]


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
def test_conics_and_lines_against_sympy(pool, complex_xy, seed):
    x, y = complex_xy
    rng = random.Random(seed)
    xs, ys = sympy.symbols("x y")
    compared = 0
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
        compared += 1
    assert compared == 8  # every draw answered with points, none with a basis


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
def test_a_touching_point_is_listed_once(pool, complex_xy, name):
    x, y = complex_xy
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
        # −1/e < −π/9 < 0: both real branches
        (lambda p, x: x * q.exp(x) + p.symbol("pi") / 9,
         [complex(mpmath.lambertw(-mpmath.pi / 9)), complex(mpmath.lambertw(-mpmath.pi / 9, -1))]),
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
    # and ran on until killed. 2^(2^29) is placed above 1 by its balls;
    # 3^(2^60) overflows every ball and lies above 1 by the sign decider's
    # reading of its size (an overflowed ball decides nothing).
    run = subprocess.run([sys.executable, "-c", _SQUARED_CONSTANTS_RUN], capture_output=True, text=True, timeout=300)
    assert run.stdout.split() == ["0", "0"], run.stderr[-2000:]


def _squared(c, times):
    for _ in range(times):
        c = c * c
    return c


_R2 = Fraction(141421356237309504880168873, 10**26)


# Constants past every ball (3^(2^30) overflows the floats' exponent range):
# an enclosure that overflows placed nothing, yet its NaN parts were read as
# "not real" and the equation got no solution, silently. Each answer is the
# value mpmath gives at 80 digits, or the coded refusal of an undecided range;
# so are those of constants a hair from 0.
HUGE_CONSTANTS = {  # equation, the solution's value (None: no solution); a refusal is accepted too
    "exp(x) = 3^(2^30)": (lambda x, p: q.exp(x) - p.integer(3) ** 2**30, lambda: 2**30 * mpmath.log(3)),
    "exp(x) = 2^(2^40)": (lambda x, p: q.exp(x) - p.integer(2) ** 2**40, lambda: 2**40 * mpmath.log(2)),
    "exp(x) = 7·3^(2^30)": (lambda x, p: q.exp(x) - 7 * p.integer(3) ** 2**30,
                             lambda: mpmath.log(7) + 2**30 * mpmath.log(3)),
    "exp(x) = 3^(2^30)/2": (lambda x, p: q.exp(x) - p.integer(3) ** 2**30 / 2,
                             lambda: 2**30 * mpmath.log(3) - mpmath.log(2)),
    "exp(−x) = 3^(2^30)": (lambda x, p: q.exp(-x) - p.integer(3) ** 2**30, lambda: -(2**30) * mpmath.log(3)),
    "exp(x) = 3^(−2^30)": (lambda x, p: q.exp(x) - p.integer(3) ** -(2**30), lambda: -(2**30) * mpmath.log(3)),
    "exp(x) = 3 squared 60 times": (lambda x, p: q.exp(x) - _squared(p.integer(3), 60), lambda: 2**60 * mpmath.log(3)),
    "x·exp(x) = 3 squared 60 times": (lambda x, p: x * q.exp(x) - _squared(p.integer(3), 60),
                                      lambda: mpmath.lambertw(mpmath.mpf(3) ** 2**60)),
    "x·exp(x) = 3^(2^30)": (lambda x, p: x * q.exp(x) - p.integer(3) ** 2**30,
                            lambda: mpmath.lambertw(mpmath.mpf(3) ** 2**30)),
    "exp(x) = −3^(2^30)": (lambda x, p: q.exp(x) + p.integer(3) ** 2**30, None),
    "x·exp(x) = −3^(2^30)": (lambda x, p: x * q.exp(x) + p.integer(3) ** 2**30, None),
    # within 10^-26 of 0, on either side: placed by balls past doubles
    "exp(x) = √2 − 1.41421356237309504880168873": (lambda x, p: q.exp(x) - q.sqrt(p.integer(2)) + _R2, None),
    "exp(x) = 1.41421356237309504880168873 − √2": (lambda x, p: q.exp(x) + q.sqrt(p.integer(2)) - _R2,
                                                   lambda: mpmath.log(mpmath.mpf(_R2.numerator) / _R2.denominator
                                                                      - mpmath.sqrt(2))),
}


@pytest.mark.parametrize("name", list(HUGE_CONSTANTS))
def test_constants_past_every_ball_are_placed_or_refused(pool, x, name):
    make, want = HUGE_CONSTANTS[name]
    try:
        got = q.solve([make(x, pool)], [x])
    except q.SolverError as e:
        assert e.code == "E-SOLVE-005"
        return
    assert q.solve_side_conditions() == []
    if want is None:
        assert got == []
        return
    (d,) = got
    with mpmath.workdps(120):  # 80 digits past the cancellation in r − √2
        value = want()
        assert abs(to_mp(d[x], {}) - value) <= abs(value) * mpmath.mpf(10) ** -80


def test_lambert_solutions_satisfy_the_equation(pool, x):
    cases = [
        (x * q.exp(x) - 1, mpmath.lambertw(1)),
        ((x + 1) * q.exp(x + 1) - 1, mpmath.lambertw(1) - 1),
        (2 * x * q.exp(x) - 1, mpmath.lambertw(0.5)),
    ]
    for eq, want in cases:
        (d,) = q.solve([eq], [x])
        got = _mp(d[x])  # near -1/e the branch is steep: compare loosely
        assert abs(got - want) < 1e-8 and abs(_mp(eq, x=got)) < 1e-9


def test_transcendental_declines_fall_through_to_the_polynomial_route(pool, x):
    for eq in (q.sin(x) + q.cos(x), q.sin(x) ** 2 - Fraction(1, 4), q.exp(x) ** 2 - 2):
        with pytest.raises(q.SolverError) as err:
            q.solve([eq], [x])
        assert err.value.code == "E-SOLVE-001"


# ---------------------------------------------------------------------------
# Solutions lie in their unknown's declared domain, whatever route found them.

from mp_value import to_mp  # noqa: E402


def _values(sols, var):
    return sorted((to_mp(d[var], {}) for d in sols), key=lambda z: (mpmath.re(z), mpmath.im(z)))


def _in_domain(value, domain):
    v = mpmath.mpc(value)
    if domain == "complex":
        return True
    if abs(v.imag) > 1e-20:
        return False
    r = v.real
    return {"real": True, "positive": r > 0, "nonnegative": r >= 0, "nonzero": r != 0, "integer": r == int(r)}[domain]


DOMAIN_CASES = {
    # polynomial route
    "real, v² + 1": ("real", lambda v, p: v**2 + 1, []),
    "positive, t² − 4": ("positive", lambda v, p: v**2 - 4, [2]),
    "integer, n² − 2": ("integer", lambda v, p: v**2 - 2, []),
    "integer, n² − 4": ("integer", lambda v, p: v**2 - 4, [-2, 2]),
    "nonnegative, t² − t": ("nonnegative", lambda v, p: v**2 - v, [0, 1]),
    "nonzero, t² − t": ("nonzero", lambda v, p: v**2 - v, [1]),
    "positive, t² − 2": ("positive", lambda v, p: v**2 - 2, [mpmath.sqrt(2)]),
    "positive, (t − 1)² (a double root)": ("positive", lambda v, p: (v - 1) ** 2, [1]),
    "complex, z² + 1": ("complex", lambda v, p: v**2 + 1, [-1j, 1j]),
    # transcendental routes
    "positive, exp(t) − √2·√8/4": ("positive", lambda v, p: q.exp(v) - q.sqrt(p.integer(2)) * q.sqrt(p.integer(8)) / 4,
                                    []),
    "nonnegative, exp(t) − √2·√8/4": ("nonnegative",
                                      lambda v, p: q.exp(v) - q.sqrt(p.integer(2)) * q.sqrt(p.integer(8)) / 4, [0]),
    "integer, tan(n) − √3": ("integer", lambda v, p: q.tan(v) - q.sqrt(p.integer(3)), []),
    "integer, log(n) − 2": ("integer", lambda v, p: q.log(v) - 2, []),
    "integer, exp(n) − 1": ("integer", lambda v, p: q.exp(v) - 1, [0]),
    "integer, sin(n)": ("integer", lambda v, p: q.sin(v), [0]),
    "integer, cos(n) − 1": ("integer", lambda v, p: q.cos(v) - 1, [0]),
    "positive, cos(t) + 1": ("positive", lambda v, p: q.cos(v) + 1, [mpmath.pi]),
    "positive, tan(t) − 1": ("positive", lambda v, p: q.tan(v) - 1, [mpmath.pi / 4]),
    "positive, sin(t) − 1/2": ("positive", lambda v, p: q.sin(v) - Fraction(1, 2), [mpmath.pi / 6]),
    "positive, log(t)² − 1": ("positive", lambda v, p: q.log(v) ** 2 - 1, [mpmath.e**-1, mpmath.e]),
    "positive, t·exp(t) + 1/5 (both branches negative)": ("positive", lambda v, p: v * q.exp(v) + Fraction(1, 5), []),
}


@pytest.mark.parametrize("name", list(DOMAIN_CASES))
def test_solutions_lie_in_the_declared_domain(pool, name):
    domain, make, want = DOMAIN_CASES[name]
    v = pool.symbol("v", domain)
    eq = make(v, pool)
    got = _values(q.solve([eq], [v]), v)
    assert len(got) == len(want)
    for g, w in zip(got, sorted(want, key=lambda z: (complex(z).real, complex(z).imag))):
        assert abs(g - w) < 1e-12
        assert abs(to_mp(eq, {"v": g})) < 1e-12
    assert q.solve_side_conditions() == []


def test_a_solution_holding_a_parameter_is_kept_with_its_condition(pool, a):
    t, b = pool.symbol("t", "positive"), pool.symbol("b", "positive")
    (d,) = q.solve([t - a], [t])
    assert d[t] == a and q.solve_side_conditions() == ["a ∈ Positive"]
    # the parameter's own domain decides where it can
    (d,) = q.solve([t - b], [t])
    assert d[t] == b and q.solve_side_conditions() == []
    assert q.solve([t + b], [t]) == []
    n = pool.symbol("n", "integer")
    (d,) = q.solve([2 * n - a], [n])
    assert q.solve_side_conditions() == [f"{d[n]} ∈ Integer"]
    # the transcendental routes publish theirs too
    (d,) = q.solve([q.sin(t) - a], [t])
    assert str(d[t]) == "asin(a)" and q.solve_side_conditions() == ["asin(a) ∈ Positive"]


def test_systems_are_screened_per_unknown(pool):
    t, v = pool.symbol("t", "positive"), pool.symbol("v", "real")
    r = q.solve([t**2 - 4, v - t], [t, v])
    assert [(str(d[t]), str(d[v])) for d in r] == [("2", "2")]
    w = pool.symbol("w", "real")
    r = q.solve([w**2 - 4, v**2 - w], [v, w])  # w = −2 leaves v = ±i√2
    assert sorted((float(to_mp(d[w], {}).real), float(to_mp(d[v], {}).real)) for d in r) == [
        (2.0, pytest.approx(-(2**0.5))), (2.0, pytest.approx(2**0.5))]


# The imaginary unit is a number, not a parameter: a value off the real line
# has no real inverse.
IMAGINARY_VALUES = {
    "sin = i/2": (lambda u, i: q.sin(u) - i / 2, "asin"),
    "cos = 2i": (lambda u, i: q.cos(u) - 2 * i, "acos"),
    "tan = i": (lambda u, i: q.tan(u) - i, None),  # a pole of atan: no solution at all
    "tan = 1 + i": (lambda u, i: q.tan(u) - 1 - i, "atan"),
    "u·exp(u) = i": (lambda u, i: u * q.exp(u) - i, "lambert_w"),
}


@pytest.mark.parametrize("name", list(IMAGINARY_VALUES))
def test_imaginary_constants_have_no_real_solution(pool, name):
    make, inverse = IMAGINARY_VALUES[name]
    i = pool.imaginary_unit()
    xr, z = pool.symbol("xr", "real"), pool.symbol("z", "complex")
    assert q.solve([make(xr, i)], [xr]) == []
    got = q.solve([make(z, i)], [z])  # for a complex unknown the principal value stays
    if inverse is None:
        assert got == []
    else:
        (d,) = got
        assert inverse in str(d[z]) and abs(to_mp(make(z, i), {"z": to_mp(d[z], {})})) < 1e-12


LAMBERT_NEGATIVE = {
    "x·exp(x) + π/12": (lambda x, p: x * q.exp(x) + p.symbol("pi") / 12, -mpmath.pi / 12),
    "x·exp(x) + 1/5": (lambda x, p: x * q.exp(x) + Fraction(1, 5), mpmath.mpf(-1) / 5),
    "2·(x + 1)·exp(x + 1) + 1/2": (lambda x, p: 2 * (x + 1) * q.exp(x + 1) + Fraction(1, 2), mpmath.mpf(-1) / 4),
    "x·exp(x) + 36787944117144/10¹⁴": (lambda x, p: x * q.exp(x) + Fraction(36787944117144, 10**14),
                                        -mpmath.mpf(36787944117144) / 10**14),
}


@pytest.mark.parametrize("name", list(LAMBERT_NEGATIVE))
def test_both_real_branches_of_lambert_w(pool, x, name):
    make, c = LAMBERT_NEGATIVE[name]
    eq = make(x, pool)
    got = _values(q.solve([eq], [x]), x)
    shift = -1 if "x + 1" in name else 0
    want = sorted([mpmath.lambertw(c, -1) + shift, mpmath.lambertw(c) + shift], key=lambda z: mpmath.re(z))
    assert len(got) == 2
    for g, w in zip(got, want):  # near −1/e both branches are steep
        assert abs(mpmath.im(g)) == 0 and abs(g - w) < 1e-8 and abs(to_mp(eq, {"x": g})) < 1e-9


def test_lambert_branch_point_is_one_root(pool, x):
    eq = x * q.exp(x) + q.exp(pool.integer(-1))
    assert [str(d[x]) for d in q.solve([eq], [x])] == ["-1"]
    # a value just above −1/e has two roots, just below none
    assert len(q.solve([x * q.exp(x) + q.exp(pool.integer(-1)) - Fraction(1, 10**40)], [x])) == 2
    assert q.solve([x * q.exp(x) + q.exp(pool.integer(-1)) + Fraction(1, 10**40)], [x]) == []


def test_lambert_lower_branch_as_a_function(pool, x):
    lower = pool.func("lambert_w", [x, pool.integer(-1)])
    # next to the branch point (its series), in the middle, and running off near 0
    for t in (-0.3678794, -0.36787, -0.3, -0.01, -1e-6, -1e-300):
        assert q.evaluate(lower, {x: t}).value == pytest.approx(float(mpmath.lambertw(t, -1)), rel=1e-13)
    for t in (0.2, -0.5):  # no real value
        assert q.evaluate(lower, {x: t}).value is None
    ball = q.evaluate(lower, {x: q.ArbBall(-0.2)}, mode="interval", precision_bits=200).enclosure
    assert ball.rad < 1e-30 and ball.mid == pytest.approx(float(mpmath.lambertw(-0.2, -1)), rel=1e-15)
    # W′ = W/(x·(1 + W)) on both branches
    d = q.diff(lower, x).value
    w = mpmath.lambertw(-0.2, -1)
    assert q.evaluate(d, {x: -0.2}).value == pytest.approx(float(mpmath.re(w / (-0.2 * (1 + w)))), rel=1e-12)


def test_ranges_decided_past_sixteen_thousand_bits(pool):
    xr = pool.symbol("xr", "real")
    tiny = q.exp(pool.integer(-20000))
    assert q.solve([q.sin(xr) - (1 + tiny)], [xr]) == []
    assert q.solve([q.cos(xr) + 1 + tiny], [xr]) == []
    (d,) = q.solve([q.sin(xr) - (1 - tiny)], [xr])
    assert "asin" in str(d[xr])


# ---------------------------------------------------------------------------
# Randomized: unknowns declared real, positive, negative and integer, over
# polynomial and transcendental equations. Every returned solution is
# substituted back (mpmath) and must lie in the domain; the real solution set
# is compared with SymPy's solveset over the reals, filtered to the domain by
# SymPy's own exact predicates, wherever SymPy settles it. A negative unknown
# is a positive t standing for −t (the system has no negative domain).

_S = sympy.Symbol("s")


def _random_equation(rng, pool):
    """(build(u), sympy expression in _S, periodic)."""
    kind = rng.choice(["quadratic", "rational roots", "gaussian roots", "exp", "log", "exp quadratic", "lambert",
                       "exp or log of a root", "trig"])
    if kind == "quadratic":
        a, b, c = rng.randint(-3, 3), rng.randint(-5, 5), rng.randint(-6, 6)
        a = a or 1
        return (lambda u: a * u**2 + b * u + c), a * _S**2 + b * _S + c, False
    if kind == "rational roots":
        (d1, n1), (d2, n2) = [(rng.randint(1, 3), rng.randint(-6, 6)) for _ in range(2)]
        return (lambda u: (d1 * u - n1) * (d2 * u - n2)), sympy.expand((d1 * _S - n1) * (d2 * _S - n2)), False
    if kind == "exp":
        k, c = rng.choice([1, 2, -1]), rng.randint(-2, 2)
        v = Fraction(rng.randint(-2, 6), rng.randint(1, 3))
        return (lambda u: q.exp(k * u + c) - v), sympy.exp(k * _S + c) - sympy.Rational(v.numerator, v.denominator), False
    if kind == "log":
        k, c, v = rng.choice([1, 2, -1]), rng.randint(-2, 2), rng.randint(-2, 2)
        return (lambda u: q.log(k * u + c) - v), sympy.log(k * _S + c) - v, False
    if kind == "exp quadratic":
        r1, r2 = rng.randint(-2, 4), rng.randint(-2, 4)
        return ((lambda u: q.exp(u) ** 2 - (r1 + r2) * q.exp(u) + r1 * r2),
                sympy.exp(_S) ** 2 - (r1 + r2) * sympy.exp(_S) + r1 * r2, False)
    if kind == "lambert":
        v = Fraction(rng.randint(-9, 9), 20)
        return (lambda u: u * q.exp(u) - v), _S * sympy.exp(_S) - sympy.Rational(v.numerator, v.denominator), False
    if kind == "gaussian roots":  # i in the coefficients: only the real roots count
        (a1, b1), (a2, b2) = [(rng.randint(-3, 3), rng.randint(-2, 2)) for _ in range(2)]
        i = pool.imaginary_unit()
        return ((lambda u: (u - a1 - b1 * i) * (u - a2 - b2 * i)),
                sympy.expand((_S - a1 - b1 * sympy.I) * (_S - a2 - b2 * sympy.I)), False)
    if kind == "exp or log of a root":
        k, c, m = rng.choice([1, 2, -1]), rng.randint(-2, 2), rng.choice([2, 3, 5, -2, -3])
        sign = 1 if m > 0 else -1
        root, s_root = sign * q.sqrt(pool.integer(abs(m))), sign * sympy.sqrt(abs(m))
        if rng.random() < 0.5:
            return (lambda u: q.exp(k * u + c) - root), sympy.exp(k * _S + c) - s_root, False
        return (lambda u: q.log(k * u + c) - root), sympy.log(k * _S + c) - s_root, False
    f, g = rng.choice([(q.sin, sympy.sin), (q.cos, sympy.cos), (q.tan, sympy.tan)])
    v = Fraction(rng.randint(-6, 6), 4)
    return (lambda u: f(u) - v), g(_S) - sympy.Rational(v.numerator, v.denominator), True


_KEEP = {
    "real": lambda r: r.is_real,
    "positive": lambda r: r.is_positive,
    "negative": lambda r: r.is_negative,
    "integer": lambda r: r.is_integer,
}


def _reference(expr, domain):
    """The sorted real solutions in the domain, or None when SymPy leaves them open."""
    try:
        found = sympy.solveset(expr, _S, sympy.S.Reals)
    except Exception:  # noqa: BLE001 - SymPy gives up in many ways
        return None
    if not isinstance(found, sympy.FiniteSet):
        return [] if found is sympy.S.EmptySet else None
    keep = []
    for r in found:
        verdict = _KEEP[domain](r)
        if verdict is None:
            return None
        if verdict:
            keep.append(complex(sympy.N(r, 30)).real)
    return sorted(keep)


@pytest.mark.parametrize("seed", range(3))
def test_random_equations_in_declared_domains(seed):
    rng = random.Random(7000 + seed)
    checked = answered = settled = 0
    dps, mpmath.mp.dps = mpmath.mp.dps, 40
    try:
        for _ in range(40):
            pool = q.ExprPool()
            domain = rng.choice(list(_KEEP))
            t = pool.symbol("t", "positive" if domain == "negative" else domain)
            u = -t if domain == "negative" else t
            build, expr, periodic = _random_equation(rng, pool)
            eq = build(u)
            checked += 1
            try:
                sols = q.solve([eq], [t])
            except q.SolverError as err:
                # only the periodic families refuse: their principal value is outside the domain
                assert periodic and err.code == "E-SOLVE-006", (str(eq), domain, str(err))
                continue
            answered += 1
            values = []
            for d in sols:
                val = to_mp(d[t], {})
                assert abs(mpmath.im(val)) == 0, (str(eq), domain, str(d[t]))
                val = mpmath.re(val)
                assert _in_domain(val, "positive" if domain == "negative" else domain), (str(eq), domain, str(d[t]))
                assert abs(to_mp(eq, {"t": val})) < mpmath.mpf(10) ** -25, (str(eq), domain, str(d[t]))
                values.append(float(-val if domain == "negative" else val))
            assert q.solve_side_conditions() == []
            want = _reference(expr, domain)
            if periodic:
                # one principal value per family: none exactly when SymPy finds no real solution at all
                if not values and domain != "integer":
                    assert sympy.solveset(expr, _S, sympy.S.Reals) is sympy.S.EmptySet, (str(eq), domain)
                continue
            if want is None:
                continue
            settled += 1
            assert sorted(values) == pytest.approx(want, abs=1e-12), (str(eq), domain)
    finally:
        mpmath.mp.dps = dps
    assert checked == 40
    assert answered >= 30 and settled >= 16, (answered, settled)


# Refusals say why: the range question left open, or a principal value that
# the unknown's domain excludes while other members of its family may lie in
# it. Before, both read "function 'sin' is not a polynomial", or returned [].
REFUSAL_REASONS = {
    # exactly 1, which the simplifier does not show (e·e⁻¹) and no enclosure can place
    "sin = e·e⁻¹": ("real", lambda v, p: q.sin(v) - q.exp(p.integer(1)) * q.exp(p.integer(-1)), "E-SOLVE-005",
                    "lies in the range of sin was not decided"),
    "positive, sin = −1/2": ("positive", lambda v, p: q.sin(v) + Fraction(1, 2), "E-SOLVE-006",
                             "other solutions of its periodic family"),
    "nonzero, tan = 0": ("nonzero", lambda v, p: q.tan(v), "E-SOLVE-006", "t ∈ NonZero"),
}


@pytest.mark.parametrize("name", list(REFUSAL_REASONS))
def test_refusals_name_their_reason(pool, name):
    domain, make, code, text = REFUSAL_REASONS[name]
    t = pool.symbol("t", domain)
    with pytest.raises(q.SolverError) as err:
        q.solve([make(t, pool)], [t])
    assert err.value.code == code and text in str(err.value) and "polynomial" not in str(err.value)


def test_the_homotopy_route_keeps_the_domain(pool):
    t, n = pool.symbol("t", "positive"), pool.symbol("n", "integer")
    eq = (t - 1) * (t + 2) * (t - 3)
    for kw in ({"method": "homotopy"}, {"numeric": True}):
        assert sorted(d[t] for d in q.solve([eq], [t], **kw)) == [pytest.approx(1.0), pytest.approx(3.0)]
    eq = (2 * n - 1) * (n + 2) * (n - 3)
    assert sorted(d[n] for d in q.solve([eq], [n], method="homotopy")) == [pytest.approx(-2.0), pytest.approx(3.0)]
    # a root 10^-40 away from 2 is no integer, alone or beside a real unknown
    x = pool.symbol("x", "real")
    eq = (n - 2 - Fraction(1, 10**40)) * (n + 5) * (n - 7)
    for system, unknowns in (([eq], [n]), ([eq, x - n], [n, x])):
        for kw in ({"method": "homotopy"}, {"numeric": True}):
            assert sorted(d[n] for d in q.solve(system, unknowns, **kw)) == [-5.0, 7.0]


# A multiple root is screened like a simple one: its ball from exact
# isolation holds it, whatever its multiplicity. The roots −1, ½ and
# 2 + 10^-40 (all double) were returned beside the ones that belong; 0 is no
# positive value but a non-negative one.
MULTIPLE_ROOTS_IN_DOMAINS = {
    "positive, (t + 1)²(t − 1)": (lambda t, n, u, y: ([(t + 1) ** 2 * (t - 1)], [t]), [[1.0]]),
    "integer, (2n − 1)²(n − 3)": (lambda t, n, u, y: ([(2 * n - 1) ** 2 * (n - 3)], [n]), [[3.0]]),
    "integer, (n − 2 − 10⁻⁴⁰)²(n − 5)": (lambda t, n, u, y: ([(n - 2 - Fraction(1, 10**40)) ** 2 * (n - 5)], [n]),
                                          [[5.0]]),
    "positive, t²(t − 1)": (lambda t, n, u, y: ([t**2 * (t - 1)], [t]), [[1.0]]),
    "nonnegative, u²(u − 1)": (lambda t, n, u, y: ([u**2 * (u - 1)], [u]), [[0.0], [1.0]]),
    "positive, (t + 1)²(t − 1) and y = t": (lambda t, n, u, y: ([(t + 1) ** 2 * (t - 1), y - t], [t, y]), [[1.0, 1.0]]),
    "integer, (2n − 1)²(n − 3) and y = n": (lambda t, n, u, y: ([(2 * n - 1) ** 2 * (n - 3), y - n], [y, n]),
                                            [[3.0, 3.0]]),
}


@pytest.mark.parametrize("name", list(MULTIPLE_ROOTS_IN_DOMAINS))
def test_the_homotopy_route_keeps_the_domain_of_multiple_roots(pool, name):
    make, want = MULTIPLE_ROOTS_IN_DOMAINS[name]
    t, n, u = pool.symbol("t", "positive"), pool.symbol("n", "integer"), pool.symbol("u", "nonnegative")
    eqs, unknowns = make(t, n, u, pool.symbol("y"))
    for kw in ({"method": "homotopy"}, {"numeric": True}):
        with pytest.warns(RuntimeWarning, match="multiplicity 2"):
            got = q.solve(eqs, unknowns, **kw)
        assert [[d[v] for v in unknowns] for d in got] == want


_XS, _YS = sympy.symbols("x y")


@pytest.mark.parametrize("seed", range(2))
def test_random_systems_in_declared_domains(seed):
    """A conic and a line with each unknown declared real, positive, negative
    or integer: the solution pairs against SymPy's, filtered by SymPy's own
    exact predicates."""
    rng = random.Random(9100 + seed)
    checked = settled = 0
    for _ in range(25):
        pool = q.ExprPool()
        domains = [rng.choice(list(_KEEP)) for _ in range(2)]
        syms = [pool.symbol(n, "positive" if d == "negative" else d) for n, d in zip("xy", domains)]
        u, w = [-s if d == "negative" else s for s, d in zip(syms, domains)]
        c = [rng.randint(-3, 3) for _ in range(5)]
        a, b, k = rng.randint(-2, 2) or 1, rng.randint(-2, 2), rng.randint(-4, 4)
        conic = c[0] * u**2 + c[1] * w**2 + c[2] * u + c[3] * w + c[4] - 5
        line = a * u + b * w + k
        s_conic = c[0] * _XS**2 + c[1] * _YS**2 + c[2] * _XS + c[3] * _YS + c[4] - 5
        s_line = a * _XS + b * _YS + k
        checked += 1
        try:
            r = q.solve([conic, line], syms)
        except q.SolverError:
            continue
        if isinstance(r, q.GroebnerBasis):
            continue
        got = []
        for d in r:
            point = []
            for s, dom in zip(syms, domains):
                val = to_mp(d[s], {})
                assert _in_domain(val, "positive" if dom == "negative" else dom), (str(conic), str(line), domains)
                point.append(float(-mpmath.re(val) if dom == "negative" else mpmath.re(val)))
            got.append(tuple(point))
        assert q.solve_side_conditions() == []
        want = []
        for sol in sympy.solve([s_conic, s_line], [_XS, _YS], dict=True):
            verdicts = [_KEEP[dom](sol[g]) for g, dom in zip((_XS, _YS), domains)]
            if None in verdicts:
                want = None
                break
            if all(verdicts):
                want.append(tuple(complex(sympy.N(sol[g], 30)).real for g in (_XS, _YS)))
        if want is None:
            continue
        settled += 1
        assert len(got) == len(want), (str(conic), str(line), domains)
        for g, w in zip(sorted(got), sorted(want)):
            assert g == pytest.approx(w, abs=1e-12), (str(conic), str(line), domains)
    assert checked == 25 and settled >= 15, settled


# A complex unknown takes the principal value of every value: sin z = 2,
# z·e^z = −1 and e^z = −2 have complex solutions, which were dropped as out
# of the real range.
COMPLEX_PRINCIPAL = {  # equation, solutions for a complex unknown, for a real one
    "sin z = 2": (lambda z: q.sin(z) - 2, 1, 0),
    "cos z = −3/2": (lambda z: q.cos(z) + Fraction(3, 2), 1, 0),
    "z·exp(z) = −1": (lambda z: z * q.exp(z) + 1, 1, 0),
    "z·exp(z) = −1/5 (both real branches)": (lambda z: z * q.exp(z) + Fraction(1, 5), 2, 2),
    "exp(z) = −2": (lambda z: q.exp(z) + 2, 1, 0),
    "exp(2z) − exp(z) − 2 (−1 and 2)": (lambda z: q.exp(z) ** 2 - q.exp(z) - 2, 2, 1),
}


@pytest.mark.parametrize("name", list(COMPLEX_PRINCIPAL))
def test_complex_unknowns_take_every_principal_value(pool, name):
    make, complex_count, real_count = COMPLEX_PRINCIPAL[name]
    for domain, count in (("complex", complex_count), ("real", real_count)):
        z = pool.symbol("z_" + domain, domain)
        eq = make(z)
        got = q.solve([eq], [z])
        assert len(got) == count
        for d in got:
            assert abs(to_mp(eq, {str(z): to_mp(d[z], {})})) < 1e-12


# exp and log equations whose constant is not rational: placed against the
# unknown's domain like a rational one, never refused as "not a polynomial".
EXP_LOG_CONSTANTS = {  # domain, equation, the solutions (mpmath numbers)
    "positive, exp(t) = 1 + e^−30000": ("positive", lambda v, p, i: q.exp(v) - 1 - q.exp(p.integer(-30000)), 1),
    "positive, exp(t) = 1 − e^−30000": ("positive", lambda v, p, i: q.exp(v) - 1 + q.exp(p.integer(-30000)), []),
    "real, exp(r) = 1 − e^−30000": ("real", lambda v, p, i: q.exp(v) - 1 + q.exp(p.integer(-30000)), 1),
    "real, 3·exp(r) = −√5": ("real", lambda v, p, i: 3 * q.exp(v) + q.sqrt(p.integer(5)), []),
    "real, exp(r) = e⁵": ("real", lambda v, p, i: q.exp(v) - q.exp(p.integer(5)), [5]),
    "integer, log(n) = log 4": ("integer", lambda v, p, i: q.log(v) - q.log(p.integer(4)), [4]),
    "real, exp(r) = i": ("real", lambda v, p, i: q.exp(v) - i, []),
    "real, log(r) = i": ("real", lambda v, p, i: q.log(v) - i, []),
    "real, log(r) = 4i": ("real", lambda v, p, i: q.log(v) - 4 * i, []),
    "complex, exp(z) = i": ("complex", lambda v, p, i: q.exp(v) - i, [1j * mpmath.pi / 2]),
    "complex, log(z) = −3i": ("complex", lambda v, p, i: q.log(v) + 3 * i, [mpmath.exp(-3j)]),
    "complex, log(z) = 4i (past the principal strip)": ("complex", lambda v, p, i: q.log(v) - 4 * i, []),
    "complex, log(z) = −iπ (its open edge)": ("complex", lambda v, p, i: q.log(v) + i * _pi(p), []),
    "real, log(r) = 2 + iπ (its closed edge)": ("real", lambda v, p, i: q.log(v) - 2 - i * _pi(p), [-mpmath.e**2]),
    "positive, log(t) = iπ": ("positive", lambda v, p, i: q.log(v) - i * _pi(p), []),
    "real, log(r) = i·e": ("real", lambda v, p, i: q.log(v) - i * q.exp(p.integer(1)), []),
    "complex, log(z) = i·e": ("complex", lambda v, p, i: q.log(v) - i * q.exp(p.integer(1)),
                              [mpmath.exp(1j * mpmath.e)]),
}


def _pi(pool):
    return pool.symbol("pi", "positive")


@pytest.mark.parametrize("name", list(EXP_LOG_CONSTANTS))
def test_exp_and_log_of_constants_that_are_not_rational(pool, name):
    domain, make, want = EXP_LOG_CONSTANTS[name]
    v = pool.symbol("v", domain)
    got = q.solve([make(v, pool, pool.imaginary_unit())], [v])
    assert q.solve_side_conditions() == []
    if isinstance(want, int):  # a value too close to 0 for a float: its count
        assert len(got) == want
        return
    values = _values(got, v)
    assert len(values) == len(want) and all(abs(g - w) < 1e-12 for g, w in zip(values, want))


def test_parameters_decide_the_domain_or_stay_as_conditions(pool):
    r, ar, ap = pool.symbol("r", "real"), pool.symbol("ar", "real"), pool.symbol("ap", "positive")
    # both real branches of W where −1/e ≤ value < 0, each with where it is real
    for value, at in ((ar, {"ar": -0.2}), (-ap, {"ap": 0.2})):
        got = q.solve([r * q.exp(r) - value], [r])
        assert len(got) == 2 and len(q.solve_side_conditions()) == 2
        roots = sorted(mpmath.re(to_mp(d[r], at)) for d in got)
        assert roots == [pytest.approx(float(mpmath.lambertw(-0.2, -1))), pytest.approx(float(mpmath.lambertw(-0.2)))]
    assert len(q.solve([r * q.exp(r) - ap], [r])) == 1  # a positive value: W0 alone
    t = pool.symbol("t", "positive")  # W−1 ≤ −1: never a positive t, nor t − 1
    for g in (t, t - 1):
        (d,) = q.solve([g * q.exp(g) - ar], [t])
        assert "-1)" not in str(d[t]) and len(q.solve_side_conditions()) == 1
    # √(−4·ap) is not real for a positive ap; e^r = −ap has no real solution
    assert q.solve([r**2 + ap], [r]) == [] and q.solve_side_conditions() == []
    assert q.solve([q.exp(r) + ap], [r]) == []
    (d,) = q.solve([q.exp(r) - ar], [r])
    assert str(d[r]) == "log(ar)" and q.solve_side_conditions() == ["log(ar) ∈ Real"]
    (d,) = q.solve([q.log(t) - ar], [t])
    assert str(d[t]) == "exp(ar)" and q.solve_side_conditions() == []
    z = pool.symbol("z", "complex")  # e^z = ar wherever ar ≠ 0
    (d,) = q.solve([q.exp(z) - ar], [z])
    assert str(d[z]) == "log(ar)" and q.solve_side_conditions() == ["ar ≠ 0"]


# A solution under a condition that the parameters' domains rule out is no
# solution: W−1 is real only on [−1/e, 0), which a·r² never reaches; W0(−a)
# is negative; a = 0 fails for a positive a. The principal W of a·r² is real
# with no condition.
IMPOSSIBLE_CONDITIONS = {  # equation in the unknown u, its solutions as text
    "real u, u·exp(u) = a·r²": ("real", lambda u, a, r, p: u * q.exp(u) - a * r**2, ["lambert_w((a * r^2))"]),
    "real u, u·exp(u) = a·r² + 1": ("real", lambda u, a, r, p: u * q.exp(u) - a * r**2 - 1,
                                    ["lambert_w(((a * r^2) + 1))"]),
    "positive u, u·exp(u) + a = 0": ("positive", lambda u, a, r, p: u * q.exp(u) + a, []),
    "positive u, (u + 1)·exp(u + 1) + a = 0": ("positive", lambda u, a, r, p: (u + 1) * q.exp(u + 1) + a, []),
    # W(−1 − a), W(−a − 1/e), W(−1 − a²): arguments below −1/e, never real
    "real u, u·exp(u) + a + 1 = 0": ("real", lambda u, a, r, p: u * q.exp(u) + a + 1, []),
    "real u, u·exp(u) + a + 1/e = 0": ("real", lambda u, a, r, p: u * q.exp(u) + a + q.exp(p.integer(-1)), []),
    "real u, u·exp(u) + 1 + a² = 0": ("real", lambda u, a, r, p: u * q.exp(u) + 1 + a**2, []),
    "nonzero u, u·exp(u) + a + 1 = 0": ("nonzero", lambda u, a, r, p: u * q.exp(u) + a + 1, []),
    # sin u = a + 2 and sin u = r² + 2: no member of the family is real
    "real u, sin u = a + 2": ("real", lambda u, a, r, p: q.sin(u) - a - 2, []),
    "positive u, sin u = r² + 2": ("positive", lambda u, a, r, p: q.sin(u) - r**2 - 2, []),
    # exp(−a) lies in (0, 1): never an integer
    "integer u, log u + a = 0": ("integer", lambda u, a, r, p: q.log(u) + a, []),
    "real u, u − a − i·a": ("real", lambda u, a, r, p: u - a - p.imaginary_unit() * a, []),
    "real u, u − r + i·(a + r²)": ("real", lambda u, a, r, p: u - r + p.imaginary_unit() * (a + r**2), []),
}


@pytest.mark.parametrize("name", list(IMPOSSIBLE_CONDITIONS))
def test_conditions_that_cannot_hold_drop_the_solution(pool, name):
    domain, make, want = IMPOSSIBLE_CONDITIONS[name]
    u, a, r = pool.symbol("u", domain), pool.symbol("a", "positive"), pool.symbol("r", "real")
    got = q.solve([make(u, a, r, pool)], [u])
    assert sorted(str(d[u]) for d in got) == want and q.solve_side_conditions() == []


@pytest.mark.parametrize("domain", ["positive", "nonnegative", "nonzero", "real"])
def test_lambert_solutions_keep_where_they_are_real_in_every_domain(pool, domain):
    # x·e^(−x) = a: x = −W0(−a), −W−1(−a), real only for a ≤ 1/e; at a = 1
    # they are 0.318 ∓ 1.337i and there is no solution.
    x, a = pool.symbol("x", domain), pool.symbol("a", "positive")
    got = q.solve([x * q.exp(-x) - a], [x])
    conditions = q.solve_side_conditions()
    assert len(got) == 2 and len(conditions) == 2 and all(c.endswith("∈ Real") for c in conditions), conditions
    roots = sorted(float(mpmath.re(to_mp(d[x], {"a": mpmath.mpf("0.2")}))) for d in got)
    assert roots == [pytest.approx(float(-mpmath.lambertw(-0.2))), pytest.approx(float(-mpmath.lambertw(-0.2, -1)))]
    assert q.solve([x * q.exp(-x) - 1], [x]) == []
    # Where −a ≥ 0 is out of reach the value is real for every a, and
    # positive: e·a + 1 > 0 for a ≥ 0 leaves no condition.
    assert len(q.solve([x * q.exp(-x) + a], [x])) == (1 if domain in ("real", "nonzero") else 0)
    assert q.solve_side_conditions() == []


def test_a_condition_that_always_holds_is_dropped(pool):
    # b − 1/(2e) ≥ −1/e for every positive b: W0 is real with no condition,
    # W−1 only where b < 1/(2e)
    u, b = pool.symbol("u", "real"), pool.symbol("b", "positive")
    got = q.solve([u * q.exp(u) - b + q.exp(pool.integer(-1)) / 2], [u])
    assert len(got) == 2 and len(q.solve_side_conditions()) == 1
    assert q.solve_side_conditions()[0].endswith(", -1) ∈ Real")


def test_a_condition_met_at_irrational_parameters_only_is_kept(pool):
    # cos u = 1 + (r² − 2)² has the real solution 0 at r = ±√2 alone
    u, r = pool.symbol("u", "real"), pool.symbol("r", "real")
    (d,) = q.solve([q.cos(u) - 1 - (r**2 - 2) ** 2], [u])
    assert q.solve_side_conditions() == [f"{d[u]} ∈ Real"]
    assert abs(to_mp(d[u], {"r": mpmath.sqrt(2)})) < 1e-10


def test_a_complex_parameter_keeps_its_conditions(pool):
    # c² is no square of a real number: c² + 1 = 0 holds at c = ±i, and
    # W−1(c²) is real where c² lies in [−1/e, 0).
    u, c = pool.symbol("u", "real"), pool.symbol("c", "complex")
    assert [str(d[u]) for d in q.solve([u - c, u**2 + 1], [u])] == ["c"]
    assert "(1 + c^2) = 0" in q.solve_side_conditions()
    assert len(q.solve([u * q.exp(u) - c**2], [u])) == 2


# Over real unknowns an equation holding i is its real and imaginary parts:
# the real root of (r − 1)(r − i) is 1, not a square root of −2i to be placed;
# over complex ones i still squares to −1.
REAL_AND_IMAGINARY_PARTS = {  # equation, real solutions, complex solutions
    "(u − 1)(u − i)": (lambda u, i: (u - 1) * (u - i), [1], 2),
    "u² − 4 + i·(u − 2)": (lambda u, i: u**2 - 4 + i * (u - 2), [2], 2),
    "u² + i·u + 2 (roots i and −2i)": (lambda u, i: u**2 + i * u + 2, [], 2),
    "(1 + i·i)·u − 1 (i² = −1, not a parameter)": (lambda u, i: (1 + i * i) * u - 1, [], 0),
}


@pytest.mark.parametrize("name", list(REAL_AND_IMAGINARY_PARTS))
def test_equations_holding_i_over_real_unknowns(pool, name):
    make, real_roots, complex_count = REAL_AND_IMAGINARY_PARTS[name]
    i = pool.imaginary_unit()
    r, z = pool.symbol("r", "real"), pool.symbol("z", "complex")
    got = q.solve([make(r, i)], [r])
    assert [str(d[r]) for d in got] == [str(v) for v in real_roots] and q.solve_side_conditions() == []
    got = q.solve([make(z, i)], [z])
    assert len(got) == complex_count
    for d in got:
        assert abs(to_mp(make(z, i), {"z": to_mp(d[z], {})})) < 1e-12
    # a parameter that may be complex keeps the equation whole
    a = pool.symbol("a", "complex")
    assert len(q.solve([(r - 1) * (r - a)], [r])) == 2
