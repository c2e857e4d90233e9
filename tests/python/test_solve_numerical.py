"""`solve_numerical`, `CertifiedSolution` and the homotopy routes of `solve`:
every certified box is checked to hold a true root (Newton in 200-bit mpmath),
and the number of real solutions is compared with a lex Gröbner basis from
SymPy on random dense systems and on katsura-3."""
import itertools
import math
import random
import re
import warnings
from fractions import Fraction

import mpmath
import numpy
import pytest
import sympy

import quorvane as q


def sympy_of(exprs):
    return [sympy.sympify(str(e).replace("^", "**")) for e in exprs]


def assert_true_root_in_box(equations, variables, solution):
    """Newton at 200 bits from the coordinates: it must converge to a root
    that lies in every coordinate's enclosure, as the coordinates do; the
    root is returned."""
    for c, ball in zip(solution.coordinates, solution.enclosures()):
        assert ball.lo <= c <= ball.hi
    fs = sympy_of(equations)
    gens = [sympy.Symbol(str(v)) for v in variables]
    jac = sympy.Matrix(fs).jacobian(gens)
    f_num = sympy.lambdify(gens, fs, "mpmath")
    j_num = sympy.lambdify(gens, jac, "mpmath")
    with mpmath.workprec(200):
        z = mpmath.matrix([mpmath.mpf(c) for c in solution.coordinates])
        for _ in range(60):
            step = mpmath.lu_solve(mpmath.matrix(j_num(*z)), mpmath.matrix(f_num(*z)))
            z -= step
            if mpmath.norm(step) < mpmath.mpf(2) ** -190:
                break
        assert mpmath.norm(mpmath.matrix(f_num(*z))) < mpmath.mpf(10) ** -50
        for zi, ball in zip(z, solution.enclosures()):
            assert ball.lo <= zi <= ball.hi
    return z


def real_count_by_groebner(equations, variables):
    """Distinct real solutions of a zero-dimensional system in shape position:
    the lex basis is x_i − p_i(x_n) for i < n and q(x_n), so every real root of
    q gives exactly one real solution."""
    gens = [sympy.Symbol(str(v)) for v in variables]
    basis = sympy.groebner(sympy_of(equations), *gens, order="lex")
    last = gens[-1]
    assert len(basis.exprs) == len(gens)
    for g, lead in zip(basis.exprs[:-1], gens[:-1]):
        assert sympy.Poly(g, *gens).degree(lead) == 1 and g.diff(lead).is_number
    univariate = sympy.Poly(basis.exprs[-1], last)
    return len(sympy.real_roots(univariate.sqf_part())), univariate.degree()


def check_solutions(equations, variables, **kw):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sols = q.solve_numerical(equations, variables, **kw)
    for s in sols:
        assert s.smale_certified, s
        assert_true_root_in_box(equations, variables, s)
    keys = [tuple(s.coordinates) for s in sols]
    assert keys == sorted(keys)
    return sols


def test_single_equations(x):
    sols = check_solutions([x**2 - 1], [x])
    assert [s.coordinates for s in sols] == [[-1.0], [1.0]]
    assert all(s.smale_alpha == 0.0 and s.max_residual == 0.0 for s in sols)
    assert repr(sols[0]) == "CertifiedSolution(residual=0.0, certified=true)"
    assert sols[0].to_dict() == {x: -1.0}
    assert q.solve_numerical([x**2 + 1], [x]) == []
    roots = check_solutions([x**3 - 3 * x + 1], [x])
    expected = sorted(2 * math.cos(2 * math.pi * k / 9) for k in (1, 5, 7))
    assert [s.coordinates[0] for s in roots] == pytest.approx(expected, abs=1e-12)


def test_linear_and_constant_equations(x, y):
    sols = check_solutions([x + y - 3, x - y - 1], [x, y])
    assert [s.coordinates for s in sols] == [pytest.approx([2.0, 1.0])]
    # A non-zero constant equation has no solution: its only path cannot end.
    with pytest.raises(q.HomotopyError) as e:
        q.solve_numerical([x + y, x * 0 + 1], [x, y])
    assert e.value.code == "E-HOMOTOPY-004"


def test_repr_formats(x):
    # x^2 - 2 polished in doubles leaves a tiny residual written in
    # scientific form without a plus sign or leading exponent zeros.
    sols = q.solve_numerical([x**2 - 2], [x])
    text = repr(sols[0])
    residual = text[len("CertifiedSolution(residual="):text.index(",")]
    assert float(residual) == sols[0].max_residual
    assert "+" not in residual and "e-0" not in residual


def test_refusals_come_before_work(pool, x, y):
    with pytest.raises(ValueError, match="requires at least one equation and one variable"):
        q.solve_numerical([], [x])
    with pytest.raises(ValueError):
        q.solve_numerical([x], [])
    with pytest.raises(TypeError, match="equations"):
        q.solve_numerical("x", [x])
    with pytest.raises(q.SolverError) as e:
        q.solve_numerical([x + y, x - y], [x, y, pool.symbol("z")])
    assert e.value.code == "E-SOLVE-003"
    with pytest.raises(q.SolverError) as e:
        q.solve_numerical([q.sin(x) if hasattr(q, "sin") else x ** pool.symbol("k")], [x])
    assert e.value.code == "E-SOLVE-001"
    # The precision is refused before the equation is even converted.
    for bits in (0, 1, 10**6):
        with pytest.raises(q.HomotopyError) as e:
            q.solve_numerical([x ** pool.symbol("k")], [x], certify_prec_bits=bits)
        assert e.value.code == "E-HOMOTOPY-005"
    with pytest.raises(OverflowError):
        q.solve_numerical([x**2 - 1], [x], certify_prec_bits=2**32)
    dense = [x**2 + x * y + y**2 - 3, x**2 - y**2 + x - 1]
    with pytest.raises(q.HomotopyError) as e:
        q.solve_numerical(dense, [x, y], max_bezout_paths=1)
    assert str(e.value).startswith("[E-HOMOTOPY-002] Bézout path budget 4 exceeds")
    with pytest.raises(q.HomotopyError, match=r"Bézout path budget 2 exceeds"):
        q.solve_numerical([x**2 - 1], [x], max_bezout_paths=0)
    with pytest.raises(q.HomotopyError) as e:
        q.solve_numerical([x**(2**20) - 1], [x])
    assert e.value.code == "E-HOMOTOPY-002"


def test_low_precision_certifies_less_but_never_wrongly(x, y):
    eqs = [x**2 + y**2 - 4, x * y - 1]
    full = check_solutions(eqs, [x, y])
    assert len(full) == 4
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        coarse = q.solve_numerical(eqs, [x, y], certify_prec_bits=8)
    # a point left unproven is named
    unproven = sum(not s.smale_certified for s in coarse)
    assert not unproven or f"{unproven} point(s) not proven" in str(record[0].message)
    # A proven point takes its coordinates from the centre refined past
    # doubles; an unproven one keeps its polish in doubles: they agree to
    # the last bits.
    assert [s.coordinates for s in coarse] == [pytest.approx(s.coordinates, rel=1e-15) for s in full]
    for s in coarse:
        if s.smale_certified:
            assert_true_root_in_box(eqs, [x, y], s)


def test_multiple_roots_are_approximated_and_reported(x, y):
    with pytest.warns(RuntimeWarning, match="2 ended near a multiple root"):
        sols = q.solve_numerical([(x - 1) ** 2], [x])
    assert len(sols) == 1 and not sols[0].smale_certified
    assert sols[0].coordinates[0] == pytest.approx(1.0, abs=1e-5)
    with pytest.warns(RuntimeWarning, match="multiple root"):
        sols = q.solve_numerical([(x - 1) ** 3 * (x + 2)], [x])
    assert [s.smale_certified for s in sols] == [True, False]
    assert sols[0].coordinates == [-2.0]


def product(factors):
    result = factors[0]
    for f in factors[1:]:
        result = result * f
    return result


# Univariate equations whose real roots are all simple, given as the exact
# rational roots. Each sets a trap: paths that meet their root only within
# 1e-8 of t = 1 (products of many linear factors), roots closer than the
# merge distance, roots far smaller or larger than 1.
SIMPLE_ROOTS = {
    "8 linear factors": [sympy.Integer(k) for k in range(1, 9)],
    "12 linear factors": [sympy.Integer(k) for k in range(1, 13)],
    "roots 1e-7 apart": [sympy.Integer(1), 1 + sympy.Rational(1, 10**7)],
    # Doubles cannot tell these pairs apart: paths merged them into one double root
    "roots 1e-7 apart at 5": [sympy.Integer(5), 5 + sympy.Rational(1, 10**7)],
    "roots 1e-7 apart at 50": [sympy.Integer(50), 50 + sympy.Rational(1, 10**7)],
    "roots 1e-7 apart at 100": [sympy.Integer(100), 100 + sympy.Rational(1, 10**7)],
    "roots 1e-6 apart at 1000": [sympy.Integer(1000), 1000 + sympy.Rational(1, 10**6)],
    "roots 1e-12 apart at 3": [sympy.Integer(3), 3 + sympy.Rational(1, 10**12)],
    "roots of size 1e-8": [sympy.Rational(k, 10**8) for k in (-3, 1, 2)],
    "roots of size 1e6": [sympy.Integer(k * 10**6) for k in (-3, 1, 2)],
}


@pytest.mark.parametrize("name", list(SIMPLE_ROOTS))
def test_every_simple_root_is_found_and_proven(pool, x, name):
    roots = SIMPLE_ROOTS[name]
    eq = product([x - pool.integer(int(r.p)) / int(r.q) for r in roots])
    sols = check_solutions([eq], [x])  # no warning, every point proven
    assert [s.coordinates[0] for s in sols] == pytest.approx([float(r) for r in sorted(roots)], rel=1e-12)
    # numpy.roots on the same coefficients finds as many real roots
    coeffs = [float(c) for c in sympy.Poly(sympy.prod([sympy.Symbol("x") - r for r in roots])).all_coeffs()]
    assert sum(abs(r.imag) < 1e-6 * max(1, abs(r)) for r in numpy.roots(coeffs)) == len(sols)


# Systems with simple roots closer than doubles tell apart where they lie:
# their paths ended near the pair and either one became an unproven
# "multiple root" or both settled on the same root and the other was lost.
# Newton with exact coefficients in 128-bit balls, deflated by the roots
# already proven, separates them.
CLOSE_ROOT_SYSTEMS = {
    "a line through the pair": (lambda p, x, y: [(x - 5) * (x - 5 - p.integer(1) / 10**7), y - x],
                                [[5.0, 5.0], [5.0000001, 5.0000001]]),
    "a parabola through the pair": (lambda p, x, y: [(x - 5) * (x - 5 - p.integer(1) / 10**7), y**2 - x - 4],
                                    [[5.0, -3.0], [5.0, 3.0], [5.0000001, -3.0000000166666667],
                                     [5.0000001, 3.0000000166666667]]),
    "a line through the pair at 50": (lambda p, x, y: [(x - 50) * (x - 50 - p.integer(1) / 10**7), y - x],
                                      [[50.0, 50.0], [50.0000001, 50.0000001]]),
    "two close pairs on a circle": (lambda p, x, y: [x**2 + y**2 - 2, (x - y) * (x - y - p.integer(1) / 10**8)],
                                    [[-1.0, -1.0], [-0.999999995, -1.000000005], [1.0, 1.0],
                                     [1.000000005, 0.999999995]]),
    "a line nearly tangent to a parabola": (lambda p, x, y: [y - x**2, y - 2 * x + 1 - p.integer(1) / 10**12],
                                            [[0.999999, 0.999998000001], [1.000001, 1.000002000001]]),
    # Doubles saw each close pair as a complex one, and the roots went
    # missing without a warning.
    "two close pairs on a wide circle": (lambda p, x, y: [x**2 + y**2 - 2 * 10**6, (x - y) * (x - y - p.integer(1) / 10**6)],
                                         [[-1000.0, -1000.0], [-999.9999995, -1000.0000005], [1000.0, 1000.0],
                                          [1000.0000005, 999.9999995]]),
    "two closer pairs on the unit circle": (lambda p, x, y: [x**2 + y**2 - 2, (x - y) * (x - y - p.integer(1) / 10**9)],
                                            [[-1.0, -1.0], [-0.9999999995, -1.0000000005], [1.0, 1.0],
                                             [1.0000000005, 0.9999999995]]),
}


@pytest.mark.parametrize("name", list(CLOSE_ROOT_SYSTEMS))
def test_close_simple_roots_of_a_system_are_each_proven(pool, x, y, name):
    system, expected = CLOSE_ROOT_SYSTEMS[name]
    sols = check_solutions(system(pool, x, y), [x, y])  # no warning, every point proven
    assert [s.coordinates for s in sols] == [pytest.approx(p, rel=1e-15) for p in expected]


@pytest.mark.parametrize("seed", range(4))
def test_close_root_pairs_against_their_exact_roots(pool, x, y, seed):
    """Pairs 10^-k apart at random centres of both signs, on a line of random
    slope and on a circle through the centre's diagonal point: every root
    found, each in its own proven box, no warning."""
    rng = random.Random(seed)
    for _ in range(3):
        c = rng.choice([-1, 1]) * rng.randint(1, 2000)
        k = rng.randint(6, 9)
        g = pool.integer(1) / 10**k
        with mpmath.workprec(200):
            gap = mpmath.mpf(10) ** -k
            if rng.random() < 0.5:
                a, b = rng.choice([-3, -2, -1, 1, 2, 3]), rng.randint(-5, 5)
                eqs = [(x - c) * (x - c - g), y - a * x - b]
                exact = [(c, a * c + b), (c + gap, a * (c + gap) + b)]
            else:
                eqs = [x**2 + y**2 - 2 * c * c, (x - y) * (x - y - g)]
                half = mpmath.sqrt(4 * c * c - gap**2) / 2
                exact = [(c, c), (-c, -c), (gap / 2 + half, half - gap / 2), (gap / 2 - half, -half - gap / 2)]
            want = sorted([float(u), float(v)] for u, v in exact)
        sols = check_solutions(eqs, [x, y])
        assert [s.coordinates for s in sols] == [pytest.approx(w, rel=1e-14) for w in want], (eqs, want)


def test_complex_roots_just_off_a_real_root_are_not_taken_for_it(pool, x, y):
    # 1 ± 3.2e-4·i end a little off the real line; their real parts lead to
    # the real root 1, which hides no second one.
    sols = check_solutions([(x - 1) * ((x - 1) ** 2 + pool.integer(1) / 10**7), y - x], [x, y])
    assert [s.coordinates for s in sols] == [[1.0, 1.0]]


def test_three_roots_closer_than_doubles_are_each_proven_with_more_bits(pool, x, y):
    # The Jacobian at each root is about 1e-20: taken for singular, no Newton
    # step past doubles was made and the three stayed one unproven cluster.
    g = pool.integer(1) / 10**8
    sols = check_solutions([(x - 169) * (x - 169 - g) * (x - 169 + g), y - 2 * x + 4], [x, y], certify_prec_bits=256)
    expected = [[168.99999999, 333.99999998], [169.0, 334.0], [169.00000001, 334.00000002]]
    assert [s.coordinates for s in sols] == [pytest.approx(p, rel=1e-15) for p in expected]


def test_two_tiny_roots_are_two_proven_roots(pool, x):
    # x² − 10⁻²⁰: ±1e-10, each in its own box; x² + 10⁻²⁰ has none.
    sols = check_solutions([x**2 - pool.integer(1) / 10**20], [x])
    assert [s.coordinates[0] for s in sols] == pytest.approx([-1e-10, 1e-10], rel=1e-14)
    assert check_solutions([x**2 + pool.integer(1) / 10**20], [x]) == []


# A multiple root is one unproven solution, reported as a cluster whose
# paths count its multiplicity; it is never missing nor proven. Its
# multiplicity is proven exactly for one equation in one variable and for a
# system whose real solutions an exact reduction gives (the last column);
# otherwise the paths might as well have ended at nearby roots, and the
# warning says so.
MULTIPLE_ROOTS = {
    "x^3": (lambda x, y: [x**3], [0.0], 3, 1e-12, True),
    "x^5": (lambda x, y: [x**5], [0.0], 5, 1e-12, True),
    "(x - 1)^2": (lambda x, y: [(x - 1) ** 2], [1.0], 2, 1e-6, True),
    # F rounds to exactly 0 near -1/2: both paths look settled there, and
    # neither jumped
    "4x^2 + 4x + 1": (lambda x, y: [4 * x**2 + 4 * x + 1], [-0.5], 2, 1e-6, True),
    "parabola touching a circle": (lambda x, y: [x**2 + y**2 - 1, y - x**2 + 1], [0.0, -1.0], 2, 1e-6, True),
    # no coordinate separates the four-fold point's local structure: no exact reduction
    "x^2 = y^2 = 0": (lambda x, y: [x**2, y**2], [0.0, 0.0], 4, 1e-12, False),
    # The paths to 3 merged into the proven root 3.01 nearby, and the double root went missing
    "double root 0.01 from a simple one": (lambda x, y: [(x - 3) ** 2 * (100 * x - 301), y - x], [3.0, 3.0], 2, 1e-5,
                                           True),
}


@pytest.mark.parametrize("name", list(MULTIPLE_ROOTS))
def test_multiple_root_is_one_unproven_cluster(x, y, name):
    system, root, multiplicity, tol, proven = MULTIPLE_ROOTS[name]
    eqs = system(x, y)
    variables = [x, y][: len(eqs)]
    with pytest.warns(RuntimeWarning) as record:
        sols = q.solve_numerical(eqs, variables)
    text = str(record[0].message)
    if proven:
        assert f"a root of multiplicity {multiplicity}" in text
    else:
        assert f"roots of total multiplicity {multiplicity} not told apart" in text
        assert "a root of multiplicity" not in text
    assert "every path is accounted for" in text
    near = [s for s in sols if max(abs(c - r) for c, r in zip(s.coordinates, root)) < tol]
    assert len(near) == 1 and not near[0].smale_certified
    if name == "double root 0.01 from a simple one":
        assert [s.coordinates for s in sols][1:] == [[3.01, 3.01]]
    for s in sols:
        if s.smale_certified:
            assert_true_root_in_box(eqs, variables, s)


@pytest.mark.parametrize("power", [3, 5])
def test_solve_numeric_gives_the_multiple_root(x, power):
    with pytest.warns(RuntimeWarning, match=f"multiplicity {power}"):
        r = q.solve([x**power], [x], numeric=True)
    assert r == [{x: pytest.approx(0.0, abs=1e-12)}]


# Multiple roots near other roots, exact rationals with their multiplicities.
# Paths in doubles merged the first pair into one root "of multiplicity 4"
# and swallowed the double root 3 into the simple root 3.01.
NEAR_MULTIPLE_ROOTS = {
    "two double roots 0.01 apart": {sympy.Integer(1): 2, sympy.Rational(101, 100): 2},
    "double root 0.01 from a simple one": {sympy.Integer(3): 2, sympy.Rational(301, 100): 1},
    "triple root 1e-7 from a simple one": {sympy.Integer(2): 3, 2 + sympy.Rational(1, 10**7): 1},
    "double roots 1e-9 apart": {sympy.Integer(7): 2, 7 + sympy.Rational(1, 10**9): 2},
}


def assert_roots_with_multiplicities(pool, x, eq, roots):
    """`roots`: the exact real roots of eq with their multiplicities."""
    with pytest.warns(RuntimeWarning) as record:
        sols = q.solve_numerical([eq], [x])
    text = str(record[0].message)
    expected = sorted(roots)
    assert [s.coordinates[0] for s in sols] == pytest.approx([float(r) for r in expected], rel=1e-15)
    for s, r in zip(sols, expected):
        assert s.smale_certified == (roots[r] == 1)
        if roots[r] == 1:  # the proven ball holds the exact root
            [ball] = s.enclosures()
            with mpmath.workprec(400):
                assert ball.lo <= mpmath.mpf(int(r.p)) / int(r.q) <= ball.hi
        else:
            assert f"{roots[r]} paths at ({float(r):.6g}): a root of multiplicity {roots[r]}" in text
    assert text.count("a root of multiplicity") == sum(m > 1 for m in roots.values())
    assert "every path is accounted for" in text


@pytest.mark.parametrize("name", list(NEAR_MULTIPLE_ROOTS))
def test_multiple_roots_near_other_roots_keep_their_multiplicities(pool, x, name):
    roots = NEAR_MULTIPLE_ROOTS[name]
    eq = product([(x - pool.integer(int(r.p)) / int(r.q)) ** m for r, m in roots.items()])
    assert_roots_with_multiplicities(pool, x, eq, roots)


@pytest.mark.parametrize("seed", range(6))
def test_clustered_roots_against_sympy(pool, x, seed):
    # Dense coefficients of a product of clustered rational roots, one of them
    # repeated, and an irreducible quadratic: SymPy's roots of the same
    # polynomial are the reference.
    rng = random.Random(seed)
    base = rng.randint(-40, 40)
    t = sympy.Symbol("x")
    factors = [(t - base - sympy.Rational(rng.randint(-9, 9), 10 ** rng.randint(2, 8))) ** rng.randint(1, 3)
               for _ in range(3)]
    factors.append((t - base) ** 2)
    factors.append(t**2 + rng.randint(1, 9))
    poly = sympy.Poly(sympy.prod(factors), t)
    eq = sum((pool.integer(int(c.p)) / int(c.q)) * x**k for (k,), c in poly.terms())
    roots = {r: m for r, m in sympy.roots(poly).items() if r.is_real}
    assert_roots_with_multiplicities(pool, x, eq, roots)


# Solution sets with a curve or a plane besides their points: paths to it end
# near singular points, and what they find must not read as the whole answer.
NOT_FINITE = {
    "line x = 0 and the point (1, 0)": lambda x, y, z: ([x * y, x * (x - 1)], [x, y]),
    "line x = 0 and the point (1, 2)": lambda x, y, z: ([x * (x - 1), x * (y - 2)], [x, y]),
    "line x = 0 and two points": lambda x, y, z: ([x**3 - x * y**2, x * y - x], [x, y]),
    "plane x = 0 and the point (1, 0, 0)": lambda x, y, z: ([x * y, x * z, x * (x - 1)], [x, y, z]),
    "0 = 0": lambda x, y, z: ([x - x], [x]),
}


@pytest.mark.parametrize("name", list(NOT_FINITE))
def test_a_solution_set_that_is_not_finite_is_refused(pool, x, y, name):
    eqs, variables = NOT_FINITE[name](x, y, pool.symbol("z"))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(q.HomotopyError) as e:
            q.solve_numerical(eqs, variables)
        assert e.value.code == "E-HOMOTOPY-006"
        with pytest.raises(q.HomotopyError, match="E-HOMOTOPY-006"):
            q.solve(eqs, variables, method="homotopy")
    if name.startswith("line x = 0 and the point"):  # the exact route gives the basis
        assert isinstance(q.solve(eqs, variables), q.GroebnerBasis)


def test_failed_paths_are_reported(pool, x, y):
    # Three variables take the total-degree start: Bézout number 8, a
    # fourfold point that no coordinate separates (so no exact reduction),
    # and four paths that run off to infinity.
    z = pool.symbol("z")
    eqs = [x**2, y**2, (x + 1) * z - 1]
    with pytest.warns(RuntimeWarning, match=r"of 8 paths failed") as record:
        sols = q.solve_numerical(eqs, [x, y, z])
    text = str(record[0].message)
    failed = int(re.search(r"(\d+) of 8 paths failed", text).group(1))
    diverged = re.search(r"(\d+) diverged", text)
    assert failed + (int(diverged.group(1)) if diverged else 0) == 4
    assert "real solutions may be missing" in text
    assert [s.coordinates for s in sols] == [pytest.approx([0.0, 0.0, 1.0], abs=1e-12)]
    with pytest.warns(RuntimeWarning, match=r"of 8 paths failed"):
        r = q.solve(eqs, [x, y, z], method="homotopy")
    assert r == [{x: pytest.approx(0.0, abs=1e-12), y: pytest.approx(0.0, abs=1e-12), z: pytest.approx(1.0)}]


def test_failed_paths_cannot_hide_roots_the_exact_reduction_settles(pool, x, y):
    # Bézout number 4, one finite solution: three paths run off to infinity,
    # and the exact reduction proves that (1, 1, 1) is the only real solution.
    z = pool.symbol("z")
    eqs = [x * y - 1, x * y + x - 2, z - 1]
    sols = check_solutions(eqs, [x, y, z])
    assert [s.coordinates for s in sols] == [[1.0, 1.0, 1.0]]


def test_polyhedral_start_keeps_roots_on_the_axes(x, y):
    # Mixed volume 2 (supports taken with the origin) against Bézout number 4:
    # two paths, and the root (0, -2) on the axis is among the ends.
    eqs = [x * y + x, x * y + y + 2]
    sols = check_solutions(eqs, [x, y])
    assert [s.coordinates for s in sols] == [pytest.approx([0.0, -2.0], abs=1e-15), pytest.approx([1.0, -1.0])]
    with pytest.raises(q.HomotopyError, match=r"Bézout path budget 2 exceeds"):
        q.solve_numerical(eqs, [x, y], max_bezout_paths=1)
    # Tiny coefficients are kept as they are, on both routes.
    for eqs in ([(x * y + x) / 10**15, x * y + y + 2], [x * y / 10**6 + x, x * y + y * 10**6 + 2 * 10**6]):
        assert len(check_solutions(eqs, [x, y])) == 2
    assert check_solutions([(x**2 - 1) / 10**30], [x])[1].coordinates == [1.0]


def test_sparse_systems_against_groebner(x, y):
    rng = random.Random(7)
    checked = 0
    while checked < 8:
        eqs = []
        for _ in range(2):
            e = rng.randint(1, 5) + x * 0
            for _ in range(rng.randint(2, 3)):
                e = e + rng.choice([-3, -2, -1, 1, 2, 3]) * x ** rng.randint(0, 4) * y ** rng.randint(0, 4)
            eqs.append(e)
        gens = sympy.symbols("x y")
        if not sympy.groebner(sympy_of(eqs), *gens, order="lex").is_zero_dimensional:
            continue
        try:
            real, _ = real_count_by_groebner(eqs, [x, y])
        except AssertionError:
            continue  # not in shape position
        assert len(check_solutions(eqs, [x, y])) == real
        checked += 1


# A complex pair 1e-3 to 1e-15 off the real line looks real to paths in
# doubles (and two real roots as close look like one double root): a point
# is returned only proven real, and a pair only proven complex is dropped,
# without a warning, as for one equation in one variable. The second
# equation y² = 1 puts two solutions on each value of y, so only a
# separating combination of the variables reduces the system exactly.
NEAR_REAL_LINE = [(k, sign, second) for k in (6, 10, 13, 16, 20, 30) for sign in (1, -1)
                  for second in ("y = x", "y² = 1")]


@pytest.mark.parametrize("k,sign,second", NEAR_REAL_LINE)
def test_points_near_the_real_line_are_proven_real_or_dropped(pool, x, y, k, sign, second):
    eqs = [(x - 1) ** 2 + sign * pool.integer(1) / 10**k, y - x if second == "y = x" else y**2 - 1]
    sols = check_solutions(eqs, [x, y])
    if sign > 0:
        assert sols == []
        return
    xs = (1 - 10.0 ** (-k / 2), 1 + 10.0 ** (-k / 2))
    expected = [[v, v] for v in xs] if second == "y = x" else [[v, w] for v in xs for w in (-1.0, 1.0)]
    assert [s.coordinates for s in sols] == [pytest.approx(p, rel=1e-15) for p in expected]


def test_near_real_pairs_against_groebner(pool, x, y):
    # Random lines u = x + a·y with (u − c)² = ±10^-k on them and a second
    # equation, against the real solutions SymPy counts exactly; every point
    # returned is proven (check_solutions) and no warning is given.
    rng = random.Random(78)
    checked = real_seen = 0
    for _ in range(24):
        a, c, k = rng.randint(-3, 3), rng.randint(-4, 4), rng.randint(5, 28)
        u = x + a * y - c
        second = rng.choice([y - rng.randint(-3, 3) * x - rng.randint(-3, 3), y**2 - rng.randint(1, 5) * x - 1])
        eqs = [u**2 + rng.choice([1, -1]) * pool.integer(1) / 10**k, second]
        try:
            real, _ = real_count_by_groebner(eqs, [x, y])
        except AssertionError:
            continue  # not in shape position for the reference
        try:
            sols = check_solutions(eqs, [x, y])
        except q.HomotopyError as e:  # four roots within 1e-4 of one point: no path reaches t = 1
            assert e.code == "E-HOMOTOPY-004"
            continue
        assert len(sols) == real, (str(eqs[0]), str(eqs[1]))
        checked += 1
        real_seen += real > 0
    assert checked >= 20 and real_seen >= 8, (checked, real_seen)


def near_singular_family(pool, x, y, z, rng):
    """x^a·y = 1 and (x − c)²(y − 1) = ±10^-k, a near-triple root at c = 1
    and a near-double one (or a complex pair) at c = 2, with or without a
    third unknown z = x + y. Its real roots, counted by SymPy, are the roots
    of the lex basis' eliminant in y, which is in shape position."""
    a, c, k = rng.choice([2, 3]), rng.choice([1, 2]), rng.randint(10, 40)
    eqs = [x**a * y - 1, (x - c) ** 2 * (y - 1) - rng.choice([1, -1]) * pool.rational(1, 10**k)]
    unknowns = [x, y]
    if rng.random() < 0.5:
        eqs.append(z - x - y)
        unknowns = [x, z, y]
    return eqs, unknowns


def test_near_singular_families_in_every_order(pool, x, y, z):
    """The shape form's coordinates were read off balls 10^10 wide and
    returned certified (x = 4294967296 for 0.99999999306…) when y came last:
    every certified point must lie in its enclosure together with the root
    that Newton at 200 bits finds from it, agree with that root to the last
    bits against the point's size, and, without a warning, the certified points are as many as the
    real roots."""
    rng = random.Random(83)
    checked = certified = 0
    for _ in range(12):
        eqs, unknowns = near_singular_family(pool, x, y, z, rng)
        real, _ = real_count_by_groebner(eqs, unknowns)
        for order in itertools.permutations(unknowns):
            with warnings.catch_warnings(record=True) as record:
                warnings.simplefilter("always")
                sols = q.solve_numerical(eqs, list(order))
            proven = [s for s in sols if s.smale_certified]
            roots = [assert_true_root_in_box(eqs, list(order), s) for s in proven]
            for s, root in zip(proven, roots):
                size = max(1.0, *map(abs, s.coordinates))
                assert s.coordinates == [pytest.approx(float(r), rel=1e-14, abs=1e-15 * size) for r in root]
            assert len(proven) <= real and (record or len(proven) == real), (eqs, order)
            checked += 1
            certified += len(proven)
    assert checked == 56 and certified >= 90, (checked, certified)


def test_deterministic(x, y):
    eqs = [x**3 - 2 * x * y + 1, y**2 + x - 3]
    first = [s.coordinates for s in q.solve_numerical(eqs, [x, y])]
    assert first == [s.coordinates for s in q.solve_numerical(eqs, [x, y])]


def test_budget_stop_is_the_budget_error(x, y):
    eqs = [x**3 - 2 * x * y + 1, y**3 + x - 3]
    assert len(q.solve_numerical(eqs, [x, y])) > 0
    q.push_budget(max_steps=1)
    try:
        with pytest.raises(q.BudgetExceededError):
            q.solve_numerical(eqs, [x, y])
    finally:
        q.pop_budget()


def test_katsura3(pool):
    u = [pool.symbol(f"u{i}") for i in range(4)]
    eqs = [
        u[0] + 2 * u[1] + 2 * u[2] + 2 * u[3] - 1,
        u[0] ** 2 + 2 * u[1] ** 2 + 2 * u[2] ** 2 + 2 * u[3] ** 2 - u[0],
        2 * u[0] * u[1] + 2 * u[1] * u[2] + 2 * u[2] * u[3] - u[1],
        u[1] ** 2 + 2 * u[0] * u[2] + 2 * u[1] * u[3] - u[2],
    ]
    sols = check_solutions(eqs, u)
    assert len(sols) == real_count_by_groebner(eqs, u)[0]


def random_dense(variables, degree, rng):
    """Every monomial of total degree ≤ `degree`, small random integer
    coefficients (the constant term non-zero, so the result is an Expr)."""
    total = rng.choice([-1, 1]) * rng.randint(1, 9) + variables[0] * 0
    for exps in itertools.product(range(degree + 1), repeat=len(variables)):
        if 0 < sum(exps) <= degree:
            term = rng.randint(-9, 9)
            for v, e in zip(variables, exps):
                term = term * v**e
            total = total + term
    return total


@pytest.mark.parametrize("seed,n,degrees", [(1, 2, (2, 3)), (2, 2, (3, 3)), (3, 2, (2, 4)), (4, 3, (2, 2, 2)),
                                            (5, 2, (3, 2)), (6, 3, (2, 2, 3))])
def test_random_dense_against_groebner(pool, seed, n, degrees):
    rng = random.Random(seed)
    variables = [pool.symbol(f"v{i}") for i in range(n)]
    eqs = [random_dense(variables, d, rng) for d in degrees]
    real, total = real_count_by_groebner(eqs, variables)
    assert total == math.prod(degrees)  # generic: every path ends at a finite root
    sols = check_solutions(eqs, variables)
    assert len(sols) == real


def test_solve_routes(x, y):
    with pytest.raises(q.SolverError) as e:
        q.solve([x**3 - 2], [x])
    assert e.value.code == "E-SOLVE-002"
    assert q.solve([x**3 - 2], [x], numeric=True) == [{x: pytest.approx(2 ** (1 / 3), abs=1e-14)}]
    assert q.solve_side_conditions() == []
    # A system whose lex basis needs a cubic: exact refusal, numeric answer.
    system = [x**3 - 3 * x + 1, y - x**2]
    with pytest.raises(q.SolverError, match="E-SOLVE-002"):
        q.solve(system, [x, y])
    r = q.solve(system, [x, y], numeric=True)
    assert len(r) == 3
    for point in r:
        assert abs(point[x] ** 3 - 3 * point[x] + 1) < 1e-12 and point[y] == pytest.approx(point[x] ** 2)
    r = q.solve([x + y, x - y], [x, y], method="homotopy")
    assert len(r) == 1 and set(r[0]) == {x, y} and all(isinstance(v, float) for v in r[0].values())
    with pytest.raises(q.SolverError) as e:
        q.solve([x + y], [x, y], method="homotopy")
    assert e.value.code == "E-SOLVE-003"
    assert q.solve([x**2 + 1], [x], method="homotopy") == []


# A complex pair 1 ± ε·i, or two real roots 1 ± ε, nearer the real line than
# doubles resolve: a point comes back as a real root only when its box proves
# it, and every other point is named in the warning. The pair of (x − 1)² + ε²
# was returned as two real points, unproven and unnamed; of the real roots of
# (x − 1)² − ε², one was proven and the other called a multiple root.
NEAR_REAL_LINE = [(sign, k) for sign in (1, -1) for k in (6, 8, 10, 12, 13, 14, 16, 20, 30)]


@pytest.mark.parametrize("sign, k", NEAR_REAL_LINE, ids=[f"{'+' if s > 0 else '-'}1e-{k}" for s, k in NEAR_REAL_LINE])
def test_points_near_the_real_line_are_proven_or_named(pool, x, y, sign, k):
    eqs = [(x - 1) ** 2 + sign * pool.rational(1, 10**k), y - x]
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        sols = q.solve_numerical(eqs, [x, y])
    text = " ".join(str(w.message) for w in record)
    unproven = [s for s in sols if not s.smale_certified]
    for s in sols:
        if s.smale_certified:
            assert sign < 0  # a proven box holds a true real root: there is none for + ε
            assert_true_root_in_box(eqs, [x, y], s)
    if unproven:
        assert "not proven to be real roots" in text or "multiple root" in text, text
    if sign < 0:  # two simple real roots 1 ± 10^(−k/2), each proven in its own box
        assert len(sols) == 2 and not unproven and sols[0].coordinates[0] < 1 < sols[1].coordinates[0]
    # one unknown: exact isolation, no real root for + ε, two proven for − ε
    single = q.solve_numerical([(x - 1) ** 2 + sign * pool.rational(1, 10**k)], [x])
    assert len(single) == (0 if sign > 0 else 2) and all(s.smale_certified for s in single)


# ---------------------------------------------------------------------------
# Solutions in their unknowns' declared domains: solve(numeric=True) with
# multiple roots in several equations, where the paths alone give points with
# no enclosure to screen.

def _domain_systems(pool):
    u, v = pool.symbol("u", "positive"), pool.symbol("v", "positive")
    w = pool.symbol("w", "nonnegative")
    n, m = pool.symbol("n", "integer"), pool.symbol("m", "integer")
    half, third = pool.rational(1, 2), pool.rational(1, 3)
    return {
        "positive u, v": ([(u + 1) ** 2 * (u - 2), (v + 2) ** 2 * (v - 5)], [u, v], [(2, 5)]),
        "and a non-negative w": ([(u + 1) ** 2 * (u - 2), (v + 2) ** 2 * (v - 5), w**2 * (w + 3)], [u, v, w],
                                 [(2, 5, 0)]),
        "integer n, m": ([(n - half) ** 2 * (n - 2), (m - third) ** 2 * (m + 1)], [n, m], [(2, -1)]),
        "coupled, positive u, v": ([(u - v) ** 2 * (u + v - 3), (u + v + 1) ** 2 * (u - 1)], [u, v], [(1, 1), (1, 2)]),
    }


@pytest.mark.parametrize("name", list(_domain_systems(q.ExprPool())))
def test_numeric_solutions_lie_in_their_domains(pool, name):
    equations, variables, want = _domain_systems(pool)[name]
    # the multiple roots are placed exactly, not certified: the warning says so
    with pytest.warns(RuntimeWarning, match="of higher multiplicity, each enclosed exactly through the radical"):
        got = q.solve(equations, variables, numeric=True)
    points = sorted(tuple(d[v] for v in variables) for d in got)
    assert len(points) == len(want)
    for p, w in zip(points, want):
        assert p == pytest.approx(w, abs=1e-12), (points, want)


def test_a_point_no_enclosure_places_is_refused_for_a_narrow_domain(pool):
    # Double roots at (0, 0), (1, 0), (1, −2), (1, −5): v takes three values
    # at u = 1 (no shape form), and v + 2u, v + 5u take 0 twice (the
    # radical's separating forms fail too), so no point has an enclosure.
    u = pool.symbol("u")
    for domain, want in (("real", 4), ("positive", None)):
        v = pool.symbol("v_" + domain, domain)
        eqs = [u**2 * (u - 1) ** 2, (1 - u) * v + u * v * (v + 2) * (v + 5)]
        with pytest.warns(RuntimeWarning, match="not told apart"):
            if want is not None:
                assert len(q.solve(eqs, [u, v], numeric=True)) == want
                continue
            with pytest.raises(q.SolverError) as err:
                q.solve(eqs, [u, v], numeric=True)
        assert err.value.code == "E-SOLVE-007", err.value


# A proven box that does not settle its coordinate's domain: it straddles 0 for a signed unknown, or holds an
# integer its coordinate may miss by 10^-30. Each point is settled exactly (a coordinate read from an equation in
# its unknown alone, the integer the box holds put in) or refused; the points at 0, at 2 + 10^-30 and at
# ±√(4 + 10^-30) were kept.
# Rows: domain of the first unknown, second factor of the equation in y, the points wanted (None: refused).
def _tiny(pool):
    return pool.rational(1, 10**30)


UNSETTLED_BOXES = [
    ("positive", lambda y, p: y * (y - 5), [(5, 5)]),
    ("nonzero", lambda y, p: y * (y - 5), [(5, 5)]),
    ("nonnegative", lambda y, p: y * (y - 5), [(0, 0), (5, 5)]),
    ("positive", lambda y, p: y**2 * (y - 5), [(5, 5)]),
    ("integer", lambda y, p: (y - 2) * (y - 5), [(2, 2), (5, 5)]),
    ("integer", lambda y, p: (y - 2 - _tiny(p)) * (y - 5), [(5, 5)]),
    # ±√(4 + 10^-30): irrational, read from no equation exactly, and no integer put in shows it: refused.
    ("integer", lambda y, p: (y**2 - 4 - _tiny(p)) * (y - 5), None),
]


@pytest.mark.parametrize("domain, poly, want", UNSETTLED_BOXES)
def test_a_proven_box_keeps_its_point_only_where_the_domain_is_settled(pool, domain, poly, want):
    y = pool.symbol("y")
    t = pool.symbol("t_" + domain, domain)
    eqs = [t - y, poly(y, pool)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        if want is None:
            with pytest.raises(q.SolverError) as err:
                q.solve(eqs, [t, y], numeric=True, method="homotopy")
            assert err.value.code == "E-SOLVE-007", err.value
            return
        got = q.solve(eqs, [t, y], numeric=True, method="homotopy")
    assert sorted((d[t], d[y]) for d in got) == [pytest.approx(w, abs=1e-12) for w in want]


def test_an_integer_coordinate_is_settled_through_the_exact_other_coordinates(pool):
    """n = 2y with y = 1/2 read exactly from its own equation: n is 1, kept; a coordinate 10^-30 off the integer
    its box holds is dropped when the equation in it alone shows it."""
    n, y = pool.symbol("n", "integer"), pool.symbol("y")
    got = q.solve([n - 2 * y, (2 * y - 1) * (y - 5)], [n, y], numeric=True, method="homotopy")
    assert sorted((d[n], d[y]) for d in got) == [(1.0, 0.5), (10.0, 5.0)]
    m = pool.symbol("m", "integer")
    got = q.solve([(n - 2 - _tiny(pool)) * (n - 5), m - n], [n, m], numeric=True, method="homotopy")
    assert [(d[n], d[m]) for d in got] == [(5.0, 5.0)]


RANDOM_DOMAINS = ["positive", "nonnegative", "nonzero", "integer", "real", "complex"]


def _in_domain(value, domain):
    """Exactly, for a real algebraic sympy number."""
    return {"positive": value > 0, "nonnegative": value >= 0, "nonzero": value != 0,
            "integer": bool(value.is_integer), "real": True, "complex": True}[domain]


def _random_factor(rng, k, n):
    """A factor in unknown k, as a function of the unknowns and of a maker of
    rationals: a line through a rational, a line coupling two unknowns, or
    x² − c with irrational roots."""
    kind = rng.choice(["point", "point", "coupled", "square"])
    r = Fraction(rng.choice([-2, -1, 0, 1, 2, 3, 5]), rng.choice([1, 1, 2, 3]))
    if kind == "point":
        return lambda s, num: s[k] - num(r)
    if kind == "square":
        c = rng.choice([2, 3, 5])
        return lambda s, num: s[k] ** 2 - num(Fraction(c))
    j = rng.choice([i for i in range(n) if i != k])
    sign = rng.choice([1, -1])
    return lambda s, num: s[k] + sign * s[j] - num(r)


def _random_domain_system(rng, pool, draw):
    """(equations, unknowns, the points in their domains as sympy tuples), or
    None when some choice of factors leaves a curve of solutions."""
    n = rng.choice([2, 2, 3])
    domains = [rng.choice(RANDOM_DOMAINS) for _ in range(n)]
    names = [f"z{draw}_{k}" for k in range(n)]
    ours = [pool.symbol(name, d) for name, d in zip(names, domains)]
    theirs = [sympy.Symbol(name) for name in names]
    factors = [[(_random_factor(rng, k, n), rng.choice([1, 2, 2, 3])) for _ in range(2)] for k in range(n)]
    exact = lambda f: sympy.Rational(f.numerator, f.denominator)  # noqa: E731
    points = set()
    for choice in itertools.product(*[[f for f, _ in fs] for fs in factors]):
        sols = sympy.solve([f(theirs, exact) for f in choice], theirs, dict=True)
        if any(len(s) < n for s in sols):
            return None
        points |= {tuple(s[t] for t in theirs) for s in sols}
    inside = sorted((p for p in points if all(_in_domain(c, d) for c, d in zip(p, domains))),
                    key=lambda p: [float(c) for c in p])
    ours_num = lambda f: pool.rational(f.numerator, f.denominator)  # noqa: E731
    equations = []
    for fs in factors:
        e = pool.integer(1)
        for f, mult in fs:
            e = e * f(ours, ours_num) ** mult
        equations.append(e)
    return equations, ours, inside


def test_randomized_multiple_roots_in_every_domain(pool):
    rng = random.Random(8806)
    drawn = answered = compared = 0
    while drawn < 40:
        system = _random_domain_system(rng, pool, drawn)
        if system is None:
            continue
        drawn += 1
        equations, unknowns, want = system
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", RuntimeWarning)
                got = q.solve(equations, unknowns, numeric=True)
        except q.QuorvaneError as e:
            assert e.code.startswith("E-"), e
            continue
        answered += 1
        points = sorted((tuple(d[u] for u in unknowns) for d in got), key=lambda p: [float(c) for c in p])
        assert len(points) == len(want), ([str(e) for e in equations], points, want)
        for p, w in zip(points, want):
            assert list(p) == pytest.approx([float(c) for c in w], abs=1e-9), (points, want)
        compared += 1
    assert (drawn, answered, compared) == (40, 40, 40)
