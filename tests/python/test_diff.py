"""diff, diff_forward and grad from Python: step logs, values checked numerically, errors."""
import fractions
import math
import random

import mpmath
import pytest

import quorvane as q


def value_at(e, x, at):
    """The midpoint of the ball value: the ball backend knows every built-in function."""
    r = q.evaluate(e, {x: q.ArbBall(at)})
    assert r.status == "ok", r.reason
    return r.value.mid


def central_difference(f, at, h=1e-6):
    return (f(at + h) - f(at - h)) / (2 * h)


def rules(result):
    return [s["rule"] for s in result.steps]


# Each row: f(x) as an expression, the same f in Python, a point where f is smooth.
DERIVATIVES = [
    ("poly", lambda x: (x + 1) ** 3 - 4 * x, lambda t: (t + 1) ** 3 - 4 * t, 0.7),
    ("product", lambda x: x * q.sin(x) * q.exp(x), lambda t: t * math.sin(t) * math.exp(t), 0.3),
    ("quotient", lambda x: q.cos(x) / (x ** 2 + 1), lambda t: math.cos(t) / (t * t + 1), 1.3),
    ("chain", lambda x: q.sin(q.cos(x ** 2)), lambda t: math.sin(math.cos(t * t)), 0.4),
    ("log_sqrt", lambda x: q.log(x) * q.sqrt(x), lambda t: math.log(t) * math.sqrt(t), 2.2),
    ("rational_power", lambda x: x ** fractions.Fraction(3, 2) - x ** -2, lambda t: t ** 1.5 - t ** -2, 1.7),
    ("registry", lambda x: q.tan(x) + q.atan(x) * q.sinh(x), lambda t: math.tan(t) + math.atan(t) * math.sinh(t), 0.5),
    ("two_arguments", lambda x: q.atan2(x, x + 2), lambda t: math.atan2(t, t + 2), 0.8),
    # Products that repeat factors: each distinct factor's term is built once and reused for its
    # copies, in short products and in long ones (past 16 factors).
    ("repeated_factors", lambda x: x * q.sin(x) * x * (x + 1) * q.sin(x) * x,
     lambda t: t ** 3 * math.sin(t) ** 2 * (t + 1), 0.9),
    ("many_repeated_factors", lambda x: math.prod([x + 1 if i % 3 else q.sin(x) for i in range(20)]),
     lambda t: math.sin(t) ** 7 * (t + 1) ** 13, 0.6),
]


@pytest.mark.parametrize("name,build,reference,at", DERIVATIVES, ids=[r[0] for r in DERIVATIVES])
@pytest.mark.parametrize("engine", [q.diff, q.diff_forward])
def test_derivatives_agree_with_central_differences(x, name, build, reference, at, engine):
    d = engine(build(x), x).value
    assert value_at(d, x, at) == pytest.approx(central_difference(reference, at), rel=1e-6, abs=1e-8)


# Integer polynomials go through the coefficient-list shortcut: small ones in machine words, larger
# coefficients (past 2^48, or overflowing a word on the way: (x + 2^40)^2) in exact integers. Each row
# builds f(x) from the pool's constructors, so shared parts, zero parts and 0^0 reach the shortcut as built.
POLYNOMIALS = [
    ("shared_powers", lambda p, x: (lambda s: s * s + s ** 3)(x ** 2 + p.integer(3) * x - p.integer(7))),
    ("word_edge", lambda p, x: p.integer(2 ** 47) * x ** 3 - p.integer(2 ** 47 - 1) * x),
    ("past_the_word", lambda p, x: p.integer(2 ** 62) * x ** 2 + p.integer(-(2 ** 63)) * x ** 5),
    ("overflow_on_the_way", lambda p, x: (x + p.integer(2 ** 40)) ** 2 * (x - p.integer(2 ** 40))),
    ("word_edge_at_the_top_degree", lambda p, x: p.integer(2 ** 47) * x ** 64 + x),
    ("degree_past_small", lambda p, x: (x + p.integer(1)) ** 70),
    ("cancelling", lambda p, x: (x + p.integer(1)) ** 2 - x ** 2 - p.integer(2) * x),
    ("zero_base_and_power", lambda p, x: p.integer(0) ** p.integer(0) * x + (x - x) ** p.integer(3)),
    ("exact_rational", lambda p, x: p.rational(6, 3) * x ** 3),
    ("powers_of_the_variable", lambda p, x: p.integer(5) * x ** 0 + x ** 1 + x ** 2 * x ** 3 + (x ** 2) ** 3
     + (p.integer(2) * x) ** 3 + p.integer(7)),
    ("shared_power_of_the_variable", lambda p, x: (lambda s: (s + p.integer(1)) * (s - p.integer(2)) * s)(x ** 3)),
]


@pytest.mark.parametrize("name,build", POLYNOMIALS, ids=[r[0] for r in POLYNOMIALS])
def test_polynomial_derivatives_are_exact(pool, x, name, build):
    sympy = pytest.importorskip("sympy")
    sx = sympy.Symbol("x")
    f = build(pool, x)
    r = q.diff(f, x)
    assert rules(r)[0] == "diff_univariate_poly"
    want = sympy.expand(sympy.diff(sympy.sympify(str(f).replace("^", "**"), locals={"x": sx}), sx))
    assert sympy.expand(sympy.sympify(str(r.value).replace("^", "**"), locals={"x": sx})) == want


# Exponents at and past the ends of a machine word, where k - 1 leaves the word or k is not in it.
WORD_EDGE_EXPONENTS = [2, -1, 2 ** 63 - 1, 2 ** 63, -2 ** 63, -2 ** 63 + 1, 2 ** 64 + 3, -2 ** 64]


@pytest.mark.parametrize("k", WORD_EDGE_EXPONENTS)
def test_power_rule_is_exact_at_the_ends_of_a_word(pool, x, k):
    sympy = pytest.importorskip("sympy")
    sx = sympy.Symbol("x")
    r = q.diff(q.sin(x) ** pool.integer(k), x)
    assert "power_rule" in rules(r)
    got = sympy.sympify(str(r.value).replace("^", "**"), locals={"x": sx})
    assert sympy.simplify(got - k * sympy.sin(sx) ** (k - 1) * sympy.cos(sx)) == 0


def test_grad_agrees_with_diff(pool, x, y):
    f = x * y * q.sin(x) + y ** 3 / (x + 2)
    parts = q.grad(f, [x, y, x])
    assert len(parts) == 3 and parts[0] == parts[2]
    for part, var in zip(parts, (x, y)):
        for at in ((0.3, 0.9), (1.1, -0.4)):
            env = dict(zip((x, y), at))
            assert q.evaluate(part, env).value == pytest.approx(q.evaluate(q.diff(f, var).value, env).value,
                                                                 rel=1e-12)


def test_grad_in_many_variables_agrees_with_diff(pool):
    """Past a handful of variables the dependence test looks them up in a set: every listed variable is
    still found, one absent from f or only in a term that vanishes gets an exact 0."""
    vs = [pool.symbol(f"v{i}") for i in range(12)]
    absent = pool.symbol("absent")
    half = fractions.Fraction(1, 2)
    f = (pool.add(vs) ** 3 + pool.add([q.sin(vs[i] * vs[(i + 1) % 12]) for i in range(12)])
         + q.exp(vs[0] * vs[7]) / (1 + vs[3] ** 2) + (vs[11] - vs[11]) ** half * vs[5])
    listed = vs + [absent, vs[4]]
    parts = q.grad(f, listed)
    assert len(parts) == len(listed) and parts[-1] == parts[4] and parts[12] == pool.integer(0)
    env = {v: 0.1 + 0.07 * i for i, v in enumerate(vs)}
    compared = 0
    for part, var in zip(parts[:12], vs):
        want = q.evaluate(q.diff(f, var).value, env).value
        assert q.evaluate(part, env).value == pytest.approx(want, rel=1e-12)
        compared += 1
    assert compared == 12


def test_step_logs(pool, x, y):
    """The rule steps come first, children before parents; the simplifier's steps follow."""
    cases = [
        ((x + 1) ** 3, ["diff_univariate_poly"], 3 + 6 * x + 3 * x ** 2),
        # Word-sized and exact coefficients make the same terms: a lone 1, x for x^1, gaps left out.
        (x ** 5 - 3 * x ** 2 + x, ["diff_univariate_poly"], 1 + pool.integer(-6) * x + 5 * x ** 4),
        ((x + 2 ** 50) ** 2, ["diff_univariate_poly"], 2 ** 51 + 2 * x),
        (x * y, ["diff_identity", "diff_const", "product_rule"], y),
        (q.sin(x) ** 0, ["power_rule_n0"], pool.integer(0)),
        (q.tan(x), ["diff_identity", "diff_primitive_registry"], None),
        (pool.integer(2) + pool.integer(3), ["diff_univariate_poly"], pool.integer(0)),
    ]
    for expr, walk, value in cases:
        r = q.diff(expr, x)
        assert rules(r)[:len(walk)] == walk, expr
        assert r.steps[len(walk) - 1]["before"] == str(expr)
        if value is not None:
            assert r.value == value, expr
    # The forward engine's one step is followed by the tidying steps, as diff's rule steps are.
    fwd = q.diff_forward(x * q.sin(x), x)
    assert rules(fwd)[0] == "diff_forward" and len(fwd.steps) > 1
    assert fwd.steps[0]["after"] == str(fwd.value)
    assert fwd.derivation.count("\n") == len(fwd.steps) - 1


@pytest.mark.parametrize("build,engine,code,message", [
    (lambda x, y: x ** y, q.diff, "E-DIFF-002", "cannot differentiate power with non-integer exponent"),
    (lambda x, y: q.abs(x), q.diff, "E-DIFF-001", "cannot differentiate unknown function 'abs'"),
    (lambda x, y: q.floor(x), q.diff, "E-DIFF-001", "cannot differentiate unknown function 'floor'"),
    (lambda x, y: x ** y, q.diff_forward, "E-DIFF-004", "diff_forward: non-integer exponent"),
    (lambda x, y: q.abs(x), q.diff_forward, "E-DIFF-003", "diff_forward: unknown function 'abs'"),
    (lambda x, y: x ** y, lambda e, v: q.grad(e, [v]), "E-DIFF-002", "cannot differentiate power with non-integer exponent"),
    (lambda x, y: q.abs(x), lambda e, v: q.grad(e, [v]), "E-DIFF-001", "cannot differentiate unknown function 'abs'"),
])
def test_diff_errors_are_coded(x, y, build, engine, code, message):
    with pytest.raises(q.DiffError) as info:
        engine(build(x, y), x)
    assert info.value.code == code
    if message:
        assert str(info.value).startswith(f"[{code}] {message}\nRemediation: ")


def chain(pool, depth):
    e = pool.symbol("x")
    for _ in range(depth - 1):
        e = pool.func("sin", [e])
    return e


def test_depth_guard_comes_first(pool):
    x = pool.symbol("x")
    z = pool.symbol("z")
    deep = chain(pool, 2049)
    for call in (lambda: q.diff(deep, z), lambda: q.diff_forward(deep, z), lambda: q.grad(deep, [z])):
        with pytest.raises(q.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"
    at_limit = chain(pool, 2048)
    zero = pool.integer(0)
    assert q.diff_forward(at_limit, z).value == zero and q.grad(at_limit, [z]) == [zero]


def test_argument_and_pool_errors(pool, x):
    other = q.ExprPool().symbol("x")
    with pytest.raises(q.PoolError):
        q.diff(x ** 2, other)
    with pytest.raises(q.PoolError):
        q.grad(x ** 2, [x, other])
    with pytest.raises(TypeError, match="argument 'vars'"):
        q.grad(x, "x")
    with pytest.raises(TypeError, match="argument 'var'"):
        q.diff(x, "x")
    with pytest.raises(TypeError, match="argument 'expr'"):
        q.diff_forward(1, x)


def test_derivative_var_reaches_the_result(x):
    r = q.diff(x ** 2, x)
    assert isinstance(r, q.DerivedResult) and r.value == 2 * x


def reference_value(e, x, at):
    """The derivative's value from the ball evaluator (mid), or None when it is not a real number there."""
    r = q.evaluate(e, {x: q.ArbBall(at)})
    return r.value.mid if r.status == "ok" else None


ENGINES = {
    "diff": lambda e, x: q.diff(e, x).value,
    "diff_forward": lambda e, x: q.diff_forward(e, x).value,
    "grad": lambda e, x: q.grad(e, [x])[0],
}

# Functions that grad and diff_forward once passed over as 0: each row is f(x), the same f in mpmath and a
# point inside its real domain. Every engine must give mpmath's derivative there.
REGISTRY_DERIVATIVES = [
    (lambda x: q.sinh(x), mpmath.sinh, 0.7),
    (lambda x: q.cosh(x), mpmath.cosh, 0.7),
    (lambda x: q.tanh(x), mpmath.tanh, 0.7),
    (lambda x: q.asin(x / 2), lambda t: mpmath.asin(t / 2), 0.7),
    (lambda x: q.acos(x / 2), lambda t: mpmath.acos(t / 2), 0.7),
    (lambda x: q.asinh(x), mpmath.asinh, 0.7),
    (lambda x: q.acosh(x + 2), lambda t: mpmath.acosh(t + 2), 0.7),
    (lambda x: q.atanh(x / 3), lambda t: mpmath.atanh(t / 3), 0.7),
    (lambda x: q.gamma(x + 1), lambda t: mpmath.gamma(t + 1), 0.7),
    (lambda x: q.erf(x), mpmath.erf, 0.7),
    (lambda x: q.erfc(x), mpmath.erfc, 0.7),
    (lambda x: q.digamma(x + 1), lambda t: mpmath.digamma(t + 1), 0.7),
    (lambda x: q.lambert_w(x), mpmath.lambertw, 0.7),
    (lambda x: q.dilog(x / 2), lambda t: mpmath.polylog(2, t / 2), 0.7),
    (lambda x: q.exp_integral_ei(x), mpmath.ei, 0.7),
    (lambda x: q.log_integral(x + 2), lambda t: mpmath.li(t + 2), 0.7),
    (lambda x: q.sin_integral(x), mpmath.si, 0.7),
    (lambda x: q.cosh_integral(x), mpmath.chi, 0.7),
    (lambda x: q.fresnels(x), mpmath.fresnels, 0.7),
    (lambda x: q.atan2(x, x + 2), lambda t: mpmath.atan2(t, t + 2), 0.7),
    (lambda x: q.tan(x) * x ** fractions.Fraction(3, 2), lambda t: mpmath.tan(t) * t ** 1.5, 0.7),
]


@pytest.mark.parametrize("engine", ENGINES)
def test_registry_functions_are_differentiated_by_every_engine(x, engine):
    for build, reference, at in REGISTRY_DERIVATIVES:
        e = build(x)
        got = reference_value(ENGINES[engine](e, x), x, at)
        assert got == pytest.approx(float(mpmath.diff(reference, at)), rel=1e-9), str(e)


@pytest.mark.parametrize("engine", ENGINES)
def test_what_has_no_derivative_is_refused_and_constants_give_zero(pool, x, y, engine):
    refused = {"diff": ("E-DIFF-001", "E-DIFF-002"), "diff_forward": ("E-DIFF-003", "E-DIFF-004"),
               "grad": ("E-DIFF-001", "E-DIFF-002")}[engine]
    for e, which in [(q.abs(x), 0), (pool.func("f", [x]), 0), (q.floor(x) * x, 0), (x ** y, 1),
                     (pool.integer(2) ** x, 1)]:
        with pytest.raises(q.DiffError) as info:
            ENGINES[engine](e, x)
        assert info.value.code == refused[which], str(e)
    # Free of x: 0, with no 0·∞ left from 0^(1/2) or dilog(0), and no refusal for what holds only y.
    zero = pool.integer(0)
    for e in [pool.integer(0) ** fractions.Fraction(1, 2), q.dilog(pool.integer(0)), q.abs(y), y ** y,
              pool.func("f", [y])]:
        assert ENGINES[engine](e, x) == zero, str(e)
    # Holding x without depending on it: zero by a zero factor, or a base that only simplifies to zero.
    half = fractions.Fraction(1, 2)
    for e in [(0 * x) ** half, (x * 0) ** 0, q.sqrt(x - x), (x - x) ** half * y, q.sin(q.sqrt(0 * x)) + y,
              (x * 0) ** 0 * (x * 0) ** half]:
        assert ENGINES[engine](e, x) == zero, str(e)
    assert q.grad((y * 0) ** 0, [x, y]) == [zero, zero]
    assert q.grad((x - x) ** half * x + y, [x, y]) == [zero, pool.integer(1)]


@pytest.mark.parametrize("engine", ENGINES)
def test_piecewise_is_differentiated_branch_by_branch(pool, x, y, engine):
    cond = pool.gt(x, pool.integer(0))
    e = q.piecewise([(cond, x ** 2 * y)], q.sin(x))
    assert ENGINES[engine](e, x) == q.diff(e, x).value == q.piecewise([(cond, 2 * x * y)], q.cos(x))


def test_acosh_derivative_keeps_its_sign_left_of_minus_one(x):
    """acosh is real-valued up to the constant iπ for x < −1, so its derivative there is −1/√(x² − 1)."""
    for engine in ENGINES.values():
        d = engine(q.acosh(x), x)
        for at in (-2.5, 1.5):
            got = q.evaluate(d, {x: at}, mode="complex").value
            want = complex(mpmath.diff(mpmath.acosh, at))
            assert got == pytest.approx(want, rel=1e-12), (str(d), at)


# --- randomized differential test against mpmath ---------------------------------------------

# (name, our constructor, mpmath function); log and sqrt are applied to u² + 1, so every
# expression is real and smooth on the whole line.
RANDOM_FUNCTIONS = [
    ("sin", q.sin, mpmath.sin), ("cos", q.cos, mpmath.cos),
    ("exp", lambda u: q.exp(u / 4), lambda t: mpmath.exp(t / 4)),
    ("atan", q.atan, mpmath.atan), ("tanh", q.tanh, mpmath.tanh), ("asinh", q.asinh, mpmath.asinh),
    ("erf", q.erf, mpmath.erf), ("sinh", lambda u: q.sinh(u / 4), lambda t: mpmath.sinh(t / 4)),
    ("log", lambda u: q.log(u * u + 1), lambda t: mpmath.log(t * t + 1)),
    ("sqrt", lambda u: q.sqrt(u * u + 1), lambda t: mpmath.sqrt(t * t + 1)),
]


def random_expression(rng, x, y, pool, depth):
    """A random expression in x and y as (ours, mpmath lambda of (x, y))."""
    if depth == 0 or rng.random() < 0.2:
        pick = rng.random()
        if pick < 0.5:
            return x, lambda a, b: a
        if pick < 0.75:
            return y, lambda a, b: b
        k = rng.randint(-3, 4)
        return pool.integer(k), lambda a, b: mpmath.mpf(k)
    kind = rng.random()
    if kind < 0.4:
        _, ours, theirs = rng.choice(RANDOM_FUNCTIONS)
        e, f = random_expression(rng, x, y, pool, depth - 1)
        return ours(e), lambda a, b: theirs(f(a, b))
    if kind < 0.5:
        e, f = random_expression(rng, x, y, pool, depth - 1)
        n = rng.choice([2, 3])
        return e ** n, lambda a, b: f(a, b) ** n
    parts = [random_expression(rng, x, y, pool, depth - 1) for _ in range(rng.randint(2, 3))]
    if kind < 0.8:
        return pool.add([e for e, _ in parts]), lambda a, b: mpmath.fsum(f(a, b) for _, f in parts)
    return pool.mul([e for e, _ in parts]), lambda a, b: mpmath.fprod(f(a, b) for _, f in parts)


def test_randomized_derivatives_against_mpmath(pool, x, y):
    rng = random.Random(20261214)
    mpmath.mp.dps = 30
    checked = 0
    for _ in range(250):
        e, f = random_expression(rng, x, y, pool, 4)
        at = (rng.uniform(-1.5, 1.5), rng.uniform(-1.5, 1.5))
        want = [float(mpmath.diff(lambda t: f(t, at[1]), at[0])), float(mpmath.diff(lambda t: f(at[0], t), at[1]))]
        env = {x: q.ArbBall(at[0]), y: q.ArbBall(at[1])}
        got = {
            "diff": [q.diff(e, v).value for v in (x, y)],
            "diff_forward": [q.diff_forward(e, v).value for v in (x, y)],
            "grad": q.grad(e, [x, y]),
        }
        for engine, parts in got.items():
            for part, w in zip(parts, want):
                r = q.evaluate(part, env)
                assert r.status == "ok", (engine, str(e), str(part), r.reason)
                assert r.value.mid == pytest.approx(w, rel=1e-8, abs=1e-10), (engine, str(e), at)
                checked += 1
    assert checked == 250 * 6


# A constant argument, or a radicand factor free of the variable, that takes the value 0 where the derivative
# is plain: each row is f(x, y), a point with that value 0 and the derivative by x there.
VANISHING_CONSTANTS = [
    ("elliptic_f_at_m0", lambda x, y: q.elliptic_f(x, y * 0), {"x": 0.7, "y": 1.0}, 1.0),
    ("elliptic_e_at_m0", lambda x, y: q.elliptic_e(x, y * 0), {"x": 0.7, "y": 1.0}, 1.0),
    ("cube_root_factor", lambda x, y: (x ** 2 * y) ** fractions.Fraction(1, 3), {"x": 1.5, "y": 0.0}, 0.0),
    ("sqrt_two_moving_factors", lambda x, y: q.sqrt(y * x * q.sin(x)), {"x": 0.9, "y": 0.0}, 0.0),
]


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("name,build,at,want", VANISHING_CONSTANTS, ids=[r[0] for r in VANISHING_CONSTANTS])
def test_a_constant_that_vanishes_leaves_the_derivative_defined(pool, x, y, engine, name, build, at, want):
    d = ENGINES[engine](build(x, y), x)
    r = q.evaluate(d, {x: at["x"], y: at["y"]})
    assert r.status == "ok" and r.value == pytest.approx(want, abs=1e-12), (str(d), r.reason)


# An argument that depends on x only in form (it simplifies to 0, or to a constant): its partial,
# which may divide by 0 there, must drop out as a literal 0's does, in every engine alike. Each row
# is f(x) and a reference for f that mpmath differentiates.
FORMAL_PARAMETERS = [
    ("elliptic_f_m_x3_minus_x3", lambda x: q.elliptic_f(x, x ** 3 - x ** 3), lambda t: mpmath.ellipf(t, 0)),
    ("elliptic_e_m_x3_minus_x3", lambda x: q.elliptic_e(x, x ** 3 - x ** 3), lambda t: mpmath.ellipe(t, 0)),
    ("elliptic_f_m_trig_zero", lambda x: q.elliptic_f(x, q.sin(x) ** 2 + q.cos(x) ** 2 - 1),
     lambda t: mpmath.ellipf(t, 0)),
    ("elliptic_pi_n_and_m_zero", lambda x: q.elliptic_pi(x * x - x ** 2, x, x ** 3 - x ** 3),
     lambda t: mpmath.ellippi(0, t, 0)),
    ("acos_of_cos_of_x_minus_x", lambda x: q.acos(q.cos(x - x)), lambda t: 0 * t),
    ("asin_of_one_plus_sin_of_x_minus_x", lambda x: q.asin(1 + q.sin(x - x)), lambda t: mpmath.pi / 2 + 0 * t),
    ("acos_of_a_sum_that_is_one", lambda x: q.acos(q.cos(x) - q.cos(x) + 1), lambda t: 0 * t),
    # A parameter that does move keeps its partial.
    ("elliptic_f_m_moves", lambda x: q.elliptic_f(x, x ** 2 / 4 - x ** 2 / 8), lambda t: mpmath.ellipf(t, t * t / 8)),
]


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("name,build,ref", FORMAL_PARAMETERS, ids=[r[0] for r in FORMAL_PARAMETERS])
def test_a_parameter_that_vanishes_once_simplified_drops_its_partial(pool, x, engine, name, build, ref):
    d = ENGINES[engine](build(x), x)
    for at in (0.7, -0.4):
        r = q.evaluate(d, {x: at})
        assert r.status == "ok", (str(d), r.reason)
        assert r.value == pytest.approx(float(mpmath.diff(ref, at)), rel=1e-9), (str(d), at)


@pytest.mark.parametrize("engine", ENGINES)
def test_radicand_with_a_constant_factor_keeps_its_derivative_elsewhere(pool, x, y, engine):
    """Where the constant factor is not 0 the rewritten rule must still be the derivative, on both branches."""
    e = q.sqrt(x * y) + (x * y * q.sin(x)) ** fractions.Fraction(2, 3)
    d = ENGINES[engine](e, x)
    for at_x, at_y in ((0.8, 1.7), (-0.6, -2.3), (1.3, -0.4)):
        f = lambda t: mpmath.sqrt(t * at_y) + mpmath.cbrt(t * at_y * mpmath.sin(t)) ** 2
        got = q.evaluate(d, {x: at_x, y: at_y}, mode="complex").value
        assert got == pytest.approx(complex(mpmath.diff(f, at_x)), rel=1e-9), (str(d), at_x, at_y)


@pytest.mark.parametrize("engine", ENGINES)
def test_root_of_a_floor_factor_differentiates_to_zero_where_the_floor_is_zero(pool, x, y, engine):
    """√(x·⌊y⌋) is 0 in x wherever ⌊y⌋ = 0 (0 ≤ y < 1), so its derivative must simplify to 0 there."""
    d = ENGINES[engine](q.sqrt(x * q.floor(y)), x)
    assert q.simplify(q.subs(d, {q.floor(y): pool.integer(0)})).value == pool.integer(0), str(d)


def test_a_large_radicand_does_not_stall_the_zero_test(pool, x, y):
    """Its full expansion is far too large for the expanding normal form, which the zero test of the
    radicand must skip; the step budget turns a regression into an error instead of a hang."""
    z = pool.symbol("z")
    half = pool.rational(1, 2)
    m1 = pool.integer(-1)
    inner = (x * (half + (x * x * (x + y + z + half) * q.sin(y) * 2 * q.sqrt(x + x + m1 + q.atan(pool.integer(2))))
                  + ((m1 ** 1) ** fractions.Fraction(-1, 3)) ** fractions.Fraction(1, 2) + q.sin(z + z + 3))
             * ((y * z * z * half * q.sinh(x) * (x + y + y + z + x * y) * (x + y + z + z + z) * (x + q.erf(x))) ** 1) ** 3)
    e = q.sqrt(((y + half + half + m1 + q.sinh(q.erf(y ** -1))) ** 1 + inner ** 2) ** 2)

    # The complex constant √((−1)^(−1/3)) is replaced by a real symbol w in both, so the check runs over the reals.
    w = pool.symbol("w")
    root = (m1 ** fractions.Fraction(-1, 3)) ** fractions.Fraction(1, 2)

    def f(t, b, c):
        g = (t * (0.5 + t * t * (t + b + c + 0.5) * mpmath.sin(b) * 2 * mpmath.sqrt(2 * t - 1 + mpmath.atan(2))
                  + 0.3 + mpmath.sin(2 * c + 3))
             * (b * c * c * 0.5 * mpmath.sinh(t) * (t + 2 * b + c + t * b) * (t + b + 3 * c) * (t + mpmath.erf(t))) ** 3)
        return mpmath.sqrt((b + mpmath.sinh(mpmath.erf(1 / b)) + g ** 2) ** 2)

    q.push_budget(max_steps=50)
    try:
        d = q.subs(q.diff(e, x).value, {root: w})
    finally:
        q.pop_budget()
    mpmath.mp.dps = 30
    for at in ((0.9, 0.7, 0.4), (1.1, -0.6, 0.3)):
        want = float(mpmath.diff(lambda t: f(t, at[1], at[2]), at[0]))
        assert value_at(q.subs(d, {y: pool.float(at[1]), z: pool.float(at[2]), w: pool.float(0.3)}), x, at[0]) == \
            pytest.approx(want, rel=1e-9), at
