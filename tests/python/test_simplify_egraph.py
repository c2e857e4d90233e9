"""simplify_egraph, simplify_egraph_with and EgraphConfig."""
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


def test_inputs_the_engine_does_not_take(pool, x):
    a = pool.symbol("A", commutative=False)
    for expr in (a * x + a, q.piecewise([(pool.gt(x, pool.integer(0)), a)], x), pool.integer(0) ** -1 * x):
        got, want = q.simplify_egraph(expr), q.simplify(expr)
        assert got.value == want.value and rules(got) == rules(want)
    # x·x⁻¹ → 1 holds only where x ≠ 0: the step says so.
    r = q.simplify_egraph(x * x ** -1)
    assert r.value == pool.integer(1) and r.steps[-1]["side_conditions"] == ["x \u2260 0"]
    # An e-graph that proved 0 = 1 (through 0·0⁻¹) is not believed.
    z = q.sin(x) * 0
    r = q.simplify_egraph(z * z ** -1)
    assert rules(r)[0] == "egraph_constants_merged" and r.value != pool.integer(1)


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
