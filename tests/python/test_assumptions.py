"""Assumptions: refinement with contradiction checks, facts, simplification under a context."""
import inspect

import pytest

import quorvane as q


def test_fresh_context(pool):
    ctx = q.Assumptions(pool)
    assert ctx.predicates == []
    assert ctx.is_positive(pool.symbol("p", q.Domain.Positive))
    for e in (pool.symbol("x"), pool.symbol("n", q.Domain.NonNegative), pool.integer(3)):
        assert not ctx.is_positive(e)
    assert str(inspect.signature(q.Assumptions)) == "(pool)"
    assert str(inspect.signature(q.Assumptions.refine)) == "(self, /, predicate)"


def test_positive_fact_is_exactly_for_the_refined_expression(pool):
    x, zero = pool.symbol("x"), pool.integer(0)
    ctx = q.Assumptions(pool)
    assert ctx.refine(pool.gt(x, zero)) is None
    assert ctx.is_positive(x) and not ctx.is_positive(2 * x)
    assert ctx.predicates == [pool.gt(x, zero)]
    # A repeated predicate is recorded again; a fact-less one is recorded too.
    ctx.refine(pool.gt(x, zero))
    ctx.refine(pool.ge(pool.symbol("y"), zero))
    assert len(ctx.predicates) == 3


def test_non_strict_predicate_gives_no_fact(pool):
    x = pool.symbol("x")
    ctx = q.Assumptions(pool)
    ctx.refine(pool.ge(x, pool.integer(0)))
    assert len(ctx.predicates) == 1 and not ctx.is_positive(x)
    assert ctx.simplify(q.sqrt(x ** 2)).value == q.sqrt(x ** 2)


def test_contradiction_is_refused_and_leaves_the_context(pool):
    x, zero = pool.symbol("x"), pool.integer(0)
    ctx = q.Assumptions(pool)
    ctx.refine(pool.gt(x, zero))
    with pytest.raises(q.AssumptionError) as info:
        ctx.refine(pool.lt(x, zero))
    err = info.value
    assert err.code == "E-SIMPLIFY-001" and err.span is None
    assert err.remediation == "remove the conflicting refinement or create a separate AssumptionContext"
    assert str(err) == ("[E-SIMPLIFY-001] assumption contradicts the current context\n"
                        "Remediation: remove the conflicting refinement or create a separate AssumptionContext")
    assert ctx.predicates == [pool.gt(x, zero)]
    assert ctx.is_positive(x)


def test_simplify_uses_the_context_facts(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    ctx = q.Assumptions(pool)
    ctx.refine(pool.pred_and([pool.gt(x, pool.integer(0)), pool.pred_ne(y, pool.integer(0))]))
    r = ctx.simplify(q.sqrt(x ** 2))
    assert r.value == x
    assert r.steps[-1]["side_conditions"] == ["x > 0"]
    # Without the context nothing conditional happens.
    assert q.simplify(q.sqrt(x ** 2)).value == q.sqrt(x ** 2)


def test_other_pools_and_wrong_types_are_refused_first(pool):
    other = q.ExprPool()
    ctx = q.Assumptions(pool)
    foreign = other.symbol("x")
    for call in (ctx.refine, ctx.simplify, ctx.is_positive):
        with pytest.raises(q.PoolError, match="different ExprPool instances"):
            call(foreign)
    assert ctx.predicates == []
    with pytest.raises(TypeError, match="argument 'pool'"):
        q.Assumptions(pool.symbol("x"))
    for name, call in (("predicate", ctx.refine), ("expr", ctx.simplify), ("expr", ctx.is_positive)):
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            call(1)


def test_simplify_refuses_deep_expressions(pool):
    e = pool.symbol("x")
    for _ in range(2100):
        e = q.sin(e)
    with pytest.raises(q.DepthLimitError):
        q.Assumptions(pool).simplify(e)


def test_context_keeps_its_pool_alive():
    ctx = q.Assumptions(q.ExprPool())
    import gc
    gc.collect()
    assert ctx.predicates == []


# Conjunctions of bounds on single symbols: the ends meet, cross or narrow.
BOUND_CONJUNCTIONS = [
    ("touching_ends", lambda p, x, y: [p.ge(x, p.integer(0)), p.le(x, p.integer(0))], {"x": "0"}),
    ("strict_end_excludes_the_touch", lambda p, x, y: [p.gt(x, p.integer(0)), p.le(x, p.integer(0))], False),
    ("narrowed_to_open_interval", lambda p, x, y: [p.ge(x, p.integer(1)), p.le(x, p.integer(5)),
                                                   p.gt(x, p.integer(1)), p.lt(x, p.integer(3))], {"x": "2"}),
    ("other_symbols_kept", lambda p, x, y: [p.lt(x, p.integer(1)), p.gt(y, p.integer(2))], {"x": "0", "y": "3"}),
    ("equal_values_cross", lambda p, x, y: [p.pred_eq(x, p.integer(2)), p.lt(x, p.integer(2))], False),
]


@pytest.mark.parametrize("name,build,want", BOUND_CONJUNCTIONS, ids=[b[0] for b in BOUND_CONJUNCTIONS])
def test_satisfiable_conjoins_bounds(pool, name, build, want):
    x, y = pool.symbol("x"), pool.symbol("y")
    assert q.satisfiable(pool.pred_and(build(pool, x, y))) == want


def test_satisfiable_sees_contradictions_and_domains(pool):
    x, zero, one = pool.symbol("x"), pool.integer(0), pool.integer(1)
    p = pool.symbol("p", q.Domain.Positive)
    assert q.satisfiable(pool.pred_and([pool.gt(x, one), pool.lt(x, zero)])) is False
    assert q.satisfiable(pool.lt(p, zero)) is False
    assert q.satisfiable(pool.pred_false()) is False
    assert q.satisfiable(x + 1) is None
    for formula in (pool.gt(x, zero), pool.pred_or([pool.gt(x, one), pool.lt(x, zero)]),
                    pool.pred_not(pool.pred_and([pool.gt(x, one), pool.lt(x, zero)]))):
        assert isinstance(q.satisfiable(formula), dict)
    with pytest.raises(TypeError, match="argument 'formula'"):
        q.satisfiable(1)
    deep = pool.gt(x, zero)
    for _ in range(2100):
        deep = pool.pred_not(deep)
    with pytest.raises(q.DepthLimitError):
        q.satisfiable(deep)
