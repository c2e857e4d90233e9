"""cbrt, the real cube root (cbrt(−8) = −2): its values, its derivative, and the
antiderivatives of integrands holding it, which must be real and right where the
radicand is negative too. References: mpmath quadrature of sign(t)·|t|^(1/3)
(mpmath.cbrt is the principal root) and mpmath's numerical derivative."""
from fractions import Fraction

import mpmath
import pytest

import quorvane as q
from quorvane import ArbBall

def real_cbrt(t):
    return mpmath.sign(t) * abs(t) ** (mpmath.mpf(1) / 3)


@pytest.fixture
def c(pool):
    return lambda u: pool.func("cbrt", [u])


def value(F, x, t):
    r = q.evaluate(F, {x: t}, mode="f64")
    assert r.status == "ok", (str(F), t, r.reason)
    return r.value


# name, integrand (x, cbrt) → Expr, its real reference, intervals, break points
# inside them (zeros of the radicand, where quadrature needs a node). Every
# integrand is real for x < 0; the answer must be too, and continuous across
# the radicand's zeros.
CASES = [
    ("cbrt_x", lambda x, c: c(x), lambda t: real_cbrt(t), [(-3.1, -0.4), (0.5, 2.9), (-2.0, 1.5)], [0]),
    ("x_over_cbrt_x2_plus_1", lambda x, c: x / c(x ** 2 + 1), lambda t: t / real_cbrt(t * t + 1),
     [(-3.0, -0.5), (-1.2, 2.5)], []),
    ("cbrt_linear", lambda x, c: c(2 * x + 3), lambda t: real_cbrt(2 * t + 3), [(-3.1, -1.6), (-3.1, 2.0)], [-1.5]),
    ("x2_cbrt_x3_plus_1", lambda x, c: x ** 2 * c(x ** 3 + 1), lambda t: t ** 2 * real_cbrt(t ** 3 + 1),
     [(-3.0, -1.2), (-2.5, 1.0)], [-1]),
    ("x5_cbrt_x3_plus_1", lambda x, c: x ** 5 * c(x ** 3 + 1), lambda t: t ** 5 * real_cbrt(t ** 3 + 1),
     [(-2.0, 1.0)], [-1]),
    ("x_plus_x2_cbrt_x3_minus_1", lambda x, c: x + x ** 2 * c(x ** 3 - 1),
     lambda t: t + t ** 2 * real_cbrt(t ** 3 - 1), [(-2.0, 2.0)], [1]),
    ("x_cbrt_x", lambda x, c: x * c(x), lambda t: t * real_cbrt(t), [(-2.5, 1.5)], [0]),
    ("one_over_cbrt_x", lambda x, c: 1 / c(x), lambda t: 1 / real_cbrt(t), [(-3.0, -0.2), (-1.0, 2.0)], [0]),
    ("cbrt_one_minus_x", lambda x, c: c(1 - x), lambda t: real_cbrt(1 - t), [(0.2, 3.0)], [1]),
    # Logarithms of cbrt(x) + 1, negative for x < −1: the answer must write them
    # real there as well, not only where the radicand is positive.
    ("cbrt_x_over_x_plus_1", lambda x, c: c(x) / (x + 1), lambda t: real_cbrt(t) / (t + 1),
     [(-3.1, -1.3), (-0.8, -0.1), (-0.5, 2.0)], [0]),
    ("one_over_one_plus_cbrt_x", lambda x, c: 1 / (1 + c(x)), lambda t: 1 / (1 + real_cbrt(t)),
     [(-3.1, -1.3), (-0.8, 2.0)], [0]),
    ("sin_cbrt_x", lambda x, c: q.sin(c(x)), lambda t: mpmath.sin(real_cbrt(t)), [(-3.0, 2.0)], [0]),
]

def cube_root_powers(e):
    """The exponents k of the powers cbrt(u)^k in e."""
    n = e.node()
    if n[0] == "pow" and n[1].node()[:2] == ["func", "cbrt"] and n[2].node()[0] == "integer":
        return [int(n[2].node()[1])]
    children = n[1] if n[0] in ("add", "mul") else n[1:] if n[0] == "pow" else n[2] if n[0] == "func" else []
    return [k for c in children for k in cube_root_powers(c)]


# Negative and positive points away from every radicand zero and pole above.
POINTS = (-2.7, -1.9, -0.6, 0.3, 1.7)


@pytest.mark.parametrize("name,build,reference,intervals,breaks", CASES, ids=[k[0] for k in CASES])
def test_answers_are_real_and_agree_with_quadrature(pool, x, c, name, build, reference, intervals, breaks):
    f = build(x, c)
    r = q.integrate(f, x)
    assert r.verification["status"] in ("exactly_verified", "numerically_checked")
    assert "cbrt" in str(r.value)
    # cbrt(u)³ is u: an answer writes (3/4)·x·cbrt(x), not (3/4)·cbrt(x)⁴.
    assert all(abs(k) < 3 for k in cube_root_powers(r.value)), str(r.value)
    # cbrt back, not a principal power: a value at every real point, negative ones included.
    for t in POINTS:
        value(r.value, x, t)
    for a, b in intervals:
        with mpmath.workdps(30):
            want = mpmath.quad(reference, [a] + [p for p in breaks if a < p < b] + [b])
        got = value(r.value, x, b) - value(r.value, x, a)
        assert abs(got - want) <= 1e-9 * (1 + abs(want)), (name, a, b, got, want, str(r.value))


@pytest.mark.parametrize("build", [
    lambda x, c: 1 / c(x ** 2 + 1),
    lambda x, c: c(x ** 2 + 1),
    lambda x, c: c(x ** 3 + 1),
    lambda x, c: x / c(x ** 3 + 1),
], ids=["one_over_cbrt_x2_plus_1", "cbrt_x2_plus_1", "cbrt_x3_plus_1", "x_over_cbrt_x3_plus_1"])
def test_non_elementary_integrands_are_not_answered(pool, x, c, build):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(x, c), x)
    assert e.value.code in ("E-INT-001", "E-INT-004")


@pytest.mark.parametrize("build", [
    lambda x, c: c(x) * x ** Fraction(1, 3),
    lambda x, c: c(x) + x ** Fraction(1, 3),
    lambda x, c: x ** 2 * c(x ** 3 + 1) * (x ** 3 + 1) ** Fraction(1, 3),
], ids=["product", "sum", "pullback"])
def test_real_and_principal_roots_are_not_taken_for_one(pool, x, c, build):
    """Where x < 0, cbrt(x) is real and x^(1/3) is not: an answer must differentiate
    back to the integrand there, in complex values, or there must be none."""
    f = build(x, c)
    try:
        F = q.integrate(f, x).value
    except q.IntegrationError as e:
        assert e.code == "E-INT-001"
        return
    residual = q.diff(F, x).value - f
    for t in (-2.3, -0.7, 0.4, 1.9):
        r = q.evaluate(residual, {x: complex(t, 0)}, mode="complex")
        assert r.status == "ok" and abs(r.value) < 1e-9, (str(F), t, r.value)


@pytest.mark.parametrize("radicand,reference", [
    (lambda x: x, lambda t: t),
    (lambda x: x ** 2 + 1, lambda t: t * t + 1),
    (lambda x: 2 * x - 3, lambda t: 2 * t - 3),
    (lambda x: q.sin(x), mpmath.sin),
], ids=["x", "x2_plus_1", "linear", "sin"])
def test_derivative_of_cbrt_at_both_signs(pool, x, c, radicand, reference):
    d = q.diff(c(radicand(x)), x).value
    for t in (-2.6, -1.1, 0.4, 2.2, 3.7):
        with mpmath.workdps(30):
            want = mpmath.diff(lambda s: real_cbrt(reference(s)), mpmath.mpf(t))
        assert value(d, x, t) == pytest.approx(float(want), rel=1e-9), t


def test_values_at_negative_points(pool, x, c):
    e = c(x)
    assert q.evaluate(e, {x: -8.0}, mode="f64").value == -2.0
    assert q.eval_expr(c(x ** 2 - 9), {x: 1.0}) == -2.0
    ball = q.evaluate(e, {x: ArbBall(-27.0)}, mode="interval").value
    assert ball.contains(-3.0) and not ball.contains(3.0)
    # On the real line the complex evaluator gives the real root; off it no branch
    # continues both signs, and the point is refused with the code of an
    # unsupported function.
    assert q.evaluate(e, {x: -8 + 0j}, mode="complex").value == -2
    off = q.evaluate(e, {x: 1j}, mode="complex")
    assert (off.status, off.reason) == ("unsupported", "E-EVAL-005")
    compiled = q.compile_expr(c(x ** 2 - 9) + x, [x])
    assert [compiled([t]) for t in (1.0, -1.0)] == [pytest.approx(-1.0), pytest.approx(-3.0)]


@pytest.mark.parametrize("binding,mode,code", [
    (0.0, "f64", "E-EVAL-009"),
    (ArbBall(0.0), "interval", "E-EVAL-010"),
    (0j, "complex", "E-EVAL-004"),
])
def test_derivative_at_the_vertical_tangent_is_refused(pool, x, c, binding, mode, code):
    d = q.diff(c(x), x).value
    r = q.evaluate(d, {x: binding}, mode=mode)
    assert (r.status, r.reason) == ("unsupported", code)


def test_prints_and_substitutes(pool, x, c):
    assert str(c(x)) == "cbrt(x)"
    assert q.evaluate(q.subs(c(x + 1), {x: pool.integer(-9)}), {}, mode="f64").value == -2.0
