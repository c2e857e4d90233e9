"""limit against mpmath on random expressions: wherever the numbers near the
point clearly settle, our limit must be what they settle to. A refusal (coded
limit error or a budget stop) is allowed; a different value is not."""
import random

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp


def exp_mp(z):
    # Past this the reference would need millions of bits: no sample there.
    if abs(z) > 10 ** 4:
        raise OverflowError
    return mpmath.exp(z)


def random_expr(rng, depth, x):
    """(quorvane expression, mpmath function) of the same random expression."""
    if depth == 0:
        k = rng.randint(1, 3)
        return rng.choice([(x, lambda t: t), (x * 0 + k, lambda t, k=k: mpmath.mpf(k)), (x ** 2, lambda t: t ** 2),
                           (1 / x, lambda t: 1 / t)])
    (a, fa), (b, fb) = random_expr(rng, depth - 1, x), random_expr(rng, depth - 1, x)
    return rng.choice([
        (a + b, lambda t: fa(t) + fb(t)),
        (a - b, lambda t: fa(t) - fb(t)),
        (a * b, lambda t: fa(t) * fb(t)),
        (a / (b * b + 1), lambda t: fa(t) / (fb(t) ** 2 + 1)),
        (q.exp(-a * a), lambda t: exp_mp(-fa(t) ** 2)),
        (q.exp(a / (b * b + 1)), lambda t: exp_mp(fa(t) / (fb(t) ** 2 + 1))),
        (q.log(a * a + 1), lambda t: mpmath.log(fa(t) ** 2 + 1)),
        (q.sqrt(a * a + 1), lambda t: mpmath.sqrt(fa(t) ** 2 + 1)),
        (q.atan(a), lambda t: mpmath.atan(fa(t))),
        (q.sin(a) * b, lambda t: mpmath.sin(fa(t)) * fb(t)),
        (q.tanh(a), lambda t: mpmath.tanh(fa(t)) if abs(fa(t)) < 10 ** 4 else mpmath.sign(fa(t))),
    ])


def settled_value(fn, samples):
    """The value f settles to along the samples, when the numbers say so
    clearly: both precisions agree, and the steps shrink geometrically."""
    vals = []
    for t in samples:
        try:
            with mpmath.workdps(60):
                lo = fn(t)
            with mpmath.workdps(120):
                hi = fn(t)
        except (ZeroDivisionError, ValueError, OverflowError, MemoryError):
            return None
        if not (mpmath.isfinite(lo) and mpmath.isfinite(hi)) or mpmath.im(hi) != 0:
            return None
        if abs(lo - hi) > mpmath.mpf(10) ** -30 * (1 + abs(hi)):
            return None  # cancellation: the sample is not trustworthy
        vals.append(hi)
    steps = [abs(b - a) for a, b in zip(vals, vals[1:])]
    if steps[-1] > 0.3 * steps[-2] or steps[-2] > 0.3 * steps[-3]:
        return None
    return vals[-1], steps[-1]


def as_number(value):
    text = str(value)
    if text == "\u221e":
        return mpmath.inf
    if text in ("(-1 * \u221e)", "(\u221e * -1)"):
        return -mpmath.inf
    with mpmath.workdps(60):
        return to_mp(value, {})


POINTS = [("oo", None), (0, "+"), (0, "-"), (1, "+"), (1, "-")]


@pytest.mark.parametrize("seed", range(4))
def test_random_limits_agree_with_mpmath(seed):
    rng = random.Random(7919 + seed)
    pool = q.ExprPool()
    x = pool.symbol("x")
    checked = 0
    for _ in range(40):
        f, fn = random_expr(rng, rng.choice([2, 2, 3]), x)
        point, direction = rng.choice(POINTS)
        if point == "oo":
            at, samples = pool.pos_infinity(), [mpmath.mpf(10) ** k for k in (2, 3, 5, 8)]
        else:
            s = 1 if direction == "+" else -1
            at, samples = point, [point + s * mpmath.mpf(10) ** -k for k in (2, 3, 5, 8)]
        settled = settled_value(fn, samples)
        q.push_budget(max_steps=200000)
        try:
            got = q.limit(f, x, at, direction).value
        except (q.LimitError, q.BudgetExceededError):
            continue
        finally:
            q.pop_budget()
        if settled is None:
            continue
        value, step = settled
        mine = as_number(got)
        assert mpmath.isfinite(mine), (str(f), point, direction, str(got), value)
        assert abs(mine - value) <= 10 * step + mpmath.mpf(10) ** -20 * (1 + abs(value)), \
            (str(f), point, direction, str(got), value)
        checked += 1
    assert checked >= 12
