"""simplify_egraph, simplify_egraph_with and EgraphConfig."""
import random

import mpmath
import numpy
import pytest

import quorvane as q


def rules(r):
    return [s["rule"] for s in r.steps]


def test_results_and_steps(pool, x):
    two, zero = pool.integer(2), pool.integer(0)
    cases = [
        (q.sin(x) ** 2 + q.cos(x) ** 2, pool.integer(1)),
        (two ** pool.integer(10), pool.integer(1024)),
        (two ** pool.integer(-1), pool.rational(1, 2)),
        (x + x, 2 * x),
        (x + 2 * x + 3, 3 * x + 3),
        (x - x, zero),
        (pool.integer(10**30) + zero, pool.integer(10**30)),  # opaque, still shrunk by the engine
    ]
    for expr, expected in cases:
        r = q.simplify_egraph(expr)
        assert r.value == expected and rules(r) == ["egraph_simplify"], expr
    simplest = q.sin(x) + 1
    assert q.simplify_egraph(simplest).value == simplest and rules(q.simplify_egraph(simplest)) == []
    no_trig = q.EgraphConfig(include_trig_rules=False)
    pythagoras = q.sin(x) ** 2 + q.cos(x) ** 2
    r = q.simplify_egraph_with(pythagoras, no_trig)
    assert r.value == pythagoras and rules(r) == []


def test_inputs_the_engine_does_not_take(pool, x, y):
    a = pool.symbol("A", commutative=False)
    for expr in (a * x + a, q.piecewise([(pool.gt(x, pool.integer(0)), a)], x), pool.integer(0) ** -1 * x):
        got, want = q.simplify_egraph(expr), q.simplify(expr)
        assert got.value == want.value and rules(got) == rules(want)
    # x·x⁻¹ → 1 holds only where x ≠ 0: the step says so.
    r = q.simplify_egraph(x * x ** -1)
    assert r.value == pool.integer(1) and r.steps[-1]["side_conditions"] == ["x \u2260 0"]
    # A divisor that is zero without being the literal 0 also keeps the input
    # from the engine, which would cancel it under a condition that holds
    # nowhere (and, through 0 = 1, merge every constant).
    three = pool.integer(3)
    w = (three - three) - (three - three)
    trig_zero = q.sin(x) ** 2 + q.cos(x) ** 2 - 1
    for z in (q.sin(x) * 0, x - x, w * y, (x + 1) ** 2 - x ** 2 - 2 * x - 1, trig_zero * y):
        r = q.simplify_egraph(z * z ** -1 + 5)
        assert r.value != pool.integer(6), z
        for step in r.steps:
            assert step["side_conditions"] == [], (z, step)
    # The same guard keeps the engine from saturating a merged e-graph: this ran
    # for minutes and gigabytes; now it is refused up front, well within a budget.
    q.push_budget(wall_ms=2000)
    try:
        assert q.simplify_egraph((w * y) * (w * y) ** -1).value != pool.integer(1)
    finally:
        q.pop_budget()


def test_node_limit(pool, x, y):
    e = x * y + 1  # distinct subterms: the sum, the product, x, y, 1
    assert rules(q.simplify_egraph_with(e, q.EgraphConfig(node_limit=5))) == []
    r = q.simplify_egraph_with(e, q.EgraphConfig(node_limit=4))
    assert r.value == e and rules(r) == ["egraph_node_limit_exceeded"]
    # The iteration limit takes effect: with no iteration nothing is rewritten.
    pythagoras = q.sin(x) ** 2 + q.cos(x) ** 2
    assert q.simplify_egraph_with(pythagoras, q.EgraphConfig(iter_limit=0)).value == pythagoras
    assert q.simplify_egraph_with(pythagoras, q.EgraphConfig(iter_limit=1)).value == pool.integer(1)


def test_config_record(x):
    c = q.EgraphConfig()
    fields = ("shrink_iters", "explore_iters", "const_fold_iters", "node_limit", "iter_limit",
              "include_trig_rules", "include_log_exp_rules", "disjoint_schedule")
    assert [getattr(c, f) for f in fields] == [5, 3, 3, None, None, True, True, True]
    assert [getattr(q.EgraphConfig(7), f) for f in fields] == [7, 3, 3, None, None, True, True, True]
    assert q.EgraphConfig(shrink_iters=0, node_limit=0).node_limit == 0
    assert q.EgraphConfig(include_trig_rules=numpy.bool_(False)).include_trig_rules is False
    assert q.EgraphConfig(disjoint_schedule=numpy.bool_(True)).disjoint_schedule is True
    for kwargs, error in [({"shrink_iters": None}, TypeError), ({"shrink_iters": -1}, OverflowError),
                          ({"include_trig_rules": 1}, TypeError), ({"bogus": 1}, TypeError)]:
        with pytest.raises(error):
            q.EgraphConfig(**kwargs)
    with pytest.raises(TypeError):
        q.EgraphConfig(*range(9))
    with pytest.raises(AttributeError):
        c.shrink_iters = 1
    assert q.EgraphConfig.__text_signature__ == (
        "(shrink_iters=5, explore_iters=3, const_fold_iters=3, node_limit=None, iter_limit=None, "
        "include_trig_rules=True, include_log_exp_rules=True, disjoint_schedule=True)")
    assert q.EgraphConfig.__doc__.startswith("Python-visible configuration for the e-graph simplifier.")
    with pytest.raises(TypeError, match="argument 'config'"):
        q.simplify_egraph_with(x, 1)


def test_depth_and_constants(pool):
    x = pool.symbol("x")
    e = x
    for _ in range(3000):
        e = q.sin(e)
    with pytest.raises(q.DepthLimitError):
        q.simplify_egraph(e)
    assert q.HAS_EGRAPH is True and q.RESULT_SCHEMA_VERSION == 1 and q.STEPS_SCHEMA_VERSION == 1
    assert q._build_features()["egraph"] is True


def test_sums_deeper_than_an_ordinary_stack(pool):
    # The engine reads the sum as a left-nested term 5,001 levels deep.
    xs = [pool.symbol(f"x{i}") for i in range(1, 5001)]
    r = q.simplify_egraph(pool.add(xs + [pool.integer(0)]))
    assert r.value == pool.add(xs) and rules(r) == ["egraph_simplify"]


class Undefined(Exception):
    pass


def value_at(e, env):
    """The complex value of `e` at `env` (mpmath, 40 digits); Undefined for a pole or 0 to a negative power."""
    node = e.node()
    kind = node[0]
    if kind == "symbol":
        return env[node[1]]
    if kind == "integer":
        return mpmath.mpf(int(node[1]))
    if kind == "rational":
        return mpmath.mpf(int(node[1])) / int(node[2])
    if kind == "add":
        v = mpmath.fsum(value_at(c, env) for c in node[1])
        return mpmath.mpf(0) if abs(v) < mpmath.mpf(10) ** -30 else v  # the zeros in disguise, rounded
    if kind == "mul":
        v = mpmath.mpf(1)
        for c in node[1]:
            v *= value_at(c, env)
        return v
    if kind == "pow":
        b, x = value_at(node[1], env), value_at(node[2], env)
        if b == 0 and mpmath.re(x) <= 0:
            raise Undefined("0 to a non-positive power")
        return mpmath.power(b, x)
    fn = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "sqrt": mpmath.sqrt}[node[1]]
    return fn(value_at(node[2][0], env))


def test_zero_valued_divisors_differential_against_mpmath(pool, x, y):
    """Random expressions with subexpressions that are zero in disguise: wherever the
    input has a value the result has the same; where the input has none at any sample
    point, neither has the result (no answer resting on a condition that holds nowhere)."""
    three = pool.integer(3)
    zeros = [x - x, (three - three) - (three - three), 0 * y, q.sin(x) ** 2 + q.cos(x) ** 2 - 1,
             (x + 1) ** 2 - x ** 2 - 2 * x - 1, y * (x - x)]
    rng = random.Random(2027)

    def tree(depth):
        if depth == 0 or rng.random() < 0.25:
            return rng.choice([x, y, pool.integer(rng.randint(-3, 3)), rng.choice(zeros)])
        op = rng.choice(["add", "mul", "pow", "fn", "cancel"])
        a = tree(depth - 1)
        if op == "add":
            return a + tree(depth - 1)
        if op == "mul":
            return a * tree(depth - 1)
        if op == "pow":
            return a ** pool.integer(rng.choice([-2, -1, 2, 3]))
        if op == "fn":
            return rng.choice([q.sin, q.cos, q.exp, q.sqrt])(a)
        return a * a ** -1  # the cancellation the engine may make under a condition

    mpmath.mp.dps = 40
    points = [{"x": mpmath.mpf(rng.uniform(-2, 2)), "y": mpmath.mpf(rng.uniform(-2, 2))} for _ in range(6)]
    for _ in range(150):
        e = tree(4)
        got = q.simplify_egraph(e).value
        defined = 0
        for env in points:
            try:
                before = value_at(e, env)
            except (Undefined, ZeroDivisionError):
                continue
            defined += 1
            after = value_at(got, env)
            assert mpmath.almosteq(before, after, 1e-20, 1e-20 * max(1, abs(before))), (str(e), str(got), env)
        if defined == 0:
            for env in points:
                with pytest.raises((Undefined, ZeroDivisionError)):
                    value_at(got, env)
