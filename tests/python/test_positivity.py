"""Positivity certificates from the semidefinite route: forms that are
non-negative but not sums of squares, AM–GM and symmetric forms, constrained
targets, targets negative off the sampling grid, and random sums of squares.
Every certificate is re-expanded here with SymPy and compared exactly."""
import random
import re

import pytest

import quorvane as q

sympy = pytest.importorskip("sympy")


def sym(expr, names):
    return sympy.sympify(str(expr).replace("^", "**"), locals={n: sympy.Symbol(n) for n in names})


def check_exact(cert, target, names):
    """σ·p equals the certificate's right-hand side, σ = (Σx²)^N taken from the log."""
    m = re.search(r"succeeded at N=(\d+)", " ".join(cert.log))
    sigma = sum(sympy.Symbol(n) ** 2 for n in names) ** int(m.group(1)) if m else 1
    assert sympy.expand(sym(cert.expression, names) - sigma * sym(target, names)) == 0
    assert cert.verify() is True
    return m is not None


@pytest.fixture
def V():
    pool = q.ExprPool()
    return pool, [pool.symbol(n) for n in "wxyz"]


def test_nonnegative_forms_that_are_not_sums_of_squares(V):
    """Motzkin, Robinson and the Choi–Lam forms have no Gram certificate; what
    they may get is a Reznick multiplier certificate σ·p = Σ squares."""
    pool, (w, x, y, z) = V
    cases = {
        "Motzkin": (x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1, [x, y]),
        "Robinson": (x**6 + y**6 + z**6 - (x**4 * y**2 + x**2 * y**4 + x**4 * z**2 + x**2 * z**4 + y**4 * z**2
                                          + y**2 * z**4) + 3 * x**2 * y**2 * z**2, [x, y, z]),
        "Choi-Lam S": (x**4 * y**2 + y**4 * z**2 + z**4 * x**2 - 3 * x**2 * y**2 * z**2, [x, y, z]),
        "Choi-Lam Q": (w**4 + x**2 * y**2 + y**2 * z**2 + z**2 * x**2 - 4 * w * x * y * z, [w, x, y, z]),
    }
    for name, (p, vs) in cases.items():
        try:
            c = q.sos_decompose(p, vs)
        except q.SosError as e:
            assert "E-SOS-002" in str(e), name
            continue
        assert "full PSD Gram search succeeded (p is SOS but its Gram matrix is not diagonally dominant)" not in c.log
        assert check_exact(c, p, [str(v) for v in vs]), name
    motzkin = q.sos_decompose(*cases["Motzkin"]).log
    assert motzkin[2] == ("multiplier search: trying σ = (Σxᵢ²)^1, searching the full PSD Gram cone for σ·p "
                          "over the degree-4 monomial basis (15 monomials)")


def test_sums_of_squares_that_need_the_semidefinite_route(V):
    pool, (w, x, y, z) = V
    cases = [
        (x**4 + y**4 + z**4 + w**4 - 4 * x * y * z * w, [w, x, y, z]),          # AM–GM
        (x**6 + y**6 + z**6 - 3 * x**2 * y**2 * z**2, [x, y, z]),              # AM–GM, degree 6
        ((x + y + z) ** 2, [x, y, z]),                                          # not diagonally dominant
        ((x**2 + y**2 + z**2) ** 3 - 2 * x**2 * y**2 * z**2 + (x * y + y * z + z * x) ** 2, [x, y, z]),
        ((x + y + z) ** 2 * (x**2 + y**2 + z**2) + (x * y * z - 1) ** 2, [x, y, z]),  # symmetric, singular Gram
        ((x**2 + y**2 - 2 * x * y + x - y) ** 2 + (x + y) ** 2, [x, y]),          # singular Gram: face reduction
    ]
    for p, vs in cases:
        c = q.sos_decompose(p, vs)
        assert c.kind == "sos"
        assert not check_exact(c, p, [str(v) for v in vs])


def test_negative_targets_are_never_certified(V):
    """Negative only off the sampling grid: no witness, and no certificate."""
    pool, (w, x, y, z) = V
    f = pool.integer(1) / pool.integer(100)
    for p, vs in [((3 * x - 1) ** 2 + (7 * y - 1) ** 2 - f, [x, y]),
                  ((x**2 - 2) ** 2 * (1 + y**2) - f, [x, y]),
                  ((3 * x - 1) ** 2 * (3 * y + 1) ** 2 + (x - y) ** 2 - f, [x, y])]:
        q.push_budget(wall_ms=4000)
        try:
            with pytest.raises((q.SosError, q.BudgetExceededError)) as info:
                q.sos_decompose(p, vs)
        finally:
            q.pop_budget()
        if isinstance(info.value, q.SosError):
            assert "E-SOS-002" in str(info.value)


def test_sizes_are_capped_before_work():
    """Twenty variables at degree 24: the bases are refused before they are built."""
    pool = q.ExprPool()
    xs = [pool.symbol(f"x{i}") for i in range(20)]
    p = pool.integer(1)
    for v in xs:
        p = p + (v**2 + xs[0] * v) ** 6 + v**23 * xs[1]
    with pytest.raises(q.SosError, match="E-SOS-002"):
        q.sos_decompose(p, xs)


def test_constrained_targets(V):
    pool, (w, x, y, z) = V
    c = q.prove_nonneg(x, [x], constraints=[x])
    assert c.kind == "handelman" and c.degree == 2 and c.identity == "x = (x)*(1)^2"
    assert c.log == ["Handelman search over 3 constraint products up to level 2"]
    # Schmüdgen-style: products of box constraints
    box = [1 - x, 1 + x, 1 - y, 1 + y]
    for target in (1 - x * y, 2 + x * y - x - y, 1 - x**2 * y**2):
        c = q.prove_nonneg(target, [x, y], constraints=box, level=4)
        check_exact(c, target, ["x", "y"])
    c = q.prove_nonneg(x**2, [x], constraints=[1 - x, 1 + x])  # interior zero: no Handelman identity
    assert c.kind == "putinar"
    for level in (0, 9):
        with pytest.raises(q.SosError, match="level must be between 1 and 8"):
            q.prove_nonneg(x, [x], constraints=[x], level=level)
    assert q.prove_nonneg(x**2, [x], level=0).kind == "sos"
    with pytest.raises(q.SosError, match=re.escape("p(x = 0) = -1 < 0 at a point satisfying every constraint")):
        q.prove_nonneg(x - 1, [x], constraints=[x])
    with pytest.raises(q.SosError, match="E-SOS-001"):
        q.prove_nonneg(x, [x], constraints=[q.sin(x)])


def test_random_sums_of_squares_degree_six_four_variables(capsys):
    """Random SOS targets of degree ≤ 6 in ≤ 4 variables: the success rate is
    reported; every certificate re-expands exactly to its target."""
    rng = random.Random(36)
    found = total = 0
    for _ in range(14):
        pool = q.ExprPool()
        n = rng.randint(1, 4)
        vs = [pool.symbol(c) for c in "xyzw"[:n]]
        target = pool.integer(0)
        for _ in range(rng.randint(1, 3)):
            sq = pool.integer(rng.randint(-2, 2))
            for v in vs:
                sq = sq + pool.integer(rng.randint(-2, 2)) * v ** rng.randint(1, 3)
            target = target + pool.integer(rng.randint(1, 3)) * sq**2
        total += 1
        q.push_budget(wall_ms=5000)
        try:
            c = q.sos_decompose(target, vs)
        except (q.SosError, q.BudgetExceededError) as e:
            assert "E-SOS-003" not in str(e) and "E-SOS-005" not in str(e)
            continue
        finally:
            q.pop_budget()
        check_exact(c, target, [str(v) for v in vs])
        found += 1
    with capsys.disabled():
        print(f"\nrandom SOS certified: {found}/{total}")
    assert found >= total // 2
