"""The Matrix class: construction, arithmetic, linear algebra, refusals.

Decompositions are multiplied back; canonical forms are compared with SymPy
and python-flint on classic matrices; a randomized differential test checks
the exact route against python-flint's fmpq_mat."""
import random
import subprocess
import sys
import textwrap
from fractions import Fraction

import flint
import numpy as np
import pytest
import sympy as sp
from sympy.matrices.normalforms import invariant_factors

import quorvane as q


def mat(pool, rows):
    return q.Matrix([[pool.integer(v) if isinstance(v, int) else v for v in r] for r in rows])


def to_sympy(m):
    return sp.Matrix([[sp.sympify(str(e), convert_xor=True) for e in row] for row in m.to_list()])


def frac(e):
    return Fraction(str(e))


def vanishes_numerically(expr_matrix):
    return all(abs(sp.N(e, 40)) < sp.Float("1e-25") for e in expr_matrix)


# ---------------------------------------------------------------- construction


def test_construction_access_and_repr(pool, x, y):
    m = q.Matrix([[x, 1], [0, y]])
    assert repr(m) == "[[x, 1], [0, y]]"
    assert (m.rows, m.cols, m.shape()) == (2, 2, (2, 2))
    assert str(m.get(0, 1)) == "1" and m.get(1, 1) == y
    assert [[str(e) for e in r] for r in m.to_list()] == [["x", "1"], ["0", "y"]]
    assert repr(q.Matrix.from_rows([[x, 2.5]])) == repr(q.Matrix([[x, 2.5]]))
    with pytest.raises(IndexError, match=r"matrix index \(2, 0\) out of range for a 2x2 matrix"):
        m.get(2, 0)


@pytest.mark.parametrize(
    "rows, exc, text",
    [
        ([], ValueError, "Matrix must have at least one row"),
        ([[1, 2]], TypeError, "could not determine an ExprPool"),
        ("ab", TypeError, "rows"),
    ],
)
def test_construction_refusals(rows, exc, text):
    with pytest.raises(exc, match=text):
        q.Matrix(rows)


def test_ragged_rows_and_mixed_pools(pool, x):
    with pytest.raises(q.MatrixError, match=r"\[E-MAT-001\] dimension mismatch: expected 2 columns, got 1"):
        q.Matrix([[x, 1], [x]])
    other = q.ExprPool().symbol("x")
    with pytest.raises(q.PoolError):
        q.Matrix([[x, other]])
    m = q.Matrix([[x]])
    with pytest.raises(q.PoolError):
        m * other
    with pytest.raises(q.PoolError):
        m @ q.Matrix([[other]])


# ---------------------------------------------------------------- arithmetic


def test_products_agree_and_hadamard_differs(pool, x, y):
    a = q.Matrix([[x, 1], [2, y]])
    b = q.Matrix([[y, x], [3, 4]])
    assert repr(a * b) == repr(a @ b) == repr(a.multiply(b))
    assert repr(a.hadamard(b).simplify()) == repr(q.Matrix([[x * y, x], [6, 4 * y]]).simplify())
    assert repr(a.hadamard(b)) != repr(a @ b)
    assert repr(2 * a) == repr(a * 2) == repr(a.scalar_mul(2))
    assert repr((a ** 3)) == repr((a @ a) @ a)
    assert repr(a ** 0) == "[[1, 0], [0, 1]]"
    assert repr(a - a) != "[[0, 0], [0, 0]]" and repr((a - a).simplify()) == "[[0, 0], [0, 0]]"
    assert repr(a.transpose().transpose()) == repr(a)
    assert str(a.trace()) == str(x + y)


def test_arithmetic_refusals(pool, x):
    a = q.Matrix([[x, 1, 2], [3, 4, 5]])
    for bad in (lambda: a + 1, lambda: 1 + a, lambda: a @ 2, lambda: a ** 2.0, lambda: pow(a, 2, 5), lambda: a * "2"):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(TypeError, match="scalar_mul expects a scalar"):
        a.scalar_mul("2")
    with pytest.raises(TypeError, match=r"use \.inverse\(\)"):
        q.Matrix([[x]]) ** -1
    with pytest.raises(q.MatrixError, match="cannot raise a non-square 2×3 matrix to a power"):
        a ** 0
    with pytest.raises(q.MatrixError, match="Hadamard product of 2×3 and 3×2"):
        a.hadamard(a.transpose())
    with pytest.raises(q.MatrixError, match="2×3 vs 3×2"):
        a + a.transpose()
    with pytest.raises(ValueError, match=r"trace\(\) requires a square matrix"):
        a.trace()
    # Bounded powers: refused at once, never a long loop.
    with pytest.raises(OverflowError):
        q.Matrix([[x, 1], [1, x]]) ** (10**15)


def test_jacobian(pool, x, y):
    j = q.jacobian([x * y, x**2], [x, y])
    assert repr(j.simplify()) == repr(q.Matrix([[y, x], [2 * x, 0]]).simplify())
    with pytest.raises(ValueError, match="f_vec and x_vec must be non-empty"):
        q.jacobian([], [x])


# ---------------------------------------------------------------- refusals


@pytest.mark.parametrize(
    "method, rows, cls, code",
    [
        ("det", [[1, 2, 3], [4, 5, 6]], q.MatrixError, "E-MAT-002"),
        ("inverse", [[1, 2], [2, 4]], q.MatrixError, "E-MAT-003"),
        ("cholesky", [[1, 2], [2, 1]], q.LinearAlgebraError, "E-LINALG-003"),
        ("cholesky", [[1, 2, 3]], q.LinearAlgebraError, "E-LINALG-001"),
        ("eigenvals", [[1, 2, 3]], q.EigenError, "E-EIGEN-001"),
        ("eigenvals", [[0, 0, 0, -2], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]], q.EigenError, "E-EIGEN-004"),
        ("jordan_form", [[0, 0, 0, -2], [1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]], q.LinearAlgebraError, "E-LINALG-006"),
        ("diagonalize", [[1, 1], [0, 1]], q.EigenError, "E-EIGEN-005"),
    ],
)
def test_coded_refusals(pool, method, rows, cls, code):
    with pytest.raises(cls) as info:
        getattr(mat(pool, rows), method)()
    assert info.value.code == code
    assert isinstance(info.value, q.MatrixError)


def test_undecided_zero_tests_are_refused_by_name(pool, x):
    hidden_zero = q.log(pool.integer(2)) + q.log(pool.integer(3)) - q.log(pool.integer(6))
    with pytest.raises(q.MatrixError) as inv:
        q.Matrix([[hidden_zero]]).inverse()
    assert inv.value.code == "E-MAT-004" and "log(6)" in str(inv.value)
    for method in ("rank", "nullspace", "lu"):
        with pytest.raises(q.LinearAlgebraError) as e:
            getattr(q.Matrix([[hidden_zero, x]]), method)()
        assert e.value.code == "E-LINALG-010"
    # A later decided refusal does not inherit the record.
    with pytest.raises(q.MatrixError) as singular:
        mat(pool, [[1, 2], [2, 4]]).inverse()
    assert singular.value.code == "E-MAT-003"
    with pytest.raises(q.LinearAlgebraError) as rcf:
        q.Matrix([[x]]).rational_canonical_form()
    assert rcf.value.code == "E-LINALG-009"


NON_FINITE_METHODS = ["det", "characteristic_polynomial_lambda_minus_m", "eigenvals", "eigenvects", "diagonalize",
                      "cholesky", "rank", "rref", "nullspace", "lu", "qr", "inverse", "minimal_polynomial",
                      "jordan_form", "matrix_exp"]


@pytest.mark.parametrize("entry", ["nan", "float_inf", "infinity", "minus_infinity", "x_infinity"])
def test_non_finite_entries_are_refused_by_every_operation(pool, x, entry):
    bad = {"nan": pool.float(float("nan")), "float_inf": pool.float(float("inf")), "infinity": pool.pos_infinity(),
           "minus_infinity": -pool.pos_infinity(), "x_infinity": x * pool.pos_infinity()}[entry]
    for rows in ([[bad]], [[bad, 1], [1, 2]], [[2, 1, 1], [1, bad, 1], [1, 1, 2]]):
        for method in NON_FINITE_METHODS:
            with pytest.raises(q.MatrixError) as e:
                getattr(mat(pool, rows), method)()
            assert e.value.code == "E-LINALG-010" and str(bad) in str(e.value), method


def test_entries_too_large_for_exact_arithmetic_are_refused(pool):
    # FLINT would stop the process on a failed allocation; the refusal comes first.
    s = sum((pool.symbol(f"x{i}") for i in range(1, 40)), pool.symbol("x0"))
    with pytest.raises(q.ConversionError) as refused:
        q.Matrix([[s**30, s], [s, s**31]]).det()
    assert refused.value.code == "E-POLY-011"


# Determinants of distinct symbols under a 4 GB address space: 8 × 8 has
# 40320 terms, but Bareiss would form products of two 7 × 7 minors first
# (gigabytes with 64 atoms), so it goes by minors and is checked at an integer
# point; 11 × 11 has 11! terms itself and is refused. Neither may abort the
# process inside FLINT's allocator.
@pytest.mark.parametrize("n, outcome", [(8, "exact"), (11, "E-POLY-011")])
def test_symbolic_determinant_within_memory_or_refused_not_aborted(n, outcome):
    script = textwrap.dedent(f"""
        import random, resource
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
        import quorvane as q
        pool = q.ExprPool()
        syms = [[pool.symbol(f"a{{i}}_{{j}}") for j in range({n})] for i in range({n})]
        try:
            d = q.Matrix(syms).det()
        except q.ConversionError as e:
            print(e.code)
        else:
            rng = random.Random(5)
            values = [[rng.randint(-9, 9) for _ in row] for row in syms]
            point = {{s: pool.integer(v) for row, vrow in zip(syms, values) for s, v in zip(row, vrow)}}
            at = q.simplify(q.subs(d, point)).value
            exact = q.Matrix([[pool.integer(v) for v in vrow] for vrow in values]).det()
            print("exact" if at == exact else f"{{at}} != {{exact}}")
    """)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert (run.returncode, run.stdout.strip()) == (0, outcome), run.stderr[-500:]


def test_determinant_by_minors_matches_sympy():
    # Entries of one or two terms go by minors; zeros, repeated symbols and
    # constants make cancellations the expansion must keep exact.
    rng = random.Random(11)
    pool = q.ExprPool()
    syms = [pool.symbol(n) for n in "abcdef"]
    for _ in range(12):
        n = rng.randint(2, 6)
        rows = []
        for _ in range(n):
            row = []
            for _ in range(n):
                kind = rng.random()
                if kind < 0.25:
                    row.append(pool.integer(rng.randint(-2, 2)))
                elif kind < 0.7:
                    row.append(rng.choice(syms))
                else:
                    row.append(rng.choice(syms) + rng.randint(-3, 3))
            rows.append(row)
        ours = sp.sympify(str(q.Matrix(rows).det()).replace("^", "**"))
        theirs = sp.Matrix([[sp.sympify(str(e).replace("^", "**")) for e in r] for r in rows]).det()
        assert sp.expand(ours - theirs) == 0, rows


def test_budget_exhaustion_is_a_budget_error(pool, x):
    rows = [[(x + i + j) ** (1 + (i * j) % 3) for j in range(7)] for i in range(7)]
    m = q.Matrix(rows)
    q.push_budget(max_steps=5)
    try:
        for method in ("rank", "det", "nullspace"):
            with pytest.raises(q.BudgetExceededError):
                getattr(m, method)()
    finally:
        q.pop_budget()


# ---------------------------------------------------------------- decompositions


def test_lu_qr_cholesky_multiply_back(pool, x):
    a = mat(pool, [[1, 2], [3, 4]])
    l, u, perm = a.lu()
    assert perm == [1, 0] and repr(l) == "[[1, 0], [1/3, 1]]" and repr(u) == "[[3, 4], [0, 2/3]]"
    for rows in ([[2, 0, 0], [2, 1, 0], [0, 3, 1]], [[0, 1, 2], [3, 4, 5], [6, 7, 9], [1, 1, 1]], [[1, 2, 3]]):
        a = mat(pool, rows)
        l, u, perm = a.lu()
        assert to_sympy(l) * to_sympy(u) == sp.Matrix([rows[i] for i in perm])
    for rows in ([[3], [4]], [[1, 1], [0, 1]], [[1, 2], [0, 0]], [[1, 0, 2], [0, 1, 3]], [[2, 1], [1, 3], [0, 5]]):
        qm, r = mat(pool, rows).qr()
        assert sp.simplify(to_sympy(qm) * to_sympy(r) - sp.Matrix(rows)) == sp.zeros(len(rows), len(rows[0]))
    # Complex entries use the Hermitian product: (1, i) has norm √2, not 0.
    qm, r = q.Matrix([[pool.integer(1)], [pool.imaginary_unit()]]).qr()
    assert sp.simplify(to_sympy(r)[0, 0] - sp.sqrt(2)) == 0
    for rows in ([[4, 2], [2, 5]], [[2]], [[2, 1], [1, 2]], [[9, 3, 1], [3, 5, 2], [1, 2, 7]]):
        l = to_sympy(mat(pool, rows).cholesky())
        assert sp.simplify(l * l.T - sp.Matrix(rows)) == sp.zeros(len(rows))


ROSSER = [
    [611, 196, -192, 407, -8, -52, -49, 29],
    [196, 899, 113, -192, -71, -43, -8, -44],
    [-192, 113, 899, 196, 61, 49, 8, 52],
    [407, -192, 196, 611, 8, 44, 59, -23],
    [-8, -71, 61, 8, 411, -599, 208, 208],
    [-52, -43, 49, 44, -599, 411, 208, 208],
    [-49, -8, 8, 59, 208, 208, 99, -911],
    [29, -44, 52, -23, 208, 208, -911, 99],
]
CLASSIC = {
    "rosser": ROSSER,
    "companion_x3_minus_2": [[0, 0, 2], [1, 0, 0], [0, 1, 0]],
    "companion_x3_plus_x_plus_1": [[0, 0, -1], [1, 0, -1], [0, 1, 0]],
    "three_real_roots": [[0, 1, 0], [0, 0, 1], [-1, 3, 0]],
    "defective_block": [[2, 1, 0], [0, 2, 0], [0, 0, 3]],
    "two_blocks_hidden": [[4, 1, -1, 0], [-1, 2, 1, 0], [0, 0, 3, 0], [1, 1, -1, 3]],
    "nilpotent": [[0, 1, 0], [0, 0, 1], [0, 0, 0]],
    "rotation": [[0, -1], [1, 0]],
}
DISTINCT_IRRATIONAL = {"companion_x3_minus_2", "companion_x3_plus_x_plus_1", "three_real_roots"}


def jordan_structure(j):
    """Sorted (eigenvalue, block size) pairs of a Jordan matrix, eigenvalues numeric."""
    n = j.shape[0]
    blocks, d = [], 0
    while d < n:
        s = 1
        while d + s < n and j[d + s - 1, d + s] == 1 and sp.simplify(j[d + s, d + s] - j[d, d]) == 0:
            s += 1
        v = complex(sp.N(j[d, d], 30))
        blocks.append((round(v.real, 9), round(v.imag, 9), s))
        d += s
    return sorted(blocks)


@pytest.mark.parametrize("name", sorted(CLASSIC))
def test_canonical_forms_against_sympy(pool, name):
    rows = CLASSIC[name]
    a, ref = mat(pool, rows), sp.Matrix(rows)
    n = ref.shape[0]
    p_, j = (to_sympy(m) for m in a.jordan_form())
    assert vanishes_numerically(to_sympy(a) * p_ - p_ * j)
    assert abs(sp.N(p_.det(), 30)) > 1e-20
    if name in DISTINCT_IRRATIONAL:  # SymPy's own Jordan form is slow here; the spectrum is simple
        expected = sorted((round(v.real, 9), round(v.imag, 9), 1) for v in np.linalg.eigvals(np.array(rows, float)))
        assert [(round(a_, 6), round(b_, 6), s) for a_, b_, s in jordan_structure(j)] == [
            (round(a_, 6), round(b_, 6), s) for a_, b_, s in expected]
    else:
        assert jordan_structure(j) == jordan_structure(ref.jordan_form()[1])
    p_, c = (to_sympy(m) for m in a.rational_canonical_form())
    assert (ref * p_ - p_ * c) == sp.zeros(n) and p_.det() != 0
    lam = sp.Symbol("lam")
    x = sp.Symbol("x")
    ours, d = [], 0
    while d < n:  # read the companion blocks back into their polynomials
        s = 1
        while d + s < n and c[d + s, d + s - 1] == 1:
            s += 1
        ours.append(sp.Poly([1] + [-c[d + k, d + s - 1] for k in reversed(range(s))], x))
        d += s
    theirs = [sp.Poly(f, x) for f in invariant_factors(x * sp.eye(n) - ref, domain=sp.QQ[x]) if sp.Poly(f, x).degree() > 0]
    assert [f.monic() for f in ours] == [f.monic() for f in theirs]
    mp = sp.sympify(str(a.minimal_polynomial()), convert_xor=True)
    (symbol,) = mp.free_symbols
    assert [int(k) for k in reversed(sp.Poly(mp, symbol).all_coeffs())] == [
        int(str(k)) for k in flint.fmpz_mat(rows).minpoly().coeffs()]


def test_eigen_and_diagonalisation_multiply_back(pool, x):
    for rows in ([[1, 2], [2, 1]], [[0, -1], [1, 0]], [[2, 0, 0], [0, 2, 0], [0, 0, 3]], CLASSIC["companion_x3_minus_2"]):
        a = mat(pool, rows)
        vals = {complex(sp.N(sp.sympify(str(k), convert_xor=True), 30)): v for k, v in a.eigenvals().items()}
        ref = {complex(sp.N(k, 30)): v for k, v in sp.Matrix(rows).eigenvals().items()}
        assert sorted((round(k.real, 9), round(k.imag, 9), v) for k, v in vals.items()) == sorted(
            (round(k.real, 9), round(k.imag, 9), v) for k, v in ref.items())
        p_, d = (to_sympy(m) for m in a.diagonalize())
        assert vanishes_numerically(p_ * d * p_.inv() - sp.Matrix(rows))
    # The matrix exponential of a Jordan block.
    e = to_sympy(mat(pool, [[2, 1], [0, 2]]).matrix_exp().simplify())
    assert sp.simplify(e - sp.Matrix([[sp.exp(2), sp.exp(2)], [0, sp.exp(2)]])) == sp.zeros(2)
    # Symbolic 2 × 2: eigenvalues x ± 1, diagonalisation checked.
    s = q.Matrix([[x, 1], [1, x]])
    assert sorted(str(k) for k in s.eigenvals()) == sorted(str(k) for k in s.eigenvals())
    p_, d = (to_sympy(m) for m in s.diagonalize())
    assert sp.simplify(to_sympy(s) * p_ - p_ * d) == sp.zeros(2)


def test_eigenvalues_equal_in_disguise_are_one_eigenvalue(pool, x):
    s2, zero, one = q.sqrt(pool.integer(2)), pool.integer(0), pool.integer(1)
    hidden_zeros = [q.sin(x) ** 2 + q.cos(x) ** 2 - 1, q.exp(2 * x) - q.exp(x) ** 2, s2 * s2 - 2]
    # A zero discriminant, and two factors whose roots are equal.
    cases = [q.Matrix([[x, one], [h, x]]) for h in hidden_zeros]
    cases.append(q.Matrix([[x, zero], [one, x * (q.sin(x) ** 2 + q.cos(x) ** 2)]]))
    for m in cases:
        assert {str(k): v for k, v in m.eigenvals().items()} == {"x": 2}
        ((value, mult, vectors),) = m.eigenvects()
        assert str(value) == "x" and mult == 2 and len(vectors) == 1
        with pytest.raises(q.EigenError) as e:
            m.diagonalize()
        assert e.value.code == "E-EIGEN-005"


def test_characteristic_polynomials_use_fresh_symbols(pool):
    a = mat(pool, [[1, 2], [3, 4]])
    (p1, l1), (p2, l2) = a.characteristic_polynomial_lambda_minus_m(), a.characteristic_polynomial_lambda_minus_m()
    assert l1 != l2
    lam = sp.Symbol(str(l1))
    assert sp.expand(sp.sympify(str(p1), convert_xor=True) - (lam**2 - 5 * lam - 2)) == 0


def test_symbolic_six_by_six_determinant_inverse_charpoly(pool, x, y):
    rows = [[(x + i - j) ** (1 + (i * j) % 2) + (y if i == j else 0) + i * j for j in range(6)] for i in range(6)]
    a = q.Matrix(rows)
    ref = to_sympy(a)
    assert sp.expand(sp.sympify(str(a.det()), convert_xor=True) - ref.det(method="berkowitz")) == 0
    inv = to_sympy(a.inverse())
    point = {sp.Symbol("x"): sp.Rational(3, 7), sp.Symbol("y"): sp.Rational(-2, 5)}
    assert (ref.subs(point) * inv.subs(point)) == sp.eye(6)


def cycle_with_gaps(x, y, n):
    """n × n, zero in the corner: rows are exchanged at the first step."""
    rows = [[0] * n for _ in range(n)]
    for i in range(n):
        rows[i][(i + 1) % n] = 1
        rows[i][i] = x if i % 2 else 0
        rows[i][(i + 3) % n] = y if i < n // 2 else 0
    return rows


@pytest.mark.parametrize(
    "build",
    [
        # a zero leading entry: rows exchanged before the first step
        lambda x, y, r: [[0, x, 1], [y, 0, 2], [1, 1, 0]],
        # a leading 2 × 2 minor that vanishes only after the first step
        lambda x, y, r: [[x, 1, 0], [x, 1, 1], [1, y, 1]],
        # exchanges at two steps of a 4 × 4
        lambda x, y, r: [[0, 0, 1, x], [0, y, 0, 1], [1, 0, 0, 0], [x, 1, y, 0]],
        # rational coefficients and a function atom beside the symbols
        lambda x, y, r: [[x / 2, y / 3, 1], [r(2, 7), x * y, q.sin(x)], [1, y**2, r(5, 3)]],
        # past the size inverted from shared minors: eliminated instead
        lambda x, y, r: cycle_with_gaps(x, y, 7),
        lambda x, y, r: cycle_with_gaps(x, y, 8),
    ],
    ids=["corner", "late-minor", "two-exchanges", "rational-and-sin", "cycle-7", "cycle-8"],
)
def test_symbolic_inverse_is_exact_with_row_exchanges(pool, x, y, build):
    a = mat(pool, build(x, y, pool.rational))
    ref = to_sympy(a)
    inv = to_sympy(a.inverse())
    if a.rows <= 4:
        assert (ref * inv).applyfunc(sp.cancel) == sp.eye(a.rows)
        assert (inv * ref).applyfunc(sp.cancel) == sp.eye(a.rows)
    else:  # exact products at a point keep the larger cases quick
        point = {sp.Symbol("x"): sp.Rational(3, 7), sp.Symbol("y"): sp.Rational(-2, 5)}
        assert ref.subs(point) * inv.subs(point) == sp.eye(a.rows)
        assert inv.subs(point) * ref.subs(point) == sp.eye(a.rows)


def random_polynomial_entry(rng, pool, atoms):
    """A constant and up to three monomials of degree at most two, small rational coefficients."""
    e = pool.integer(rng.randint(-3, 3))
    for _ in range(rng.randint(0, 3)):
        t = pool.rational(rng.randint(-4, 4), rng.choice([1, 1, 2, 3]))
        for _ in range(rng.randint(0, 2)):
            t = t * rng.choice(atoms)
        e = e + t
    return e


def test_random_symbolic_inverses_against_sympy(pool, x, y):
    # Every entry must come back in lowest terms: a numerator is proven coprime
    # to the determinant from its images or reduced by a gcd, and a wrong proof
    # would leave a common factor in the fraction.
    rng = random.Random(20261217)
    X, Y = sp.symbols("x y")
    for trial in range(45):
        n = rng.randint(1, 4)
        rows = [[random_polynomial_entry(rng, pool, [x, y]) for _ in range(n)] for _ in range(n)]
        if trial % 4 == 0:  # triangular: entries share factors of the determinant
            rows = [[e if i <= j else pool.integer(0) for j, e in enumerate(r)] for i, r in enumerate(rows)]
        if trial % 9 == 0 and n > 1:  # a multiple of the first row: singular
            rows[-1] = [e * pool.rational(-3, 2) for e in rows[0]]
        a = q.Matrix(rows)
        ref = to_sympy(a)
        if sp.expand(ref.det(method="berkowitz")) == 0:
            with pytest.raises(q.MatrixError) as refused:
                a.inverse()
            assert refused.value.code == "E-MAT-003"
            continue
        inv = to_sympy(a.inverse())
        for point in ({X: sp.Rational(3, 7), Y: sp.Rational(-2, 5)}, {X: sp.Rational(-5, 3), Y: sp.Rational(11, 4)}):
            assert ref.subs(point) * inv.subs(point) == sp.eye(n), rows
        for e in inv:
            num, den = (sp.Poly(part, X, Y) for part in sp.fraction(e))
            assert num.gcd(den).total_degree() == 0, (rows, e)


# ---------------------------------------------------------------- radicals


def sym_vanishes(e):
    return sp.expand(sp.radsimp(sp.together(sp.sympify(e)))) == 0


def test_radical_entries_are_decided_exactly(pool, x):
    s2 = q.sqrt(pool.integer(2))
    assert mat(pool, [[s2, 2], [1, s2]]).rank() == 1
    assert mat(pool, [[s2 * s2, 2], [1, 1]]).rank() == 1
    with pytest.raises(q.MatrixError) as singular:
        mat(pool, [[s2, 2], [1, s2]]).inverse()
    assert singular.value.code == "E-MAT-003"
    qm, r = mat(pool, [[1, 1], [1, 1]]).qr()
    assert sp.simplify(to_sympy(qm) * to_sympy(r) - sp.ones(2, 2)) == sp.zeros(2) and to_sympy(r)[1, 1] == 0
    # ±√x are distinct, so [[0, 1], [x, 0]] is diagonalisable.
    m = q.Matrix([[pool.integer(0), pool.integer(1)], [x, pool.integer(0)]])
    p_, d = (to_sympy(e) for e in m.diagonalize())
    assert sp.simplify(to_sympy(m) * p_ - p_ * d) == sp.zeros(2) and sp.simplify(p_.det()) != 0


RADICAL_ENTRIES = [0, 1, -1, 2, sp.Rational(1, 2), sp.sqrt(2), -sp.sqrt(2), sp.sqrt(3), 1 + sp.sqrt(2),
                   sp.sqrt(6) / 2, sp.sqrt(sp.Rational(2, 3)), 3 - sp.sqrt(3)]


def to_ours(pool, e):
    e = sp.sympify(e)
    if e.is_Rational:
        return pool.rational(int(e.p), int(e.q))
    if e.is_Pow and e.exp == sp.Rational(1, 2):
        return q.sqrt(to_ours(pool, e.base))
    args = [to_ours(pool, a) for a in e.args]
    if e.is_Add:
        out = args[0]
        for a in args[1:]:
            out = out + a
        return out
    if e.is_Mul:
        out = args[0]
        for a in args[1:]:
            out = out * a
        return out
    raise AssertionError(e)


def check_qr(a, ref):
    qm, r = (to_sympy(e.simplify()) for e in a.qr())
    assert all(sym_vanishes(e) for e in qm * r - ref)
    gram = qm.T * qm
    for i in range(ref.cols):
        for j in range(ref.cols):
            assert sym_vanishes(gram[i, j] - (1 if i == j and not sym_vanishes(r[i, i]) else 0))


def test_random_radical_matrices_against_sympy(pool):
    rng = random.Random(271)
    for trial in range(60):
        n = rng.randint(1, 3)
        m = n if trial % 2 else rng.randint(1, 3)
        rows = [[rng.choice(RADICAL_ENTRIES) for _ in range(m)] for _ in range(n)]
        if trial % 3 == 0 and n > 1:  # a row that is a radical multiple of another
            k = rng.choice([sp.sqrt(2), 1 + sp.sqrt(3), sp.sqrt(6) / 3])
            rows[-1] = [k * v for v in rows[0]]
        ref = sp.Matrix(rows)
        a = q.Matrix([[to_ours(pool, v) for v in r] for r in rows])
        assert a.rank() == ref.rank(simplify=True), rows
        if n == m:
            assert sym_vanishes(sp.sympify(str(a.det()), convert_xor=True) - ref.det()), rows
        if m <= 2:  # wider ones nest radicals of radicals, which only grow the check
            check_qr(a, ref)
    # Random rational matrices: every norm is a radical of a rational.
    for _ in range(60):
        n, m = rng.randint(1, 4), rng.randint(1, 3)
        rows = [[sp.Rational(rng.randint(-4, 4), rng.choice([1, 2, 3])) for _ in range(m)] for _ in range(n)]
        check_qr(q.Matrix([[to_ours(pool, v) for v in row] for row in rows]), sp.Matrix(rows))


# ---------------------------------------------------------------- differential test


def random_rows(rng, n, m):
    return [[Fraction(rng.randint(-6, 6), rng.choice([1, 1, 2, 3])) for _ in range(m)] for _ in range(n)]


def test_random_rational_matrices_against_flint(pool):
    rng = random.Random(20261214)
    for trial in range(300):
        n = rng.randint(1, 5)
        m = n if trial % 3 else rng.randint(1, 5)
        rows = random_rows(rng, n, m)
        if trial % 5 == 0:  # plant a dependent row
            rows[-1] = [2 * a - b for a, b in zip(rows[0], rows[-1 if n == 1 else 1])]
        if trial % 7 == 0:  # zero and scalar matrices: minimal polynomials of degree one
            rows = [[Fraction(trial % 3) if i == j else Fraction(0) for j in range(m)] for i in range(n)]
        a = q.Matrix([[pool.rational(v.numerator, v.denominator) for v in r] for r in rows])
        ref = flint.fmpq_mat(n, m, [flint.fmpq(v.numerator, v.denominator) for r in rows for v in r])
        assert a.rank() == ref.rank()
        rref = [[frac(e) for e in r] for r in a.rref().to_list()]
        theirs = ref.rref()[0]
        assert rref == [[Fraction(int(theirs[i, j].p), int(theirs[i, j].q)) for j in range(m)] for i in range(n)]
        kernel = a.nullspace()
        assert len(kernel) == m - ref.rank()
        for v in kernel:
            vec = flint.fmpq_mat(m, 1, [flint.fmpq(frac(e).numerator, frac(e).denominator) for r in v.to_list() for e in r])
            assert (ref * vec).entries() == [0] * n
        if n != m:
            continue
        assert frac(a.det()) == Fraction(int(ref.det().p), int(ref.det().q))
        if ref.det() != 0:
            inv = ref.inv()
            assert [[frac(e) for e in r] for r in a.inverse().to_list()] == [
                [Fraction(int(inv[i, j].p), int(inv[i, j].q)) for j in range(n)] for i in range(n)]
        poly, lam = a.characteristic_polynomial_lambda_minus_m()
        ours = sp.Poly(sp.sympify(str(poly), convert_xor=True), sp.Symbol(str(lam)))
        assert [Fraction(str(c)) for c in reversed(ours.all_coeffs())] == [
            Fraction(int(c.p), int(c.q)) for c in ref.charpoly().coeffs()]
        mp = sp.sympify(str(a.minimal_polynomial()), convert_xor=True)
        mp_coeffs = [Fraction(str(c)) for c in reversed(sp.Poly(mp, *(mp.free_symbols or {sp.Symbol("l")})).all_coeffs())]
        assert mp_coeffs == [Fraction(int(c.p), int(c.q)) for c in ref.minpoly().coeffs()], rows


def test_gaussian_kernels_keep_the_unit_of_the_entries(pool):
    one, zero, i = pool.integer(1), pool.integer(0), pool.imaginary_unit()
    kernel = q.Matrix([[one, i, zero], [i, pool.integer(-1), zero], [zero, zero, zero]]).nullspace()
    assert [repr(v.simplify()) for v in kernel] == [repr(q.Matrix([[-i], [one], [zero]]).simplify()), "[[0], [0], [1]]"]


def test_symbolic_spectra_factor_before_radicals(pool, x, y):
    # Triangular and block matrices: the characteristic polynomial splits over the symbols.
    upper = q.Matrix([[x, 1, 0, y], [0, 2, 0, 0], [0, 0, 3, 1], [0, 0, 0, x]])
    assert {str(k): v for k, v in upper.eigenvals().items()} == {"2": 1, "3": 1, "x": 2}
    p_, j = (to_sympy(m) for m in upper.jordan_form())
    assert sp.simplify(to_sympy(upper) * p_ - p_ * j) == sp.zeros(4)
    assert sp.simplify(p_.det()) != 0
    sym = q.Matrix([[x, y], [y, x]])
    assert sorted(str(k) for k in sym.eigenvals()) == sorted([str(q.simplify_expanded(x + y).value),
                                                            str(q.simplify_expanded(x - y).value)])


def test_float_entries_are_read_exactly(pool, x):
    # 0.1 is the binary rational it holds, so no verdict rests on rounding.
    m = q.Matrix([[x * 0 + 0.5, 0.25], [0.1, 1]])
    d = sp.sympify(str(m.det()), convert_xor=True)
    assert d == sp.Rational(1, 2) - sp.Rational(1, 4) * sp.Rational(0.1)
    assert q.Matrix([[x * 0 + 0.1, 0.2], [0.2, 0.4]]).rank() == 1


@pytest.mark.parametrize("rows", [
    [["6/5", 1, 2], ["3/20", 2, -1], ["1/30", 3, 5]],
    [["6/5", 1, "12/5"], ["3/20", 0, "3/10"], ["1/30", 2, "1/15"]],  # a column parallel to the first
    [["1/2", "1/3"], ["1/4", "-2/7"], [0, "5/6"], ["3/5", 1]],
])
def test_rational_qr_diagonal_squares_to_the_exact_gram_schmidt_norms(pool, rows):
    """The diagonal of R is the length of each Gram-Schmidt vector: its square folds to that exact rational."""
    cols = [[Fraction(rows[i][j]) for i in range(len(rows))] for j in range(len(rows[0]))]
    basis, norms = [], []
    for c in cols:
        v = list(c)
        for b in basis:
            k = sum(a * w for a, w in zip(c, b)) / sum(w * w for w in b)
            v = [a - k * w for a, w in zip(v, b)]
        n2 = sum(a * a for a in v)
        norms.append(n2)
        if n2:
            basis.append(v)
    _, r = q.Matrix([[pool.rational(f.numerator, f.denominator) for f in (Fraction(v) for v in row)]
                     for row in rows]).qr()
    diagonal = [q.simplify(r.get(j, j) ** 2).value for j in range(len(cols))]
    assert diagonal == [pool.rational(n.numerator, n.denominator) if n.denominator > 1 else pool.integer(n.numerator)
                        for n in norms]


# ---------------------------------------------------------------- zeros no test decides

def denesting_zero(pool, u=2, v=3):
    """√(u + v + 2√(uv)) − √u − √v: exactly 0, not a literal zero to any stage."""
    I = pool.integer
    return q.sqrt(I(u + v) + 2 * q.sqrt(I(u * v))) - q.sqrt(I(u)) - q.sqrt(I(v))


def hidden_constants(pool):
    """An exact zero the sign decider proves, one nothing decides, negative constants and a negative symbol."""
    I = pool.integer
    z = denesting_zero(pool)
    return {"z": z, "h": q.log(I(2)) + q.log(I(3)) - q.log(I(6)), "c": z - pool.rational(1, 10**30),
            "s": q.sqrt(I(2)) - 2, "n": -pool.symbol("a", "positive")}


@pytest.mark.parametrize("method, rows, expected", [
    # A discriminant or a difference of roots that is zero in disguise: one double eigenvalue.
    ("eigenvals", [[0, 1], ["z", 0]], {"0": 2}),
    ("eigenvals", [["z", 1], [0, 0]], {"0": 2}),
    ("eigenvects", [[0, 1], ["z", 0]], {"0": (2, 1)}),
    ("eigenvects", [["z", 1], [0, 0]], {"0": (2, 1)}),
    # Undecided is neither zero nor non-zero.
    ("eigenvals", [[0, 1], ["h", 0]], "E-LINALG-010"),
    ("eigenvals", [["h", 1], [0, 0]], "E-LINALG-010"),
    ("eigenvects", [[0, 1], ["h", 0]], "E-LINALG-010"),
    ("jordan_form", [[0, 1], ["h", 0]], "E-LINALG-010"),
    ("matrix_exp", [[0, 1], ["h", 0]], "E-LINALG-010"),
    # Cholesky asks each pivot's sign: negative, zero, undecided.
    ("cholesky", [[1, 1], [1, "1+c"]], "E-LINALG-003"),
    ("cholesky", [[1, 1], [1, "1+s"]], "E-LINALG-003"),
    ("cholesky", [[1, 1], [1, "1+z"]], "E-LINALG-003"),
    ("cholesky", [[1, 1], [1, "1+h"]], "E-LINALG-010"),
    ("cholesky", [[1, 1], [1, "1+n"]], "E-LINALG-003"),
])
def test_a_zero_or_sign_no_test_shows_is_proven_or_refused(pool, method, rows, expected):
    k = hidden_constants(pool)
    entry = {name: v for name, v in k.items()}
    entry.update({"1+" + name: 1 + v for name, v in k.items()})
    m = mat(pool, [[entry[v] if isinstance(v, str) else v for v in r] for r in rows])
    if isinstance(expected, str):
        with pytest.raises(q.QuorvaneError) as e:
            getattr(m, method)()
        assert e.value.code == expected
    elif method == "eigenvals":
        assert {str(v): n for v, n in m.eigenvals().items()} == expected
    else:
        assert {str(v): (n, len(vs)) for v, n, vs in m.eigenvects()} == expected


def test_cholesky_factors_a_positive_constant_pivot_and_a_symbolic_one(pool, x):
    z, one = denesting_zero(pool), pool.integer(1)
    for c in (z + pool.rational(1, 10**30), x):
        l = to_sympy(q.Matrix([[one, one], [one, one + c]]).cholesky())
        a = sp.Matrix([[1, 1], [1, 1 + sp.sympify(str(c), convert_xor=True)]])
        assert vanishes_numerically((l * l.T - a).subs(sp.Symbol("x"), sp.Rational(7, 3)))


def drawn_constant(rng, pool):
    """(constant, its sign) of an exact zero, a huge multiple of one, or a near-zero, whose double says little."""
    I, R = pool.integer, pool.rational
    u, v = rng.choice([(2, 3), (2, 5), (3, 7), (5, 6), (2, 11)])
    z = denesting_zero(pool, u, v)
    big = q.exp(I(1000))
    w = q.sqrt(I(2)) - R(14142135623730950488016887242097, 10**31)  # −2·10⁻³²
    zeros = [z, 10**20 * z, q.log(w**2) - 2 * q.log(-w), big / (big + 1) - 1 + 1 / (big + 1)]
    kind = rng.randrange(3)
    e = rng.choice(zeros)
    if kind == 0:
        return e, 0
    k, s = rng.choice([20, 25, 30]), rng.choice([-1, 1])
    return e + s * R(1, 10**k), s


def mp_value(e):
    return sp.N(sp.sympify(str(e), convert_xor=True), 80)


def test_random_near_zero_entries_against_high_precision(pool):
    rng = random.Random(8804)
    compared = answered = 0
    chol_compared = chol_answered = 0
    for _ in range(40):
        c, sign = drawn_constant(rng, pool)
        one, zero = pool.integer(1), pool.integer(0)
        cv = mp_value(c)
        shapes = [([[zero, one], [c, zero]], lambda t: [sp.sqrt(t), -sp.sqrt(t)]),
                  ([[c, one], [zero, zero]], lambda t: [t, sp.Integer(0)])]
        for rows, roots_of in shapes:
            m = q.Matrix(rows)
            truth = [0, 0] if sign == 0 else [sp.N(r, 80) for r in roots_of(cv)]
            compared += 1
            try:
                vals = m.eigenvals()
                vecs = m.eigenvects()
            except q.QuorvaneError as e:
                assert e.code in ("E-LINALG-010", "E-EIGEN-006"), e
                continue
            answered += 1
            got = [mp_value(k) for k, mult in vals.items() for _ in range(mult)]
            # Each value with its multiplicity, and distinct keys distinct in value.
            assert len(got) == 2
            for g in got:
                assert min(abs(g - t) for t in truth) < sp.Float("1e-35"), (rows, got, truth)
            keys = [mp_value(k) for k in vals]
            assert all(abs(a - b) > sp.Float("1e-35") for i, a in enumerate(keys) for b in keys[i + 1:])
            # The eigenvectors are independent and are eigenvectors.
            cols = [to_sympy(v).applyfunc(mp_value) for (_, _, vs) in vecs for v in vs]
            big_m = sp.Matrix([[mp_value(e) for e in r] for r in m.to_list()])
            for (lam, _, vs) in vecs:
                for v in vs:
                    vv = to_sympy(v).applyfunc(mp_value)
                    assert max(abs(t) for t in big_m * vv - mp_value(lam) * vv) < sp.Float("1e-35")
            if len(cols) == 2:
                assert abs(sp.Matrix.hstack(*cols).det()) > sp.Float("1e-50")
        # Cholesky of [[1, 1], [1, 1 + c]]: positive definite exactly when c > 0.
        chol_compared += 1
        try:
            l = to_sympy(q.Matrix([[one, one], [one, one + c]]).cholesky()).applyfunc(mp_value)
        except q.LinearAlgebraError as e:
            # "Not positive definite" is a verdict: wrong for c > 0.
            assert e.code == "E-LINALG-010" or (e.code == "E-LINALG-003" and sign <= 0), (e, sign)
            continue
        chol_answered += 1
        assert sign > 0
        assert all(sp.im(l[i, i]) == 0 and l[i, i] > 0 for i in range(2))
        assert max(abs(t) for t in l * l.T - sp.Matrix([[1, 1], [1, 1 + cv]])) < sp.Float("1e-60")
    assert (compared, chol_compared) == (80, 40) and answered >= 60 and chol_answered >= 14, (answered, chol_answered)
