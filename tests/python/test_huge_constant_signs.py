"""Limits that need the sign of a constant past the range of a double.

3^(2^60) has about 1.8·10^18 bits: no double holds it and no exact value can
be formed, yet its sign, and that of sums, products, powers and logarithms
built from such numbers, follows from the magnitudes of the parts."""
import pytest

import quorvane as q

N = 2**60


def _constants(pool):
    i, half = pool.integer, pool.rational(1, 2)
    n = i(2) ** 60
    root2, pi = i(2) ** half, pool.symbol("pi", q.Domain.Positive)
    return {
        "3^N - 1": (i(3) ** n - 1, 1),
        "3^N - 2^N": (i(3) ** n - i(2) ** n, 1),
        "2^N - 3^N": (i(2) ** n - i(3) ** n, -1),
        "3^N + sqrt2 - 2": (i(3) ** n + root2 - 2, 1),
        "sqrt2^N - 1": (root2 ** n - 1, 1),
        "exp(N) - 1": (q.exp(n) - 1, 1),
        "log(3^N)": (q.log(i(3) ** n), 1),
        "log((1/3)^N)": (q.log(pool.rational(1, 3) ** n), -1),
        "(sqrt2 - 1)^-N": ((root2 - 1) ** (-n), 1),
        "(pi - 3)^(N/3)": ((pi - 3) ** (n / 3), 1),
        "(1 - sqrt2)^(N+1)": ((1 - root2) ** i(N + 1), -1),
        "(3 - pi)^(N+1)": ((3 - pi) ** i(N + 1), -1),
        "3^N * (1 - sqrt2)": (i(3) ** n * (1 - root2), -1),
    }


@pytest.mark.parametrize("name", list(_constants(q.ExprPool())))
def test_x_over_a_huge_constant_goes_to_its_signed_infinity(pool, x, name):
    c, sign = _constants(pool)[name]
    inf = pool.pos_infinity()
    assert q.limit(x / c, x, inf).value == (inf if sign > 0 else -inf)
    assert q.limit(-x * c, x, inf).value == (-inf if sign > 0 else inf)


# The same constants inside other shapes: an exponential rate, a base, and a
# limit whose value is the constant itself (its double underflows to 0, or is
# c/(c) left uncancelled, which a double reads as inf/inf).
@pytest.mark.parametrize("build, want", [
    (lambda x, c: q.exp(-x * c), "0"),
    (lambda x, c: q.exp(x * (c - 1)), "oo"),
    (lambda x, c: q.exp(-x / c), "0"),
    (lambda x, c: q.exp(-x * q.log(c)), "0"),
    (lambda x, c: (c - 1) ** x, "oo"),
    (lambda x, c: (x + 1) / (x * (c - 1)), "1/(c - 1)"),
], ids=["exp(-x c)", "exp(x (c - 1))", "exp(-x/c)", "exp(-x log c)", "(c - 1)^x", "(x + 1)/(x (c - 1))"])
def test_limits_with_a_huge_constant_in_other_shapes(pool, x, build, want):
    c = pool.integer(3) ** pool.integer(2) ** 60
    value = q.limit(build(x, c), x, pool.pos_infinity()).value
    expected = {"0": pool.integer(0), "oo": pool.pos_infinity()}.get(want)
    if expected is None:
        assert q.simplify(value * (c - 1)).value == pool.integer(1)
    else:
        assert value == expected


@pytest.mark.parametrize("build, allowed", [
    # 1 + 10^-18 − 1, beyond a double's reach: +oo or a refusal
    (lambda p: p.integer(3) ** (1 / p.integer(2) ** 60) - 1, "+oo"),
    # exactly zero, written so that nothing folds it
    (lambda p: p.integer(3) ** p.integer(2) ** 60 - p.integer(3) ** (p.integer(2) ** 60 - 1) * 3, None),
], ids=["tiny", "zero"])
def test_constants_the_magnitudes_cannot_tell_are_not_guessed(pool, x, build, allowed):
    inf = pool.pos_infinity()
    try:
        value = q.limit(x / build(pool), x, inf).value
    except q.QuorvaneError as e:
        assert e.code.startswith("E-LIMIT-")
    else:
        assert allowed == "+oo" and value == inf, value
