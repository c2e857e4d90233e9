"""subs from Python: value conversion, whole-subexpression keys, folding, errors."""
import fractions

import pytest

import quorvane as q


class Mapping(dict):
    pass


def test_values_convert_exactly(pool, x):
    cases = [
        (3, pool.integer(3)),
        (True, pool.integer(1)),
        (-(2 ** 100), pool.integer(-(2 ** 100))),
        (10 ** 5000, pool.integer(10 ** 5000)),  # past Python's decimal text limit
        (fractions.Fraction(-6, 4), pool.rational(-3, 2)),
        (fractions.Fraction(1, 3 ** 4000), pool.rational(1, 3 ** 4000)),
        (0.5, pool.float(0.5)),
        ("  42 ", pool.integer(42)),
    ]
    for value, expected in cases:
        assert q.subs(x, {x: value}) == expected, value


def test_substitution_table(pool, x, y):
    z = pool.symbol("z")
    xy = x * y
    derived = q.diff(x ** 2, x)
    cases = [
        (x + y, {x: 3}, y + 3),
        (x, {x: x}, x),
        (q.sin(xy) + x, {xy: z}, q.sin(z) + x),  # a whole sub-expression is one key
        (x + 2 * y, {x: y, y: x}, y + 2 * x),  # simultaneous, not sequential
        (x + 1, {x: derived}, derived.value + 1),  # a DerivedResult stands for its value
        (x + 3, {3: y, pool.integer(3): z}, x + z),  # two keys of one id: the later wins
        (x + y, Mapping({y: 2}), x + 2),
        (x + y, {}, x + y),
    ]
    for expr, mapping, expected in cases:
        assert q.subs(expr, mapping) == expected, (expr, mapping)


def test_decided_conditions_fold(pool, x):
    pw = q.piecewise([(pool.gt(x, pool.integer(0)), x)], -x)
    assert q.subs(pw, {x: 2}) == pool.integer(2)
    assert q.subs(pool.lt(x, pool.integer(1)), {x: 0}) == pool.pred_true()
    assert q.subs(pw, {}) == pw  # undecided conditions stay


def test_errors(pool, x):
    other = q.ExprPool().symbol("x")
    with pytest.raises(TypeError, match="argument 'mapping': 'list' object cannot be converted to 'PyDict'"):
        q.subs(x, [(x, 1)])
    for mapping in ({other: 1}, {x: other}, {x: q.diff(other ** 2, other)}):
        with pytest.raises(q.PoolError, match="expressions belong to different ExprPool instances"):
            q.subs(x, mapping)
    with pytest.raises(OverflowError, match="integer literal out of range or invalid: abc"):
        q.subs(x, {x: "abc"})
    with pytest.raises(TypeError, match="argument 'expr'"):
        q.subs(1, {x: 1})


def test_depth_guard(pool):
    x = pool.symbol("x")
    deep = x
    for _ in range(2048):
        deep = q.sin(deep)
    with pytest.raises(q.DepthLimitError) as info:
        q.subs(deep, {x: 1})
    assert info.value.code == "E-DEPTH-001"
    # The mapping is converted first: its errors win over the depth guard.
    with pytest.raises(TypeError):
        q.subs(deep, [])


def test_exact_constant_predicates_and_undecided_branches(pool, x):
    # Relations between numbers are decided exactly, not in doubles.
    assert q.subs(pool.pred_eq(x, pool.integer(10 ** 401)), {x: 10 ** 400}) == pool.pred_false()
    assert q.subs(pool.pred_eq(x, pool.integer(2 ** 70 + 1)), {x: 2 ** 70}) == pool.pred_false()
    y, a, b, c = (pool.symbol(n) for n in "yabc")
    pw = q.piecewise([(pool.gt(y, pool.integer(0)), a), (pool.lt(x, pool.integer(2)), b)], c)
    # The undecided branch in front of the decided one is kept.
    assert q.subs(pw, {x: 1}) == q.piecewise([(pool.gt(y, pool.integer(0)), a)], b)
