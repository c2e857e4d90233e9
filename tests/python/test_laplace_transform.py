"""laplace_transform and its inverse: pairs against quadrature, round trips on random sums, coded refusals."""
import random

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

mpmath.mp.dps = 30


@pytest.fixture()
def env():
    p = q.ExprPool()
    return p, p.symbol("t"), p.symbol("s")


def heaviside(p, u):
    return p.func("heaviside", [u])


def assert_laplace_pair(f, big_f, at=(3, 4.5)):
    """F(s) = ∫_0^∞ f(t)·e^(−st) dt at sample frequencies."""
    for s0 in at:
        ref = mpmath.quad(lambda t0: to_mp(f, {"t": t0}) * mpmath.exp(-s0 * t0), [0, 1, 2, 3, mpmath.inf])
        assert abs(to_mp(big_f, {"s": mpmath.mpf(s0)}) - ref) < 1e-15 * (1 + abs(ref)), (str(f), str(big_f), s0)


def test_table_against_quadrature(env):
    p, t, s = env
    table = [p.integer(1), t, t ** 3, 5 * t ** 2, q.exp(2 * t), q.sin(3 * t), q.cos(t), q.sinh(2 * t / 3),
             q.cosh(t), q.sin(p.integer(2) ** p.rational(1, 2) * t), heaviside(p, t - 2), t * q.exp(t),
             t * q.sin(t), heaviside(p, t - 1) * t, t ** 2 * q.exp(-t) * q.cos(2 * t)]
    for f in table:
        assert_laplace_pair(f, q.laplace_transform(f, t, s))
    delta = q.laplace_transform(p.func("diracdelta", [t - 3]), t, s)
    assert abs(to_mp(delta, {"s": mpmath.mpf(2)}) - mpmath.exp(-6)) < 1e-25


REFUSED = [
    (lambda p, t, s: q.exp(2 * t + 1), "nonzero constant offset"),
    (lambda p, t, s: q.exp(t ** 2), "exp of non-affine argument"),
    (lambda p, t, s: q.sin(t + 1), "argument must be a nonzero multiple of t"),
    (lambda p, t, s: heaviside(p, t + 2), "shift a = -2 must be ≥ 0"),
    (lambda p, t, s: heaviside(p, t - p.symbol("k")), "not known to be ≥ 0"),
    (lambda p, t, s: heaviside(p, 2 * t - 2), "coefficient of t must be 1"),
    (lambda p, t, s: q.sin(t) * q.cos(t), "cos(t)"),
    (lambda p, t, s: q.log(t), "log(...)"),
    (lambda p, t, s: t ** p.rational(1, 2), "non-integer exponent"),
    (lambda p, t, s: t ** 5000, "above the cap of 1000"),
    (lambda p, t, s: t ** 100 * q.sin(t), "above the cap of 64"),
    (lambda p, t, s: s * t, "depends on the frequency variable"),
]


@pytest.mark.parametrize("build,phrase", REFUSED)
def test_forward_refusals(env, build, phrase):
    p, t, s = env
    with pytest.raises(ValueError) as info:
        q.laplace_transform(build(p, t, s), t, s)
    assert "E-TRANSFORM-001" in str(info.value) and phrase in str(info.value)


def test_positive_symbolic_shift_is_accepted(env):
    p, t, s = env
    k = p.symbol("k", "positive")
    r = q.laplace_transform(heaviside(p, t - k), t, s)
    assert "k" in str(r) and "exp" in str(r)


INVERSE_REFUSED = [
    (lambda p, s: q.exp(2 * s) / s, "no causal function has this transform"),
    (lambda p, s: q.exp(-2 * s), "polynomial part 1"),
    (lambda p, s: 1 / (s ** 2 + 1) ** 3, "repeated irreducible quadratic pole"),
    (lambda p, s: 1 / (s ** 3 + 2), "denominator factor of degree > 2"),
    (lambda p, s: 1 / (s + 1) ** 200, "the cap is 64"),
    (lambda p, s: q.sin(s) / s, "apart failed"),
]


@pytest.mark.parametrize("build,phrase", INVERSE_REFUSED)
def test_inverse_refusals(env, build, phrase):
    p, t, s = env
    with pytest.raises(ValueError) as info:
        q.inverse_laplace_transform(build(p, s), s, t)
    assert "E-TRANSFORM-002" in str(info.value) and phrase in str(info.value)


def test_same_variable(env):
    p, t, s = env
    for call in (lambda: q.laplace_transform(t, t, t), lambda: q.inverse_laplace_transform(s, s, s)):
        with pytest.raises(ValueError, match="E-TRANSFORM-003"):
            call()


def test_inverse_pairs(env):
    p, t, s = env
    expected = [(q.exp(-2 * s) / s, lambda t0: 1 if t0 >= 2 else 0),
                (1 / (s ** 2 + 2 * s + 5), lambda t0: mpmath.exp(-t0) * mpmath.sin(2 * t0) / 2),
                (1 / (s ** 2 + 1) ** 2, lambda t0: (mpmath.sin(t0) - t0 * mpmath.cos(t0)) / 2),
                (1 / (s ** 3 + 1), None), (3 / (s - 1), lambda t0: 3 * mpmath.exp(t0))]
    for big_f, f in expected:
        back = q.inverse_laplace_transform(big_f, s, t)
        if f is not None:
            for t0 in (0.3, 1.1, 2.5):
                assert abs(to_mp(back, {"t": mpmath.mpf(t0)}) - f(t0)) < 1e-20, str(back)
        else:
            assert_laplace_pair(back, big_f)


def random_function(rng, p, t):
    out = None
    for _ in range(rng.randint(1, 3)):
        c = p.integer(rng.choice([-3, -1, 1, 2, 4]))
        a = p.integer(rng.choice([-2, -1, 1, 2]))
        kind = rng.randrange(6)
        term = [c, c * t ** rng.randint(1, 3), c * q.exp(a * t), c * q.sin(a * t),
                c * q.cos(a * t) * q.exp(-t), c * t * q.exp(a * t)][kind]
        out = term if out is None else out + term
    return out


def test_round_trips_on_random_sums(env):
    p, t, s = env
    rng = random.Random(2026)
    for _ in range(50):
        f = random_function(rng, p, t)
        big_f = q.laplace_transform(f, t, s)
        back = q.inverse_laplace_transform(big_f, s, t)
        for t0 in (0.25, 0.8, 1.7):
            want, got = to_mp(f, {"t": mpmath.mpf(t0)}), to_mp(back, {"t": mpmath.mpf(t0)})
            assert abs(got - want) < 1e-18 * (1 + abs(want)), (str(f), str(back))


@pytest.mark.parametrize("side", [1, -1])
def test_shift_a_hair_from_zero_is_decided(env, side):
    # c = √2 minus its 45-digit truncation lies within 10⁻⁴⁵ of 0, on the side given: a delay θ(t − c) ↦ e^(−cs)/s
    # only for c ≥ 0, and e^(−cs)/s back to θ(t − c) likewise.
    p, t, s = env
    with mpmath.workdps(80):
        n = int(mpmath.floor(mpmath.sqrt(2) * mpmath.mpf(10) ** 45)) + (side < 0)
    c = q.sqrt(p.integer(2)) - p.rational(n, 10**45)
    tp = p.symbol("t", "positive")
    if side < 0:
        with pytest.raises(ValueError, match="E-TRANSFORM-001"):
            q.laplace_transform(heaviside(p, tp - c), tp, s)
        with pytest.raises(ValueError, match="E-TRANSFORM-002"):
            q.inverse_laplace_transform(q.exp(-c * s) / s, s, tp)
        return
    zero = p.integer(0)
    assert q.simplify(q.laplace_transform(heaviside(p, tp - c), tp, s) - q.exp(-c * s) / s).value == zero
    assert q.simplify(q.inverse_laplace_transform(q.exp(-c * s) / s, s, tp) - heaviside(p, tp - c)).value == zero
