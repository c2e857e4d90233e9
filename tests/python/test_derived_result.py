"""DerivedResult: log texts, verification and certificate dicts, the envelope.

Results come from the derivation-producing functions; these tests check what
holds for any derivation.
"""
import json
import time

import pytest

import quorvane as q


def test_class_attributes_and_no_constructor():
    assert q.DerivedResult.SCHEMA_VERSION == 1 and q.DerivedResult.STEPS_SCHEMA_VERSION == 1
    with pytest.raises(TypeError, match="No constructor defined"):
        q.DerivedResult()


def test_views_agree_with_each_other(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    r = q.simplify(x * y + x * y + 0)
    steps = r.steps
    if steps:
        lines = r.derivation.split("\n")
        assert len(lines) == len(steps)
        for n, (line, s) in enumerate(zip(lines, steps), 1):
            assert line.startswith(f"step {n}: {s['rule']} applied to {s['before']} \u2192 {s['after']}")
            assert list(s) == ["rule", "before", "after", "side_conditions"]
    else:
        assert r.derivation == "(no steps)"
    full, compact = r.to_dict(), r.to_dict("compact")
    assert list(full) == ["kind", "schema_version", "steps_schema_version", "value", "verification",
                          "certificate_status", "steps", "has_certificate"]
    assert full == r.to_dict(mode="full") == json.loads(r.to_json())
    assert json.loads(r.to_json("compact")) == compact
    assert full["kind"] == "quorvane.derived_result" and full["value"] == str(r.value)
    assert full["steps"] == steps and full["verification"] == r.verification
    assert full["certificate_status"] == r.certificate_status
    assert compact["verification"] == {k: full["verification"][k] for k in ("status", "externally_verified")}
    assert compact["certificate_status"] == {k: full["certificate_status"][k] for k in ("certifiable", "reason")}
    for c, s in zip(compact["steps"], steps):
        assert c == ({"r": s["rule"], "s": s["side_conditions"]} if s["side_conditions"] else {"r": s["rule"]})
    assert r.verification["externally_verified"] is False
    assert r.certificate_status["certifiable"] == (r.certificate is not None) == full["has_certificate"]
    assert repr(r) == str(r) == f"DerivedResult(value={r.value})"
    assert r == r.value and r.value == r and r != pool.symbol("zz") and r != 5


@pytest.mark.parametrize("mode,shown", [
    ("Full", '"Full"'), ("compact ", '"compact "'),
    ('a"b\\\t\n\r\0\u0301\u00e9\x07', '"a\\"b\\\\\\t\\n\\r\\0\\u{301}\u00e9\\u{7}"'),
])
def test_mode_is_checked_first(pool, mode, shown):
    r = q.simplify(pool.symbol("x"))
    for call in (r.to_dict, r.to_json):
        with pytest.raises(ValueError) as info:
            call(mode)
        assert str(info.value) == "DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got " + shown
    with pytest.raises(TypeError, match="argument 'mode'"):
        r.to_dict(None)


@pytest.mark.parametrize("make,truth", [
    (lambda p: p.integer(0), False), (lambda p: p.rational(0, 3), False), (lambda p: p.float(-0.0), False),
    (lambda p: p.symbol("x"), True), (lambda p: p.integer(2), True),
])
def test_truth_value_is_the_zero_literal_test(pool, make, truth):
    assert bool(q.simplify(make(pool))) is truth


def test_deep_value_refuses_text_but_keeps_the_expr(pool):
    e = pool.symbol("x")
    for _ in range(2100):
        e = q.sin(e)
    r = q.simplify(e)
    assert r.value.node()[0] in ("func", "symbol")
    if r.value == e:
        with pytest.raises(q.DepthLimitError):
            repr(r)
        with pytest.raises(q.DepthLimitError):
            r.to_dict()


def test_log_of_a_shared_dag_is_rendered_lazily_and_bounded():
    # 40 nodes standing for a tree with ~2^20 leaves: the derivative's log
    # quotes huge texts, which must not be rendered until asked for.
    pool = q.ExprPool()
    x = pool.symbol("x")
    e = x
    for _ in range(20):
        e = e * (e + 1)
    r = q.diff(e, x)
    assert len(r.derivation) <= (1 << 26) + 16


def test_an_antiderivative_is_checked_once_per_result():
    # The check of a degree-2048 antiderivative takes a second of CPU; the
    # record keeps its verdict, so reading it again does not run the check
    # again (a sixth of the time here), and the dict carries the same verdict.
    # CPU time of one process, compared with itself: load slows both alike.
    pool = q.ExprPool()
    x = pool.symbol("x")
    e = x
    for _ in range(11):
        e = e * e - x
    r = q.integrate(e, x)
    start = time.process_time()
    first = r.verification
    checked = time.process_time() - start
    start = time.process_time()
    assert r.verification == first
    again = time.process_time() - start
    assert again < checked / 2
    assert first["status"] in ("exact", "certified", "numerically_checked")
    assert r.to_dict()["verification"] == first


def test_a_result_stands_for_its_value_wherever_an_expression_is_taken(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    f = x**3 * q.sin(x)
    d1 = q.diff(f, x)
    assert q.diff(d1, x) == q.diff(d1.value, x)
    s = q.simplify(x * x + 2 * x * x)
    assert q.integrate(s, x) == q.integrate(s.value, x)
    assert q.limit(q.simplify(q.sin(x) / x), x, pool.integer(0)) == pool.integer(1)
    # a result as a substitution key and value, as a matrix entry, in a list of expressions
    assert q.subs(x + y, {y: d1}) == q.subs(x + y, {y: d1.value})
    assert q.Matrix([[d1, 1], [0, 1]]).det() == q.Matrix([[d1.value, 1], [0, 1]]).det()
    assert q.grad(s, [x, q.simplify(y)]) == q.grad(s.value, [x, y])
    # the result keeps its value alive even when nothing else holds it
    assert q.diff(q.diff(q.diff(f, x), x), x) == q.diff(q.diff(d1.value, x), x)


def test_a_result_of_another_pool_is_refused_as_pool_mixing(pool):
    other = q.ExprPool()
    u = other.symbol("u")
    with pytest.raises(q.PoolError):
        q.diff(q.diff(u**2, u), pool.symbol("x"))
    with pytest.raises(TypeError, match="argument 'expr': 'int' object cannot be converted to 'Expr'"):
        q.diff(3, pool.symbol("x"))
