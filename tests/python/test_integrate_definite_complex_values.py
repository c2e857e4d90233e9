"""An integrand whose roots or logarithms have arguments negative on part of a real interval is complex there: its
definite integral is that of its principal value, real and imaginary parts both, or a coded refusal; never the real
part alone. Values are compared with mpmath quadrature of the principal value, split where an argument turns sign."""
import mpmath
import pytest

import quorvane as q
from mp_value import conditions_hold, to_mp

mpmath.mp.dps = 30


@pytest.fixture
def env():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("a"), p.symbol("b")


def principal_quad(f, lo, hi, values, breaks=()):
    with mpmath.workdps(40):
        ends = sorted([lo, hi])
        points = [ends[0], *sorted(c for c in breaks if ends[0] < c < ends[1]), ends[1]]
        value = mpmath.quad(lambda t: to_mp(f, {"x": t, **values}), points)
        return value if lo <= hi else -value


def conditions_of(r):
    return [c for s in r.steps for c in s["side_conditions"] if "x" not in c]


# (name, integrand, lower, upper, parameter samples, points where an argument turns sign, exact value or None)
CASES = [
    ("product_with_negative_factor", lambda p, x, a, b: q.sqrt(x) * q.sqrt(x - 1), 0, 1, [{}], [], mpmath.j * mpmath.pi / 8),
    ("reciprocal_of_that_product", lambda p, x, a, b: 1 / (q.sqrt(x) * q.sqrt(x - 1)), 0, 1, [{}], [], -mpmath.j * mpmath.pi),
    ("radicand_turning_sign", lambda p, x, a, b: q.sqrt(-x) * q.sqrt(1 - x), -1, 1, [{}], [0], None),
    ("quadratic_radicand", lambda p, x, a, b: q.sqrt(x * x - x), 0, 1, [{}], [], mpmath.j * mpmath.pi / 8),
    ("both_negative_then_mixed_then_positive", lambda p, x, a, b: q.sqrt(x) * q.sqrt(x - 1), -1, 2, [{}], [0, 1], None),
    ("root_across_its_zero", lambda p, x, a, b: q.sqrt(x - 1), 0, 2, [{}], [1], None),
    ("reversed_bounds", lambda p, x, a, b: q.sqrt(x - 1) * x, 2, 0, [{}], [1], None),
    ("log_of_negative_part", lambda p, x, a, b: q.log(x - 1), 0, 2, [{}], [1], None),
    ("cube_root_power", lambda p, x, a, b: (x - 1) ** p.rational(1, 3), 0, 2, [{}], [1], None),
    ("moving_with_a_parameter", lambda p, x, a, b: q.sqrt(x - a) * q.sqrt(x - a - 1), "a-1", "a+2",
     [{"a": mpmath.mpf(-3) / 7}, {"a": mpmath.mpf(5) / 2}], ["a", "a+1"], mpmath.j * mpmath.pi / 8),
]


def bound(p, a, e):
    if isinstance(e, int):
        return p.integer(e)
    return {"a-1": a - 1, "a+2": a + 2}[e]


@pytest.mark.parametrize("name,build,lo,hi,samples,breaks,exact", CASES, ids=[c[0] for c in CASES])
def test_principal_value_keeps_both_parts(env, name, build, lo, hi, samples, breaks, exact):
    p, x, a, b = env
    f = build(p, x, a, b)
    r = q.integrate_definite(f, x, bound(p, a, lo), bound(p, a, hi))
    for values in samples:
        lo_v, hi_v = (to_mp(bound(p, a, e), values) for e in (lo, hi))
        cuts = [to_mp(a, values) + (1 if c == "a+1" else 0) if isinstance(c, str) else c for c in breaks]
        ref = principal_quad(f, lo_v, hi_v, values, cuts)
        with mpmath.workdps(60):  # asin at ±1 loses half the digits it is given
            mine = to_mp(r.value, values)
        assert abs(mine - ref) <= mpmath.mpf(10) ** -20, (name, str(r.value), values, mine, ref)
        if exact is not None:
            assert abs(ref - exact) <= mpmath.mpf(10) ** -20


def test_bounds_of_open_order_answer_under_their_order(env):
    # √(x − a)·√(x − b) over [a, b]: iπ(b − a)²/8 where a < b; where b < a the
    # roots swap signs and the value is −iπ(a − b)²/8, so an answer read with
    # a < b says so.
    p, x, a, b = env
    f = q.sqrt(x - a) * q.sqrt(x - b)
    try:
        r = q.integrate_definite(f, x, a, b)
    except q.IntegrationError as e:
        assert e.code == "E-INT-001"
        return
    conditions, checked = conditions_of(r), 0
    for av, bv in [(0, 1), (mpmath.mpf(1) / 3, mpmath.mpf(7) / 2), (2, -1), (-1, -5)]:
        values = {"a": mpmath.mpf(av), "b": mpmath.mpf(bv)}
        ref = principal_quad(f, values["a"], values["b"], values)
        if conditions_hold(conditions, values):
            with mpmath.workdps(60):  # asin at ±1 loses half the digits it is given
                mine = to_mp(r.value, values)
            assert abs(mine - ref) <= mpmath.mpf(10) ** -20, (str(r.value), values)
            checked += 1
        else:
            assert bv < av
    assert checked == 2


@pytest.mark.parametrize("build,lo,hi", [
    # A negative radicand inside another root's radicand: no principal value written out.
    (lambda p, x: q.sqrt(1 + q.sqrt(x)), -1, 1),
    # A radicand whose sign on the interval no reading decides, beside one negative there.
    (lambda p, x: q.sqrt(x - 2) * q.sqrt(q.sin(x) + x), 0, 1),
])
def test_undecided_complex_parts_are_refused(env, build, lo, hi):
    p, x, _, _ = env
    f = build(p, x)
    try:
        r = q.integrate_definite(f, x, p.integer(lo), p.integer(hi))
    except q.IntegrationError as e:
        assert e.code == "E-INT-001"
        return
    ref = principal_quad(f, mpmath.mpf(lo), mpmath.mpf(hi), {}, [0])
    assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -20, str(r.value)


@pytest.mark.parametrize("num,den,lo,hi", [(1, 3, -1, 1), (2, 3, -1, 0), (1, 4, -1, 0), (3, 4, -2, 0), (5, 6, -1, 1),
                                           (-1, 3, -1, 1), (3, 2, -2, 0)])
def test_principal_phase_of_a_power_is_written_in_square_roots(env, num, den, lo, hi):
    # (−u)^r·e^(iπr) with r a multiple of 1/4 or 1/6: cos πr and sin πr are surds,
    # and the value is exact in them, not in calls of cos and sin at πr.
    p, x, _, _ = env
    f = x ** p.rational(num, den)
    r = q.integrate_definite(f, x, p.integer(lo), p.integer(hi))
    text = str(r.value)
    assert "cos" not in text and "sin" not in text, text
    assert r.value.node()[0] != "add" or len(r.value.node()[1]) > 1, text  # no sum of one term
    ref = principal_quad(f, mpmath.mpf(lo), mpmath.mpf(hi), {}, [0])
    assert abs(to_mp(r.value, {}) - ref) <= mpmath.mpf(10) ** -20, text
