"""Answers a reader can use: rational integrands whose sums over roots have
roots in square roots (nested at most once) come out as logarithms and
arctangents of real linear arguments, and binomials x^m·(a + b·xⁿ)^(r/s) with
(m + 1)/n + r/s an integer come out elementary through t = x^(n/s)/(a + b·xⁿ)^(1/s).
References: mpmath's quadrature of the integrand on cells where it is
continuous, and central differences of the answer against the integrand."""
import mpmath
import pytest

import quorvane as q


def real_cbrt(t):
    return mpmath.sign(t) * abs(t) ** (mpmath.mpf(1) / 3)


def cbrt(pool, u):
    return pool.func("cbrt", [u])


# name, integrand builder (pool, x, a) → Expr, reference f(t, a), value of the
# parameter a (None: no parameter; "positive": a declared positive), cells
# where f is continuous and F real (F(b) − F(a) is checked against
# quadrature there), points where F′ is compared with f.
CASES = [
    ("x3_times_a5_plus_x5_positive_a", lambda p, x, a: 1 / (x ** 3 * (a ** 5 + x ** 5)),
     lambda t, a: 1 / (t ** 3 * (a ** 5 + t ** 5)), ("positive", 1.3),
     [(0.3, 3.0), (-1.2, -0.2)], (0.5, 2.2, -0.4, -2.5)),
    ("x3_times_a5_plus_x5", lambda p, x, a: 1 / (x ** 3 * (a ** 5 + x ** 5)),
     lambda t, a: 1 / (t ** 3 * (a ** 5 + t ** 5)), ("real", 0.7),
     [(0.2, 2.5), (-0.6, -0.1)], (0.5, 2.2, -0.4, -2.5)),
    ("x5_plus_1", lambda p, x, a: 1 / (x ** 5 + 1), lambda t, a: 1 / (t ** 5 + 1), None,
     [(-0.9, 2.5)], (0.4, 1.7, -0.5, -2.1)),
    ("x4_plus_x2_plus_1", lambda p, x, a: 1 / (x ** 4 + x ** 2 + 1), lambda t, a: 1 / (t ** 4 + t ** 2 + 1), None,
     [(-3.0, 3.0)], (0.4, 1.7, -0.5, -2.1)),
    ("x6_plus_1", lambda p, x, a: 1 / (x ** 6 + 1), lambda t, a: 1 / (t ** 6 + 1), None,
     [(-3.0, 3.0)], (0.4, 1.7, -0.5, -2.1)),
    ("x8_plus_1", lambda p, x, a: 1 / (x ** 8 + 1), lambda t, a: 1 / (t ** 8 + 1), None,
     [(-3.0, 3.0)], (0.4, 0.9, 1.7, -0.5, -1.1, -2.1)),
    ("x4_plus_x2_plus_2", lambda p, x, a: 1 / (x ** 4 + x ** 2 + 2), lambda t, a: 1 / (t ** 4 + t ** 2 + 2), None,
     [(-3.0, 3.0)], (0.4, 1.7, -0.5, -2.1)),
    # A binomial factor xⁿ − c has the roots c^(1/n)·ω: real radicals, whatever
    # the residues' own polynomial (for 1/((x³ − 3)(x² + x + 1)) a general
    # cubic). Cells lie right of the real poles, where the logarithms are real.
    ("x3_minus_2", lambda p, x, a: 1 / (x ** 3 - 2), lambda t, a: 1 / (t ** 3 - 2), None,
     [(1.3, 4.0)], (0.4, 1.7, -0.5, -2.1)),
    ("x6_minus_2", lambda p, x, a: 1 / (x ** 6 - 2), lambda t, a: 1 / (t ** 6 - 2), None,
     [(1.2, 3.0)], (0.4, 1.7, -0.5, -2.1)),
    ("x2_times_x3_minus_2", lambda p, x, a: 1 / (x ** 2 * (x ** 3 - 2)), lambda t, a: 1 / (t ** 2 * (t ** 3 - 2)),
     None, [(1.3, 4.0)], (0.4, 1.7, -0.5, -2.1)),
    ("x3_minus_3_times_x2_plus_x_plus_1", lambda p, x, a: 1 / ((x ** 3 - 3) * (x ** 2 + x + 1)),
     lambda t, a: 1 / ((t ** 3 - 3) * (t ** 2 + t + 1)), None, [(1.5, 4.0)], (0.4, 1.7, -0.5, -2.1)),
    ("x_over_x5_plus_3", lambda p, x, a: x / (x ** 5 + 3), lambda t, a: t / (t ** 5 + 3), None,
     [(-1.2, 3.0)], (0.4, 1.7, -0.5, -2.1)),
    # Binomials with a logarithmic part. The real cube root cbrt is real on
    # the whole line, so the answer must be too, across x = 0 as well.
    ("cbrt_x3_plus_1_reciprocal", lambda p, x, a: 1 / cbrt(p, x ** 3 + 1), lambda t, a: 1 / real_cbrt(t ** 3 + 1),
     None, [(-0.9, 2.5), (-3.0, -1.1)], (0.4, 1.7, -0.5, -1.6, -2.8)),
    ("cbrt_x3_minus_1_reciprocal", lambda p, x, a: 1 / cbrt(p, x ** 3 - 1), lambda t, a: 1 / real_cbrt(t ** 3 - 1),
     None, [(1.1, 3.0), (-3.0, 0.9)], (1.6, 2.4, -0.5, 0.3, -2.8)),
    ("x3_over_cbrt_x3_plus_1", lambda p, x, a: x ** 3 / cbrt(p, x ** 3 + 1),
     lambda t, a: t ** 3 / real_cbrt(t ** 3 + 1), None, [(-0.9, 2.5), (-3.0, -1.1)], (0.4, 1.7, -0.5, -2.8)),
    ("x4_plus_1_fourth_root", lambda p, x, a: (x ** 4 + 1) ** p.rational(-1, 4),
     lambda t, a: (t ** 4 + 1) ** mpmath.mpf(-0.25), None, [(-3.0, 3.0)], (0.4, 1.7, -0.5, -2.8)),
    ("x3_plus_1_principal_power", lambda p, x, a: (x ** 3 + 1) ** p.rational(-1, 3),
     lambda t, a: (t ** 3 + 1) ** (-mpmath.mpf(1) / 3), None, [(-0.9, 2.5)], (0.4, 1.7, -0.5)),
    # The reciprocal of a power is a power of a power: (R^(1/3))^(−1).
    ("reciprocal_of_cube_root_power", lambda p, x, a: 1 / (x ** 3 + 1) ** p.rational(1, 3),
     lambda t, a: (t ** 3 + 1) ** (-mpmath.mpf(1) / 3), None, [(-0.9, 2.5)], (0.4, 1.7, -0.5)),
    ("reciprocal_of_fourth_root_power", lambda p, x, a: 1 / (x ** 4 + 1) ** p.rational(1, 4),
     lambda t, a: (t ** 4 + 1) ** mpmath.mpf(-0.25), None, [(-3.0, 3.0)], (0.4, 1.7, -0.5, -2.8)),
    ("x2_times_x3_plus_1_two_thirds", lambda p, x, a: 1 / (x ** 2 * (x ** 3 + 1) ** p.rational(2, 3)),
     lambda t, a: 1 / (t ** 2 * (t ** 3 + 1) ** (mpmath.mpf(2) / 3)), None, [(0.2, 2.5), (-0.9, -0.1)],
     (0.4, 1.7, -0.5)),
]


def value(F, bindings, mode="f64"):
    r = q.evaluate(F, bindings, mode=mode)
    assert r.status == "ok", (str(F), bindings, r.reason)
    return complex(r.value) if mode == "complex" else r.value


def setup(pool, case):
    name, build, reference, param, cells, points = case
    x = pool.symbol("x")
    bindings, a_value = {}, None
    a = None
    if param is not None:
        domain, a_value = param
        a = pool.symbol("a", domain) if domain == "positive" else pool.symbol("a")
    f = build(pool, x, a)
    if a is not None:
        bindings[a] = a_value
    return x, f, bindings, a_value


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_answer_is_real_readable_and_right(pool, case):
    name, build, reference, param, cells, points = case
    x, f, bindings, a_value = setup(pool, case)
    F = q.integrate(f, x).value
    text = str(F)
    assert "RootSum" not in text, text
    # Arctangents of linear arguments, no half-angle tangents.
    assert "tan(" not in text.replace("atan(", ""), text
    # F′ = f: by central differences where F is real, and at every point by
    # the derivative, which is real wherever f is (a logarithm of x − c from
    # the rational part is complex by a constant left of c).
    dF = q.diff(F, x).value
    for t in points:
        want = float(reference(mpmath.mpf(t), a_value))
        assert value(dF, {**bindings, x: t}) == pytest.approx(want, rel=1e-9, abs=1e-12), (t, text)
        h = 1e-5
        ends = [q.evaluate(F, {**bindings, x: t + s * h}, mode="f64") for s in (1, -1)]
        if all(r.status == "ok" for r in ends):
            assert (ends[0].value - ends[1].value) / (2 * h) == pytest.approx(want, rel=1e-6, abs=1e-8), (t, text)
    for lo, hi in cells:
        with mpmath.workdps(30):
            want = float(mpmath.quad(lambda s: reference(s, a_value), [lo, hi]))
        got = value(F, {**bindings, x: hi}) - value(F, {**bindings, x: lo})
        assert abs(got - want) <= 1e-9 * (1 + abs(want)), (lo, hi, got, want, text)


@pytest.mark.parametrize("build,longest", [
    (lambda x: 1 / (x ** 4 + x ** 2 + 2), 1000),
    (lambda x: 1 / (x ** 5 + 1), 1000),
    (lambda x: 1 / (x ** 8 + 1), 1500),
], ids=["x4_plus_x2_plus_2", "x5_plus_1", "x8_plus_1"])
def test_constants_in_nested_roots_are_reduced(pool, x, build, longest):
    # Evaluating the residues at the roots leaves products and quotients of
    # sums of nested square roots; reduced, each coefficient is a short sum
    # (the unreduced answer of 1/(x⁴ + x² + 2) ran past 2300 characters).
    text = str(q.integrate(build(x), x).value)
    assert len(text) <= longest, text


def test_principal_power_answer_differentiates_back_below_the_branch_point(pool, x):
    # (x³ + 1)^(−1/3) is the principal power: complex for x < −1, and the
    # answer, built on the same power, must differentiate back to it there
    # (just above the real line: on it the power's branch cut is refused).
    f = (x ** 3 + 1) ** pool.rational(-1, 3)
    F = q.integrate(f, x).value
    residual = q.diff(F, x).value - f
    for t in (-1.4, -2.2, -3.5):
        r = value(residual, {x: complex(t, 1e-4)}, "complex")
        assert abs(r) <= 1e-9, (t, r, str(F))


@pytest.mark.parametrize("build", [
    lambda p, x: 1 / cbrt(p, x ** 3 + 1) ** 2,          # (m + 1)/n + p = 1/3 − 2/3
    lambda p, x: x / cbrt(p, x ** 3 + 1),               # 2/3 − 1/3
    lambda p, x: (x ** 3 + 1) ** p.rational(1, 3),      # 1/3 + 1/3
], ids=["cbrt_squared", "x_over_cbrt", "cbrt_power"])
def test_binomials_outside_chebyshevs_cases_are_not_answered(pool, x, build):
    with pytest.raises(q.IntegrationError) as e:
        q.integrate(build(pool, x), x)
    assert e.value.code in ("E-INT-001", "E-INT-004")


def conjugate_quadratics(seed):
    """Coefficients of (x² + p·x + q)(x² + p̄·x + q̄), p, q in Q(√D) and p̄, q̄
    their conjugates: a quartic over Q that splits into quadratics over Q(√D)."""
    import random
    from fractions import Fraction as Fr
    rng = random.Random(seed)
    D = rng.choice([2, 3, 5, 6, 7])
    u, v, w, z = (Fr(rng.randint(-4, 4), rng.randint(1, 2)) for _ in range(4))
    v = v or Fr(1)
    # (x² + (u + v√D)x + (w + z√D))(x² + (u − v√D)x + (w − z√D))
    c3 = 2 * u
    c2 = u * u - D * v * v + 2 * w
    c1 = 2 * (u * w - D * v * z)
    c0 = w * w - D * z * z
    return [Fr(1), c3, c2, c1, c0]


@pytest.mark.parametrize("seed", range(12))
def test_random_quartics_split_over_a_quadratic_field(pool, x, seed):
    coeffs = conjugate_quadratics(seed)
    num = lambda c: pool.rational(c.numerator, c.denominator) if c.denominator != 1 else pool.integer(c.numerator)
    den = sum((num(c) * x ** (4 - i) for i, c in enumerate(coeffs)), pool.integer(0))
    f = (x + 2) / den
    try:
        F = q.integrate(f, x).value
    except q.IntegrationError:
        pytest.fail(f"declined {coeffs}")
    ref = lambda t: (t + 2) / mpmath.polyval([mpmath.mpf(c.numerator) / c.denominator for c in coeffs], t)
    poles = sorted(float(r.real) for r in mpmath.polyroots([mpmath.mpf(c.numerator) / c.denominator for c in coeffs],
                                                           maxsteps=200, extraprec=60) if abs(r.imag) < 1e-20)
    if any(abs(poles[i] - poles[i + 1]) < 1e-6 for i in range(len(poles) - 1)):
        pytest.skip("a double root: the quartic is a square")
    # A factor over Q leaves no sum over roots to write out; otherwise none may stay.
    assert "RootSum" not in str(F), (coeffs, str(F))
    edges = [min(poles + [3.0]) - 6.0] + poles + [max(poles + [-3.0]) + 6.0]
    checked = 0
    for lo, hi in zip(edges, edges[1:]):
        a, b = lo + 0.05 * (hi - lo) if lo in poles else lo, hi - 0.05 * (hi - lo) if hi in poles else hi
        if b - a < 0.2:
            continue
        ra = q.evaluate(F, {x: a}, mode="f64")
        rb = q.evaluate(F, {x: b}, mode="f64")
        if ra.status != "ok" or rb.status != "ok":
            continue  # a logarithm of x − c left of its root, complex by a constant
        with mpmath.workdps(30):
            want = float(mpmath.quad(ref, [a, b]))
        assert abs((rb.value - ra.value) - want) <= 1e-8 * (1 + abs(want)), (coeffs, a, b, str(F))
        checked += 1
    assert checked >= 1, (coeffs, str(F))
