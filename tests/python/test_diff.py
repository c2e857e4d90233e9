"""diff, diff_forward and grad from Python: step logs, values checked numerically, errors."""
import fractions
import math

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
]


@pytest.mark.parametrize("name,build,reference,at", DERIVATIVES, ids=[r[0] for r in DERIVATIVES])
@pytest.mark.parametrize("engine", [q.diff, q.diff_forward])
def test_derivatives_agree_with_central_differences(x, name, build, reference, at, engine):
    if engine is q.diff_forward and name in ("registry", "two_arguments"):
        pytest.skip("the forward engine has no rules for these functions")
    d = engine(build(x), x).value
    assert value_at(d, x, at) == pytest.approx(central_difference(reference, at), rel=1e-6, abs=1e-8)


def test_grad_agrees_with_diff(pool, x, y):
    f = x * y * q.sin(x) + y ** 3 / (x + 2)
    parts = q.grad(f, [x, y, x])
    assert len(parts) == 3 and parts[0] == parts[2]
    for part, var in zip(parts, (x, y)):
        for at in ((0.3, 0.9), (1.1, -0.4)):
            env = dict(zip((x, y), at))
            assert q.evaluate(part, env).value == pytest.approx(q.evaluate(q.diff(f, var).value, env).value,
                                                                 rel=1e-12)


def test_step_logs(pool, x, y):
    """The rule steps come first, children before parents; the simplifier's steps follow."""
    cases = [
        ((x + 1) ** 3, ["diff_univariate_poly"], 3 + 6 * x + 3 * x ** 2),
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
    fwd = q.diff_forward(x * q.sin(x), x)
    assert rules(fwd) == ["diff_forward"] and fwd.derivation.count("\n") == 0
    assert fwd.steps[0]["after"] == str(fwd.value)


@pytest.mark.parametrize("build,engine,code,message", [
    (lambda x, y: x ** y, q.diff, "E-DIFF-002", "cannot differentiate power with non-integer exponent"),
    (lambda x, y: q.abs(x), q.diff, "E-DIFF-001", "cannot differentiate unknown function 'abs'"),
    (lambda x, y: q.floor(x), q.diff, "E-DIFF-001", "cannot differentiate unknown function 'floor'"),
    (lambda x, y: x ** y, q.diff_forward, "E-DIFF-004", "diff_forward: non-integer exponent"),
    (lambda x, y: q.abs(x), q.diff_forward, "E-DIFF-003", "diff_forward: unknown function 'abs'"),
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
