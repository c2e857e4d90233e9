"""integrate_definite with parameters: an integrand whose denominator the interval and the declared domains keep
from zero is no unlocated singularity, and the conditions an answer states read without positive factors."""
import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

mpmath.mp.dps = 30


def quad(f, lo, hi, values):
    with mpmath.workdps(40):
        return mpmath.quad(lambda u: to_mp(f, {"x": u, **values}), [to_mp(lo, values), to_mp(hi, values)])


def holds(condition, values):
    for op, test in ((" > 0", lambda v: v > 0), (" ≠ 0", lambda v: v != 0)):
        if condition.endswith(op):
            text = condition[: -len(op)].replace("^", "**")
            names = {"sqrt": mpmath.sqrt, "cos": mpmath.cos, "sin": mpmath.sin, "log": mpmath.log, **values}
            return test(eval(text, {"__builtins__": {}}, names))
    raise AssertionError(f"unknown side condition {condition!r}")


# name, build(p, x, a) with a positive -> (integrand, lower, upper): finite for every a > 0, since the part that
# vanishes somewhere for some a > 0 keeps one sign over [lower, upper]. The antiderivatives hold for a > 1 only
# (written with √(a² − 1)), which the answer states as a − 1 > 0; the values are checked at a on both sides of
# the points the scans sample.
KEPT_FROM_ZERO = [
    ("cosine_shift", lambda p, x, a: (1 / (a + q.cos(x)), p.integer(0), p.integer(1))),
    ("cosine_shift_squared", lambda p, x, a: (1 / (a + q.cos(x)) ** 2, p.integer(0), p.integer(1))),
    # sin x ≥ 0 on [0, 3], exactly 0 at 0 and not monotone: read piece by piece.
    ("sine_shift_over_a_hump", lambda p, x, a: (1 / (a + q.sin(x)), p.integer(0), p.integer(3))),
    ("sine_shift_reversed", lambda p, x, a: (1 / (a + q.sin(x)), p.integer(1), p.integer(0))),
]


@pytest.mark.parametrize("name,build", KEPT_FROM_ZERO, ids=[c[0] for c in KEPT_FROM_ZERO])
def test_denominator_kept_from_zero_by_interval_and_domains_is_answered(name, build):
    p = q.ExprPool()
    x, a = p.symbol("x"), p.symbol("a", q.Domain.Positive)
    f, lo, hi = build(p, x, a)
    r = q.integrate_definite(f, x, lo, hi)
    conditions = r.verification["side_conditions"]
    assert "(a + -1) > 0" in conditions and not any("a^2" in c and "> 0" in c for c in conditions), conditions
    checked = 0
    for av in ("1.0625", "1.5", "2.75", "9"):
        values = {"a": mpmath.mpf(av)}
        assert all(holds(c, values) for c in conditions), (name, av, conditions)
        ref = quad(f, lo, hi, values)
        assert abs(to_mp(r.value, values) - ref) <= mpmath.mpf(10) ** -20 * (1 + abs(ref)), (name, av, str(r.value))
        checked += 1
    assert checked == 4


# A part that vanishes inside the interval for some admissible value: the placement cannot keep it out, and no
# value is returned.
REACHED = [
    ("sine_difference", lambda p, x, a: (1 / (a - q.sin(x)), p.integer(0), p.integer(1))),
    ("sine_shift_below_zero", lambda p, x, a: (1 / (a + q.sin(x)), p.integer(-1), p.integer(0))),
    ("cosine_shift_past_half_pi", lambda p, x, a: (1 / (a + q.cos(x)), p.integer(0), p.integer(2))),
]


@pytest.mark.parametrize("name,build", REACHED, ids=[c[0] for c in REACHED])
def test_denominator_reaching_zero_for_some_admissible_value_is_refused(name, build):
    p = q.ExprPool()
    x, a = p.symbol("x"), p.symbol("a", q.Domain.Positive)
    f, lo, hi = build(p, x, a)
    with pytest.raises(q.QuorvaneError, match="not all located"):
        q.integrate_definite(f, x, lo, hi)
