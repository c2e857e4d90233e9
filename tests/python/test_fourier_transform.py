"""fourier_transform and its inverse: pairs against quadrature at sample frequencies, convergence conditions, refusals."""
import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

mpmath.mp.dps = 30


@pytest.fixture()
def env():
    p = q.ExprPool()
    return p, p.symbol("x"), p.symbol("xi"), p.symbol("pi"), p.imaginary_unit()


def quad_fourier(f, xi0, lo=-mpmath.inf):
    if "pi^2" in str(f):  # an even integrand decaying like x^-2: oscillatory quadrature of the cosine part
        g = lambda t: to_mp(f, {"x": t}) * mpmath.cos(2 * mpmath.pi * t * xi0)
        return 2 * mpmath.quadosc(g, [0, mpmath.inf], omega=2 * mpmath.pi * abs(xi0))
    g = lambda t: to_mp(f, {"x": t}) * mpmath.exp(-2j * mpmath.pi * t * xi0)
    points = [lo] + [c for c in (-10, -3, -1, 0, 1, 3, 10) if c > lo] + [mpmath.inf]
    return mpmath.quad(g, points)


def test_pairs_against_quadrature(env):
    p, x, xi, pi, I = env
    heaviside = lambda u: p.func("heaviside", [u])
    k = p.symbol("k", "positive")
    cases = [q.exp(-x ** 2), q.exp(-x ** 2 + 2 * x), q.exp(-(x - p.rational(1, 3)) ** 2) * 3,
             q.exp(-2 * p.func("abs", [x])), heaviside(x) * q.exp(-3 * x), 2 / (4 * pi ** 2 * x ** 2 + 1),
             -2 / (1 + 4 * pi ** 2 * x ** 2), q.exp(2 * pi * I * x) * q.exp(-x ** 2),
             q.exp(p.float(-0.5) * x ** 2), q.exp(-x ** 2) + 5 * heaviside(x) * q.exp(-x)]
    for f in cases:
        big_f = q.fourier_transform(f, x, xi)
        for xi0 in (mpmath.mpf("0.3"), mpmath.mpf("-0.7"), mpmath.mpf("1.1")):
            lo = 0 if "heaviside" in str(f) and "+" not in str(f) else -mpmath.inf
            ref = quad_fourier(f, xi0, lo if lo == 0 else -mpmath.inf)
            got = to_mp(big_f, {"xi": xi0})
            assert abs(got - ref) < 1e-12 * (1 + abs(ref)), (str(f), str(big_f), xi0)
    symbolic = q.fourier_transform(q.exp(-k * x ** 2), x, xi)
    assert "k" in str(symbolic)


def test_dirac_and_modulation(env):
    p, x, xi, pi, I = env
    delta = lambda u: p.func("diracdelta", [u])
    assert str(q.fourier_transform(delta(x), x, xi)) == "1"
    assert str(q.fourier_transform(p.integer(3), x, xi)) == "(3 * diracdelta(xi))"
    assert "diracdelta" in str(q.fourier_transform(q.exp(2 * pi * I * 5 * x), x, xi))
    back = q.inverse_fourier_transform(delta(xi - 1), xi, x)
    assert abs(to_mp(back, {"x": mpmath.mpf("0.2")}) - mpmath.exp(2j * mpmath.pi * mpmath.mpf("0.2"))) < 1e-25


def test_inverse_of_gaussian_round_trips(env):
    p, x, xi, pi, I = env
    f = q.exp(-3 * x ** 2)
    back = q.inverse_fourier_transform(q.fourier_transform(f, x, xi), xi, x)
    for x0 in (mpmath.mpf("0.1"), mpmath.mpf("0.9")):
        assert abs(to_mp(back, {"x": x0}) - to_mp(f, {"x": x0})) < 1e-25


REFUSED = [
    (lambda p, x, pi, I: p.func("heaviside", [x]) * q.exp(3 * x), "the integral diverges"),
    (lambda p, x, pi, I: q.exp(x ** 2), "the integral diverges"),
    (lambda p, x, pi, I: q.exp(p.float(0.5) * x ** 2), "the integral diverges"),
    (lambda p, x, pi, I: q.exp(-p.symbol("a") * x ** 2), "which is not known"),
    (lambda p, x, pi, I: q.exp(2 * p.func("abs", [x])), "the integral diverges"),
    (lambda p, x, pi, I: 2 * p.symbol("c") / (p.symbol("c") ** 2 + 4 * pi ** 2 * x ** 2), "sign of b is not known"),
    (lambda p, x, pi, I: q.exp(-x), "not a recognised Gaussian"),
    (lambda p, x, pi, I: p.func("diracdelta", [2 * x]), "coefficient of x must be 1"),
    (lambda p, x, pi, I: p.func("heaviside", [x]) * x, "θ(x)·g(x)"),
    (lambda p, x, pi, I: x * q.exp(-x ** 2), "(x * exp"),
    (lambda p, x, pi, I: q.sin(x), "sin(...)"),
    (lambda p, x, pi, I: 1 / (x ** 2 + 1), "(x^2 + 1)^-1"),
]


@pytest.mark.parametrize("build,phrase", REFUSED)
def test_refusals(env, build, phrase):
    p, x, xi, pi, I = env
    with pytest.raises(ValueError) as info:
        q.fourier_transform(build(p, x, pi, I), x, xi)
    assert "E-TRANSFORM-011" in str(info.value) and phrase in str(info.value)


def test_same_variable(env):
    p, x, xi, pi, I = env
    with pytest.raises(ValueError, match="E-TRANSFORM-012"):
        q.fourier_transform(x, x, x)
    with pytest.raises(ValueError, match="E-TRANSFORM-012"):
        q.inverse_fourier_transform(xi, xi, xi)


def _hair_from_zero(p, side):
    """(c, its value): √2 minus its 45-digit truncation, within 10⁻⁴⁵ of 0 on the side given, which a 128-bit
    ball does not separate from 0."""
    with mpmath.workdps(80):
        n = int(mpmath.floor(mpmath.sqrt(2) * mpmath.mpf(10) ** 45)) + (side < 0)
        return q.sqrt(p.integer(2)) - p.rational(n, 10**45), mpmath.sqrt(2) - mpmath.mpf(n) / 10**45


@pytest.mark.parametrize("side", [1, -1])
def test_convergence_of_a_constant_a_hair_from_zero_is_decided(env, side):
    p, x, xi, pi, I = env
    c, cv = _hair_from_zero(p, side)
    # ∫ e^(−c·x²) = √(π/c) and ∫ e^(−c|x|) = 2/c at ξ = 0, for c > 0; both diverge for c < 0.
    for f, at_zero in ((q.exp(-c * x**2), lambda: mpmath.sqrt(mpmath.pi / cv)), (q.exp(-c * q.abs(x)), lambda: 2 / cv)):
        if side < 0:
            with pytest.raises(ValueError, match="the integral diverges"):
                q.fourier_transform(f, x, xi)
            continue
        with mpmath.workdps(80):
            got = to_mp(q.fourier_transform(f, x, xi), {"xi": mpmath.mpf(0)})
            assert abs(got - at_zero()) <= mpmath.mpf(10) ** -60 * at_zero(), (str(f), got)
