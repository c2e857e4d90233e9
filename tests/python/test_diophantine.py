"""`diophantine`: integer solutions of one equation in two unknowns, every
answer checked against the equation and against brute force."""
import math
import random
from fractions import Fraction

import pytest

import quorvane as q


def value(e, bindings=None):
    v = q.evaluate(e, bindings or {}).value
    assert Fraction(v).denominator == 1
    return int(v)


def family_points(sol, ts=range(-6, 7)):
    out = set()
    for fam in sol.families:
        for t in ts:
            out.add(tuple(value(c, {sol.parameter: t}) for c in fam))
    return out


def circle_points(n):
    r = math.isqrt(max(n, 0))
    return {(a, b) for a in range(-r, r + 1) for b in range(-r, r + 1) if a * a + b * b == n}


def test_linear_family_shapes(pool, x, y):
    s = q.diophantine(x + 2 * y - 5, [x, y])
    assert s.kind == "parametric_linear" and str(s.parameter) == "_t"
    assert [[value(e, {s.parameter: t}) for e in s.parametric] for t in (0, 1)] == [[5, 0], [7, -1]]
    assert s.points is None and s.pell_d is None and s.fundamental is None
    for kind_none in (q.diophantine(2 * x + 4 * y - 3, [x, y]), q.diophantine(x**2 + y**2 - 3, [x, y])):
        assert kind_none.kind == "no_solution" and repr(kind_none) == 'DiophantineSolution(kind="no_solution")'
        assert kind_none.parametric is None and kind_none.points is None


@pytest.mark.parametrize("seed", range(3))
def test_linear_families_hold_every_solution_in_a_box(pool, x, y, seed):
    rng = random.Random(seed)
    for _ in range(25):
        a, b, c = (rng.randint(-9, 9) for _ in range(3))
        if a == b == 0:
            continue
        s = q.diophantine(a * x + b * y + c, [x, y])
        box = {(u, v) for u in range(-12, 13) for v in range(-12, 13) if a * u + b * v + c == 0}
        if s.kind == "no_solution":
            assert not box and c % math.gcd(a, b) != 0
            continue
        fam = family_points(s, range(-40, 41))
        assert all(a * u + b * v + c == 0 for u, v in fam)
        assert box <= fam


@pytest.mark.parametrize("n", list(range(0, 130)) + [325, 1105, 5525, 2**10, 9 * 49 * 5])
def test_circles_list_every_integer_point(pool, x, y, n):
    s = q.diophantine(x**2 + y**2 - n, [x, y])
    want = circle_points(n)
    if not want:
        assert s.kind == "no_solution"
        return
    got = [(value(a), value(b)) for a, b in s.points]
    assert len(got) == len(set(got)) and set(got) == want


def test_circle_order_and_scaled_forms(pool, x, y):
    s = q.diophantine(x**2 + y**2 - 25, [x, y])
    pts = [(value(a), value(b)) for a, b in s.points]
    assert pts[:4] == [(3, 4), (4, 3), (0, 5), (5, 0)] and len(pts) == 12
    assert [tuple(map(value, p)) for p in q.diophantine(x**2 + y**2 - 65, [x, y]).points[:4]] == [(4, 7), (7, 4), (1, 8), (8, 1)]
    neg = q.diophantine(-x**2 - y**2 + 5, [x, y])
    assert {tuple(map(value, p)) for p in neg.points} == circle_points(5)
    assert q.diophantine(2 * x**2 + 2 * y**2 - 3, [x, y]).kind == "no_solution"
    big = 2**127 - 1  # a prime ≡ 3 (mod 4): no point; then a large square of it
    assert q.diophantine(x**2 + y**2 - big, [x, y]).kind == "no_solution"
    assert len(q.diophantine(x**2 + y**2 - big**2, [x, y]).points) == 4


@pytest.mark.parametrize(
    "lhs, lines",
    [
        ("x**2 - 4*y**2", {(2, 1), (2, -1)}),
        ("-4*x**2 + y**2", {(1, 2), (-1, 2)}),
        ("4*x**2 - y**2", {(1, 2), (1, -2)}),
        ("4*x**2 - 9*y**2", {(3, 2), (3, -2)}),
        ("x**2 - y**2", {(1, 1), (1, -1)}),
    ],
)
def test_zero_right_hand_side_gives_both_lines(pool, x, y, lhs, lines):
    e = eval(lhs, {"x": x, "y": y})
    s = q.diophantine(e, [x, y])
    assert s.kind == "parametric_linear" and len(s.families) == 2
    assert {tuple(value(c, {s.parameter: 1}) for c in f) for f in s.families} == lines
    fam = family_points(s, range(-20, 21))
    coeff = eval(lhs, {"x": 1, "y": 0}), eval(lhs, {"x": 0, "y": 1})
    box = {(u, v) for u in range(-12, 13) for v in range(-12, 13) if coeff[0] * u * u + coeff[1] * v * v == 0}
    assert box <= fam


def test_zero_right_hand_side_without_lines(pool, x, y):
    s = q.diophantine(2 * x**2 - 3 * y**2, [x, y])
    assert s.kind == "finite" and [[value(c) for c in p] for p in s.points] == [[0, 0]]


@pytest.mark.parametrize("D", [d for d in range(2, 200) if math.isqrt(d) ** 2 != d])
def test_pell_fundamental_is_the_least_solution(pool, x, y, D):
    s = q.diophantine(x**2 - D * y**2 - 1, [x, y])
    assert s.kind == "pell_fundamental" and value(s.pell_d) == D
    x0, y0 = map(value, s.fundamental)
    assert x0 * x0 - D * y0 * y0 == 1 and y0 > 0
    if D < 60:  # brute force: no smaller positive y solves it
        assert all(math.isqrt(1 + D * v * v) ** 2 != 1 + D * v * v for v in range(1, y0))


def test_pell_known_values(pool, x, y):
    assert tuple(map(value, q.diophantine(x**2 - 61 * y**2 - 1, [x, y]).fundamental)) == (1766319049, 226153980)
    assert tuple(map(value, q.diophantine(x**2 - 13 * y**2 - 1, [x, y]).fundamental)) == (649, 180)
    s = q.diophantine(-2 * x**2 + y**2 - 1, [x, y])  # y carries the positive coefficient
    assert tuple(map(value, s.fundamental)) == (3, 2)
    g = q.diophantine(x**2 - 2 * y**2 + 1, [x, y])
    assert g.kind == "pell_generalized" and value(g.pell_n) == -1
    assert tuple(map(value, g.pell_particular)) == (1, 1) and tuple(map(value, g.pell_unit)) == (3, 2)
    assert tuple(map(value, q.diophantine(x**2 - 2 * y**2 - 7, [x, y]).pell_particular)) == (3, 1)
    assert q.diophantine(2 * x**2 - 4 * y**2 - 3, [x, y]).kind == "no_solution"


@pytest.mark.parametrize("seed", range(2))
def test_generalised_pell_verdicts_against_brute_force(pool, x, y, seed):
    rng = random.Random(seed)
    for _ in range(40):
        D = rng.choice([d for d in range(2, 30) if math.isqrt(d) ** 2 != d])
        N = rng.choice([n for n in range(-40, 41) if n not in (0, 1)])
        s = q.diophantine(x**2 - D * y**2 - N, [x, y])
        if s.kind == "pell_generalized":
            x0, y0 = map(value, s.pell_particular)
            assert x0 * x0 - D * y0 * y0 == N
        else:  # proved absent: brute force finds nothing either
            assert s.kind == "no_solution"
            assert all(
                math.isqrt(N + D * v * v) ** 2 != N + D * v * v for v in range(0, 3000) if N + D * v * v >= 0
            )


@pytest.mark.parametrize(
    "make, code, text",
    [
        (lambda x, y: x / 2 + y - 1, "E-DIOPH-002", "coefficients must be rational integers"),
        (lambda x, y: x**3 + y - 1, "E-DIOPH-003", "degree > 2 is not supported"),
        (lambda x, y: x * y - 1, "E-DIOPH-003", "quadratic with linear or xy terms is not implemented"),
        (lambda x, y: x**2 + y, "E-DIOPH-003", "quadratic with linear or xy terms is not implemented"),
        (lambda x, y: x**2 - 4, "E-DIOPH-003", "unrecognized binary quadratic shape"),
        (lambda x, y: 2 * x**2 + 3 * y**2 - 5, "E-DIOPH-003", "equal coefficients for the ellipse case"),
        (lambda x, y: 2 * x**2 - 3 * y**2 - 5, "E-DIOPH-003", "leading x² coefficient 1 after gcd"),
        (lambda x, y: x**2 - 4 * y**2 - 1, "E-DIOPH-003", "no fundamental unit (D may be a perfect square)"),
        (lambda x, y: x * 0, "E-DIOPH-003", "zero polynomial"),
    ],
)
def test_refusals_are_coded(pool, x, y, make, code, text):
    with pytest.raises(q.DiophantineError) as err:
        q.diophantine(make(x, y), [x, y])
    assert err.value.code == code and text in str(err.value)
    assert "\nRemediation: " in str(err.value) and err.value.span is None


def test_argument_errors(pool, x, y, z):
    with pytest.raises(q.DiophantineError, match=r"\[E-DIOPH-001\] diophantine: not a polynomial: free symbol 'z'"):
        q.diophantine(z + x, [x, y])
    for bad in ([x], [x, y, z]):
        with pytest.raises(ValueError, match="diophantine requires exactly two Expr variables"):
            q.diophantine(x, bad)
    with pytest.raises(TypeError, match="vars"):
        q.diophantine(x, "xy")
    assert q.diophantine(2.0 * x + y - 1, [x, y]).kind == "parametric_linear"
    with pytest.raises(TypeError):
        q.DiophantineSolution()


def test_budget_and_cancel_stop_long_searches(pool, x, y):
    p = 2**89 - 1  # a prime ≡ 3 (mod 4): 2p² has the four points (±p, ±p)
    assert q.diophantine(x**2 + y**2 - 2 * p**2, [x, y]).kind == "finite"
    q.request_cancel()
    try:
        with pytest.raises(q.BudgetExceededError, match="E-BUDGET-003"):
            q.diophantine(x**2 - 1000003 * y**2 - 1, [x, y])
    finally:
        q.clear_cancel()


def test_circle_point_counts_match_r2_up_to_1000(pool, x, y):
    # r₂(n), the number of integer points of x² + y² = n, by brute force.
    squares = {i * i: i for i in range(32)}
    for n in range(1, 1001):
        r2 = sum((1 if n == a * a else 2) for a in range(-31, 32) if (n - a * a) in squares)
        s = q.diophantine(x**2 + y**2 - n, [x, y])
        assert (0 if s.kind == "no_solution" else len(s.points)) == r2, n
