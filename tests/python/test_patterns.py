"""User rules: make_rule, simplify_with and match_pattern."""
import inspect

import pytest

import quorvane as q


def test_factoring_rule_fires_once(pool):
    a, b, c = (pool.symbol(n) for n in "abc")
    x, y, z = (pool.symbol(n) for n in "XYZ")
    rule = q.make_rule(a * b + a * c, a * (b + c))
    r = q.simplify_with(x * y + x * z, [rule])
    assert r.value == x * (y + z)
    assert [s["rule"] for s in r.steps] == ["pattern_rule"]


def test_rules_only_no_defaults(pool):
    x = pool.symbol("X")
    e = x + x + 0
    assert q.simplify_with(e, []).value == e and q.simplify_with(e, []).steps == []
    # A rule whose sides coincide never fires, so it cannot loop.
    a = pool.symbol("a")
    assert q.simplify_with(q.sin(x), [q.make_rule(a, a)]).steps == []


def test_every_user_rule_step_is_named_pattern_rule(pool):
    a, X = pool.symbol("a"), pool.symbol("X")
    rules = [q.make_rule(q.sin(a) ** 2, 1 - q.cos(a) ** 2), q.make_rule(q.exp(q.log(a)), a)]
    r = q.simplify_with(q.sin(X) ** 2 + q.exp(q.log(X)), rules)
    assert r.value == 1 - q.cos(X) ** 2 + X
    assert {s["rule"] for s in r.steps} == {"pattern_rule"} and len(r.steps) == 2


def test_match_pattern_binds_every_occurrence(pool):
    a = pool.symbol("a")
    X, Y = pool.symbol("X"), pool.symbol("Y")
    matches = q.match_pattern(q.sin(a), q.sin(X) + q.sin(Y) * 2)
    assert sorted(str(m["a"]) for m in matches) == ["X", "Y"]
    assert all(list(m) == ["a"] for m in matches)
    assert q.match_pattern(q.cos(a), q.sin(X)) == []


def test_one_wildcard_matches_every_node_of_the_walk(pool):
    a, X, Y = pool.symbol("a"), pool.symbol("X"), pool.symbol("Y")
    matches = q.match_pattern(a, X * Y + 1)
    bound = sorted(str(m["a"]) for m in matches)
    assert "((X * Y) + 1)" in bound and "X" in bound and "Y" in bound
    assert all(len(m) == 1 for m in matches)


def test_literal_symbol_pattern(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    e = q.sin(x) + x * y
    assert q.match_pattern(x, e, wildcards=False) == [{}, {}]
    with pytest.raises(TypeError, match="argument 'wildcards'"):
        q.match_pattern(x, e, wildcards=1)
    with pytest.raises(TypeError):
        q.match_pattern(x, e, False)  # keyword only


def test_refusals(pool):
    other = q.ExprPool()
    x = pool.symbol("x")
    rule = q.make_rule(pool.symbol("a"), pool.integer(0))
    with pytest.raises(q.PoolError):
        q.make_rule(x, other.symbol("a"))
    with pytest.raises(q.PoolError):
        q.match_pattern(x, other.symbol("x"))
    # A rule of one pool would name unrelated nodes in another.
    with pytest.raises(q.PoolError):
        q.simplify_with(other.symbol("x"), [rule])
    with pytest.raises(TypeError, match="argument 'rules'"):
        q.simplify_with(x, "rule")
    with pytest.raises(TypeError, match="argument 'rules'"):
        q.simplify_with(x, [rule, x])
    with pytest.raises(TypeError, match="argument 'lhs'"):
        q.make_rule(1, x)
    with pytest.raises(TypeError, match="argument 'pattern_expr'"):
        q.match_pattern(None, x)
    with pytest.raises(TypeError, match="No constructor defined"):
        q.RewriteRule()
    deep = x
    for _ in range(2100):
        deep = q.sin(deep)
    with pytest.raises(q.DepthLimitError):
        q.match_pattern(x, deep)


def test_signatures():
    assert str(inspect.signature(q.match_pattern)) == "(pattern_expr, expr, *, wildcards=True)"
    assert str(inspect.signature(q.make_rule)) == "(lhs, rhs)"
    assert str(inspect.signature(q.simplify_with)) == "(expr, rules)"
