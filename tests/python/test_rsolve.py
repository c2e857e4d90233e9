"""`rsolve`: closed forms of linear recurrences checked against iteration of
the recurrence itself (exact rationals) and against SymPy's rsolve."""
import random
import re
from fractions import Fraction

import mpmath
import pytest
import sympy

import quorvane as q


@pytest.fixture(autouse=True)
def sixty_digits():
    # Other modules change mpmath's global precision; these checks need 60 digits.
    with mpmath.workdps(60):
        yield


@pytest.fixture
def n(pool):
    return pool.symbol("n")


def f(pool, e):
    return pool.func("f", [e])


def value_at(expr, k, consts=None):
    """The closed form at n = k, by mpmath from its printed text."""
    names = {"n": mpmath.mpf(k), "sqrt": mpmath.sqrt, "mpf": mpmath.mpf}
    names.update(consts or {})
    text = re.sub(r"(\d+)/(\d+)", r"(mpf(\1)/\2)", str(expr).replace("^", "**"))
    return mpmath.mpmathify(eval(text, {}, names))


def iterate(coeffs, rhs, initial, count):
    """u(n + d) from Σ_k coeffs[k]·u(n + k) = rhs(n), exactly."""
    d = len(coeffs) - 1
    u = list(initial)
    for m in range(count - d):
        s = rhs(m) - sum(coeffs[k] * u[m + k] for k in range(d))
        u.append(Fraction(s) / coeffs[d])
    return u


def build(pool, n, coeffs, rhs_poly):
    """Σ coeffs[k]·f(n + k) − Σ rhs_poly[i]·n^i as an expression."""
    e = sum(c * f(pool, n + k) for k, c in enumerate(coeffs) if c)
    return e - sum(c * n**i for i, c in enumerate(rhs_poly) if c)


CASES = [
    # coefficients of f(n), f(n+1), …; right-hand side polynomial in n
    ([-2, 1], []),
    ([-1, 1], [1]),
    ([-2, 1], [0, 1]),
    ([-1, 1], [0, 1]),
    ([-1, 1], [Fraction(1, 3), Fraction(1, 2)]),
    ([-1, -1, 1], []),  # Fibonacci
    ([-1, 0, 3], []),
    ([4, -4, 1], []),  # double root 2
    ([6, -5, 1], [1]),
    ([1, -2, 1], [1]),  # 1 is a double root: the ansatz starts at n^2
    ([-1, 0, 1], [1]),
    ([-6, 11, -6, 1], []),
    ([4, 0, -5, 0, 1], []),
    ([-1, 3, -3, 1], []),
    ([-6, 23, -25, 6], []),
    ([24, -50, 35, -10, 1], []),
    # Right-hand sides whose shift to the top term makes powers of sums: n^2 → (n − 1)^2
    ([-1, 1], [0, 0, 1]),
    ([-2, 1], [1, 0, -2, 1]),
    ([4, -4, 1], [0, 0, 1]),
    ([1, -2, 1], [0, Fraction(1, 2), 0, 1]),
]


@pytest.mark.parametrize("coeffs, rhs", CASES)
def test_closed_forms_match_iteration(pool, n, coeffs, rhs):
    d = len(coeffs) - 1
    rng = random.Random(d * 31 + len(rhs))
    initial = [Fraction(rng.randint(-9, 9), rng.randint(1, 4)) for _ in range(d)]
    rhs_fn = lambda m: sum(Fraction(c) * m**i for i, c in enumerate(rhs))
    seq = iterate([Fraction(c) for c in coeffs], rhs_fn, initial, 30)
    eq = build(pool, n, coeffs, rhs)
    general = q.rsolve(eq, n, "f")
    if d <= 2:
        ivs = {k: pool.integer(v) if v.denominator == 1 else pool.integer(v.numerator) / v.denominator
               for k, v in enumerate(initial)}
        fitted = q.rsolve(eq, n, "f", ivs)
        for k in range(30):
            assert abs(value_at(fitted, k) - seq[k]) < mpmath.mpf(10) ** -40 * (1 + abs(seq[k]))
    # The general solution satisfies the recurrence for any constants.
    consts = {f"C{i}": mpmath.mpf(i + 2) / 7 for i in range(d)}
    vals = [value_at(general, k, consts) for k in range(10)]
    for m in range(10 - d):
        lhs = sum(coeffs[k] * vals[m + k] for k in range(d + 1))
        assert abs(lhs - sum(mpmath.mpf(Fraction(c).numerator) / Fraction(c).denominator * m**i
                             for i, c in enumerate(rhs))) < mpmath.mpf(10) ** -40 * (1 + abs(vals[m + d]))


def test_initial_values(pool, n):
    a = pool.symbol("a")
    eq = f(pool, n + 1) - 2 * f(pool, n)
    assert str(q.rsolve(eq, n, "f", {0: a})) in ("(a * 2^n)", "(2^n * a)")
    assert value_at(q.rsolve(eq, n, "f", {5: pool.integer(64)}), 3) == 16
    fib = q.rsolve(f(pool, n + 2) - f(pool, n + 1) - f(pool, n), n, "f", {1: pool.integer(1), 0: pool.integer(0)})
    assert [int(mpmath.nint(value_at(fib, k))) for k in range(12)] == [0, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89]
    neg = q.rsolve(f(pool, n + 2) - f(pool, n + 1) - f(pool, n), n, "f", {-1: pool.integer(1), -2: pool.integer(-1)})
    assert [int(mpmath.nint(value_at(neg, k))) for k in range(-2, 4)] == [-1, 1, 0, 1, 1, 2]


@pytest.mark.parametrize(
    "make, ivs, code, text",
    [
        (lambda p, n: f(p, n + 2) - 4 * f(p, n), {0: 1, 2: 4}, "E-RSOLVE-005", "do not determine the constants"),
        (lambda p, n: f(p, n + 1), {3: 5}, "E-RSOLVE-005", "need 0 initial values for order 0, got 1"),
        (lambda p, n: f(p, n + 1) - f(p, n), {}, "E-RSOLVE-005", "need 1 initial values for order 1, got 0"),
        (lambda p, n: f(p, n + 2) - f(p, n), {0: 1}, "E-RSOLVE-005", "need 2 initial values for order 2, got 1"),
        (lambda p, n: f(p, n + 3) - 6 * f(p, n + 2) + 11 * f(p, n + 1) - 6 * f(p, n), {0: 1, 1: 1}, "E-RSOLVE-005",
         "need 3 initial values for order 3, got 2"),
        (lambda p, n: f(p, n + 3) - 6 * f(p, n + 2) + 11 * f(p, n + 1) - 6 * f(p, n), {0: 1, 1: 1, 2: 1},
         "E-RSOLVE-005", "initial values for order > 2 not implemented"),
        (lambda p, n: f(p, 2 * n), None, "E-RSOLVE-001", "coefficient 1 in each index"),
        (lambda p, n: f(p, n - Fraction(1, 2)), None, "E-RSOLVE-001", "index shift must be an integer"),
        (lambda p, n: n * f(p, n), None, "E-RSOLVE-002", "nonlinear"),
        (lambda p, n: f(p, n) * f(p, n + 1), None, "E-RSOLVE-002", "nonlinear"),
        (lambda p, n: f(p, n + 1) - q.sin(n), None, "E-RSOLVE-003", "non-polynomial rhs"),
        (lambda p, n: f(p, n + 2) + f(p, n), None, "E-RSOLVE-004", "complex roots"),
        (lambda p, n: f(p, n + 3) - 2 * f(p, n), None, "E-RSOLVE-004", "characteristic leftover degree 3"),
        (lambda p, n: f(p, n + 3) - f(p, n) - n, None, "E-RSOLVE-004", "non-homogeneous order > 2"),
        (lambda p, n: f(p, n + 2**50) - f(p, n), None, "E-RSOLVE-004", "2^40"),
        (lambda p, n: n + 1, None, "E-RSOLVE-001", "no sequence term"),
    ],
)
def test_refusals(pool, n, make, ivs, code, text):
    if ivs is not None:
        ivs = {k: pool.integer(v) for k, v in ivs.items()}
    with pytest.raises(q.RsolveError) as err:
        q.rsolve(make(pool, n), n, "f", ivs)
    assert err.value.code == code and text in str(err.value)
    assert "\nRemediation: use pool.func(name, [n + integer]) for shifts" in str(err.value)


def test_sum_of_squares_against_sympy(pool, n):
    # f(n + 1) − f(n) = n^2 is read with its right-hand side taken at n − 1.
    ours = q.rsolve(f(pool, n + 1) - f(pool, n) - n**2, n, "f", {0: pool.integer(0)})
    ns = sympy.Symbol("n", integer=True)
    fs = sympy.Function("f")
    theirs = sympy.rsolve(fs(ns + 1) - fs(ns) - ns**2, fs(ns), {fs(0): 0})
    for k in range(12):
        assert int(theirs.subs(ns, k)) == sum(j * j for j in range(k))
        assert abs(value_at(ours, k) - int(theirs.subs(ns, k))) < mpmath.mpf(10) ** -40


def test_argument_errors(pool, n):
    with pytest.raises(TypeError, match="initials must be dict"):
        q.rsolve(f(pool, n + 1) - f(pool, n), n, "f", [1, 2])


@pytest.mark.parametrize("seed", range(3))
def test_random_recurrences_against_sympy(pool, n, seed):
    rng = random.Random(seed)
    ns = sympy.Symbol("n", integer=True)
    fs = sympy.Function("f")
    for _ in range(6):
        r1, r2 = rng.choice([-3, -2, -1, 2, 3, Fraction(1, 2)]), rng.choice([-2, 1, 3, Fraction(-1, 3)])
        coeffs = [r1 * r2, -(r1 + r2), 1]  # (x − r1)(x − r2)
        rhs = [rng.randint(-3, 3), rng.randint(-2, 2)] if r1 != 1 and r2 != 1 else []
        eq = build(pool, n, coeffs, rhs)
        ivs = {0: pool.integer(rng.randint(-5, 5)), 1: pool.integer(rng.randint(-5, 5))}
        ours = q.rsolve(eq, n, "f", ivs)
        s_eq = sum(sympy.Rational(str(c)) * fs(ns + k) for k, c in enumerate(coeffs)) - sum(
            sympy.Rational(str(c)) * ns**i for i, c in enumerate(rhs))
        theirs = sympy.rsolve(s_eq, fs(ns), {fs(0): int(str(ivs[0])), fs(1): int(str(ivs[1]))})
        for k in range(8):
            want = mpmath.mpf(sympy.N(theirs.subs(ns, k), 50))
            assert abs(value_at(ours, k) - want) < mpmath.mpf(10) ** -30 * (1 + abs(want))
