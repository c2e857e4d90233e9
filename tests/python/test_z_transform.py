"""z_transform and inverse_z_transform: table pairs, round trips checked by series coefficients, coded refusals."""
import random

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

mpmath.mp.dps = 40


@pytest.fixture()
def env():
    p = q.ExprPool()
    return p, p.symbol("n"), p.symbol("z")


def assert_transform_pair(a, big_x, n, z, at=5, terms=400):
    """X(at) equals the series sum of a[k]·at^(−k)."""
    series = mpmath.fsum(to_mp(a, {"n": k}) * mpmath.power(at, -k) for k in range(terms))
    assert abs(to_mp(big_x, {"z": mpmath.mpf(at)}) - series) < 1e-20, (str(a), str(big_x))


def test_table_pairs(env):
    p, n, z = env
    x = p.symbol("x")
    table = [p.integer(5), 3 * n, n ** 2, p.integer(2) ** n, n * p.integer(2) ** n, 3 * n ** 3,
             q.sin(2 * n), q.cos(n), p.rational(1, 3) ** n * q.cos(n), 7 * n * q.sin(n)]
    for a in table:
        assert_transform_pair(a, q.z_transform(a, n, z), n, z)
    assert "x" in str(q.z_transform(x, n, z))


REFUSED = [
    (lambda p, n, z: n ** 3, "n^e (only n and n^2 are tabulated)"),
    (lambda p, n, z: n ** 3 * p.integer(2) ** n, "n^e"),
    (lambda p, n, z: q.sin(n + 1), "sin(ω n): argument must be a nonzero multiple of n"),
    (lambda p, n, z: q.sin(n ** 2), "sin of non-affine argument"),
    (lambda p, n, z: q.exp(n), "exp(...)"),
    (lambda p, n, z: 7 * q.cos(n) * q.sin(n), "cos(n)"),
    (lambda p, n, z: n ** n, "n^e"),
    (lambda p, n, z: n * z, "depends on the frequency variable"),
    (lambda p, n, z: 2 * n ** p.integer(2 ** 63 + 5), "applied at most 64 times"),
    (lambda p, n, z: q.piecewise([(p.gt(n, p.integer(3)), p.integer(1))], p.integer(0)), "no rule for"),
]


@pytest.mark.parametrize("build,phrase", REFUSED)
def test_refusals_are_coded(env, build, phrase):
    p, n, z = env
    with pytest.raises(ValueError) as info:
        q.z_transform(build(p, n, z), n, z)
    assert "E-TRANSFORM-101" in str(info.value) and phrase in str(info.value)


def test_variables_are_checked(env):
    p, n, z = env
    with pytest.raises(ValueError, match="E-TRANSFORM-103"):
        q.z_transform(n, n, n)
    with pytest.raises(ValueError, match="E-TRANSFORM-103"):
        q.inverse_z_transform(z, z, z)
    with pytest.raises(ValueError, match="must be symbols"):
        q.z_transform(n, n, z + 1)
    with pytest.raises(ValueError, match="depends on the index variable"):
        q.inverse_z_transform(z / (z - n), z, n)


INVERSE_REFUSED = [
    (lambda p, z: 1 / (z - 1), "Kronecker delta"),
    (lambda p, z: z / (z ** 2 - 2), "real-root quadratic denominator"),
    (lambda p, z: z / (z - 1) ** 3, "repeated linear pole of order 3"),
    (lambda p, z: z / (z ** 2 + 1) ** 2, "repeated complex-conjugate pole of order 2"),
    (lambda p, z: q.sin(z) / (z - 1), "apart failed"),
    (lambda p, z: 1 / z, "numerator power of z (0)"),
    (lambda p, z: 1 / (z ** 2 + 1) ** 5000, "the cap is 64"),
]


@pytest.mark.parametrize("build,phrase", INVERSE_REFUSED)
def test_inverse_refusals(env, build, phrase):
    p, n, z = env
    with pytest.raises(ValueError) as info:
        q.inverse_z_transform(build(p, z), z, n)
    assert "E-TRANSFORM-102" in str(info.value) and phrase in str(info.value)


def test_inverse_pairs(env):
    p, n, z = env
    cases = [z / (z - 1), z / (z - 2), 2 * z / (z - 3) ** 2, z / (z - 1) ** 2, z / (z ** 2 + 1),
             z * q.sin(p.integer(1)) / (z ** 2 - 2 * z * q.cos(p.integer(1)) + 1),
             z / (z ** 2 - z + 1), (z ** 2 + z) / (z ** 2 + p.rational(1, 4))]
    for big_x in cases:
        a = q.inverse_z_transform(big_x, z, n)
        assert_transform_pair(a, big_x, n, z, at=7)
    assert str(q.inverse_z_transform(z / (z - 2), z, n)) == "2^n"


def random_sequence(rng, p, n):
    bases = [p.rational(1, 2), p.integer(2), p.integer(3), p.rational(-1, 3), p.integer(-2)]
    terms = []
    for _ in range(rng.randint(1, 3)):
        c = p.integer(rng.choice([-3, -2, -1, 1, 2, 5]))
        kind = rng.randrange(4)
        b = rng.choice(bases)
        if kind == 0:
            terms.append(c)
        elif kind == 1:
            terms.append(c * n)
        elif kind == 2:
            terms.append(c * b ** n)
        else:
            terms.append(c * n * b ** n)
    out = terms[0]
    for t in terms[1:]:
        out = out + t
    return out


def test_round_trips_on_random_sums(env):
    p, n, z = env
    rng = random.Random(1214)
    for _ in range(50):
        a = random_sequence(rng, p, n)
        big_x = q.z_transform(a, n, z)
        assert_transform_pair(a, big_x, n, z, at=7)
        back = q.inverse_z_transform(big_x, z, n)
        for k in range(12):
            assert abs(to_mp(back, {"n": k}) - to_mp(a, {"n": k})) < 1e-20, (str(a), str(back), k)


def test_budget_stop_is_the_budget_error(env):
    p, n, z = env
    q.request_cancel()
    try:
        with pytest.raises(q.BudgetExceededError):
            q.z_transform(n * p.integer(2) ** n + 3 * n ** 3, n, z)
    finally:
        q.clear_cancel()
