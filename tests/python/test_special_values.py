"""Special functions at the points where their value or expansion is exact: Taylor series where the derivative
reads 0/0 (Si, Shi, Li2 at 0) or closes only through itself (J0, J1, K, E at 0), refusals where the function is
genuinely singular, limits through those series, and exact values. Coefficients are compared with mpmath.taylor
at 50 digits."""
import random

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp

# name: (our constructor, mpmath's function)
FUNCTIONS = {
    "Si": (q.sin_integral, mpmath.si),
    "Shi": (q.sinh_integral, mpmath.shi),
    "Ci": (q.cos_integral, mpmath.ci),
    "Chi": (q.cosh_integral, mpmath.chi),
    "erf": (q.erf, mpmath.erf),
    "erfc": (q.erfc, mpmath.erfc),
    "fresnels": (q.fresnels, mpmath.fresnels),
    "fresnelc": (q.fresnelc, mpmath.fresnelc),
    "li": (q.log_integral, mpmath.li),
    "Ei": (q.exp_integral_ei, mpmath.ei),
    "dilog": (q.dilog, lambda z: mpmath.polylog(2, z)),
    "gamma": (q.gamma, mpmath.gamma),
    "digamma": (q.digamma, mpmath.digamma),
    "trigamma": (q.trigamma, lambda z: mpmath.psi(1, z)),
    "EllipticK": (q.elliptic_k, mpmath.ellipk),
    "EllipticE": (q.elliptic_e, mpmath.ellipe),
    "bessel_j0": (q.bessel_j0, lambda z: mpmath.besselj(0, z)),
    "bessel_j1": (q.bessel_j1, lambda z: mpmath.besselj(1, z)),
    "lambert_w": (q.lambert_w, mpmath.lambertw),
}

# The notable points of each function: where a derivative rule reads 0/0, a branch point or a pole, and a
# regular point beside them (Ci and Chi at 0, and the poles of Γ, expand with log x or x⁻¹: test_series.py).
NOTABLE = {
    "Si": [0, 1, -2], "Shi": [0, 1], "Ci": [1, 2], "Chi": [1], "erf": [0, 1], "erfc": [0, -1],
    "fresnels": [0, 1], "fresnelc": [0, 1], "li": [0, 1, 2], "Ei": [0, 1, -1], "dilog": [0, 1, -1],
    "gamma": [1, 2, 3], "digamma": [1, 2], "trigamma": [1, 2], "EllipticK": [0, 1], "EllipticE": [0, 1],
    "bessel_j0": [0, 1], "bessel_j1": [0, 2], "lambert_w": [0],
}


def mp_taylor(name, point, n):
    """mpmath's Taylor coefficients at 50 digits, or None where they do not settle: at a singular point the
    numeric derivatives change with the working precision (log h, 1/log h, poles) or are not finite."""
    f = FUNCTIONS[name][1]
    try:
        with mpmath.workdps(50):
            a = mpmath.taylor(f, point, n - 1)
        with mpmath.workdps(80):
            b = mpmath.taylor(f, point, n - 1)
    except (ValueError, ZeroDivisionError):
        return None
    if not all(mpmath.isfinite(c) for c in a + b):
        return None
    if any(abs(c - d) > mpmath.mpf(10) ** -30 * max(1, abs(d)) for c, d in zip(a, b)):
        return None
    return a


def our_taylor(s, point, n):
    """The coefficients of our series about `point`, read from its terms as a polynomial in h = x − point
    (solved from n of its values at 60 digits), and the order of its remainder."""
    terms, order = [], None
    for t in s.expr.node()[1]:
        node = t.node()
        if node[0] == "big_o":
            arg = node[1].node()
            order = int(arg[2].node()[1]) if arg[0] == "pow" else 1
        else:
            terms.append(t)
    with mpmath.workdps(60):
        hs = [mpmath.mpf(j + 1) / 8 for j in range(n)]
        values = [mpmath.fsum(to_mp(t, {"x": point + h}) for t in terms) for h in hs]
        coefs = mpmath.lu_solve(mpmath.matrix([[h ** k for k in range(n)] for h in hs]), mpmath.matrix(values))
        return [coefs[k] for k in range(n)], order


def assert_taylor_matches(ours, ref, what):
    for k, (c, r) in enumerate(zip(ours, ref)):
        assert abs(mpmath.im(r)) < mpmath.mpf(10) ** -30, (what, k, r)
        assert abs(c - mpmath.re(r)) < mpmath.mpf(10) ** -30 * max(1, abs(r)), (what, k, c, r)


# (function, point, order): the points where substitution reads 0/0 or meets the function again.
REMOVABLE = [("Si", 0, 8), ("Shi", 0, 8), ("dilog", 0, 7), ("fresnels", 0, 8), ("fresnelc", 0, 8),
             ("EllipticK", 0, 6), ("EllipticE", 0, 6), ("bessel_j0", 0, 8), ("bessel_j1", 0, 8)]


@pytest.mark.parametrize("name, point, n", REMOVABLE)
def test_series_at_a_removable_quotient_matches_mpmath(pool, x, name, point, n):
    s = q.series(FUNCTIONS[name][0](x), x, point, n)
    ours, order = our_taylor(s, point, n)
    assert order == n, str(s)
    assert_taylor_matches(ours, mp_taylor(name, point, n), name)


def test_the_coefficients_are_exact(pool, x):
    # Si = x − x³/18 + x⁵/600, composed with an argument vanishing at 0.
    assert str(q.series(q.sin_integral(x), x, 0, 7)) == str(q.series(x - x**3 / 18 + x**5 / 600, x, 0, 7))
    s = q.series(q.sin_integral(q.sin(x)), x, 0, 6)
    assert str(s) == str(q.series(x - pool.rational(2, 9) * x**3 + pool.rational(17, 450) * x**5, x, 0, 6))


# A pole, a logarithm or a branch cut at the point: no Taylor series, whichever way the derivative is read.
SINGULAR = [("li", 0), ("li", 1), ("dilog", 1), ("Ei", 0), ("EllipticK", 1), ("EllipticE", 1)]


@pytest.mark.parametrize("name, point", SINGULAR)
def test_genuine_singularities_are_refused(pool, x, name, point):
    assert mp_taylor(name, point, 4) is None
    with pytest.raises(q.SeriesError) as e:
        q.series(FUNCTIONS[name][0](x), x, point, 4)
    assert e.value.code == "E-SERIES-002"


# (the expression, its limit at 0 as mpmath computes it at the working precision)
LIMITS = [
    (lambda p, x: q.sin_integral(x) / x, lambda: 1),
    (lambda p, x: (q.sinh_integral(x) - x) / x**3, lambda: mpmath.mpf(1) / 18),
    (lambda p, x: q.sin(x) / x, lambda: 1),
    (lambda p, x: (q.sin_integral(x) - x) / q.sin(x) ** 3, lambda: -mpmath.mpf(1) / 18),
    (lambda p, x: q.dilog(x) / x, lambda: 1),
    (lambda p, x: (q.bessel_j0(x) - 1) / x**2, lambda: -mpmath.mpf(1) / 4),
    (lambda p, x: (q.elliptic_k(x) - q.elliptic_e(x)) / x, lambda: mpmath.pi / 4),
]


@pytest.mark.parametrize("make, truth", LIMITS)
def test_limits_through_the_series(pool, x, make, truth):
    got = q.limit(make(pool, x), x, 0).value
    with mpmath.workdps(50):
        assert abs(to_mp(got, {}) - truth()) < mpmath.mpf(10) ** -40, str(got)


# (value, mpmath's value, the call that must be gone from the simplified value: None where it stays)
def exact_values(p, x):
    return [
        (q.digamma(p.integer(1)), -mpmath.euler, None),  # −γ keeps its exact name
        (q.digamma(p.integer(3)), mpmath.digamma(3), "digamma(3)"),
        (q.gamma(p.integer(5)), 24, "gamma"),
        (q.subs(q.log_integral(x), {x: p.integer(0)}), 0, "li"),
        (q.subs(q.sin_integral(x), {x: p.integer(0)}), 0, "Si"),
        (q.subs(q.sinh_integral(x), {x: p.integer(0)}), 0, "Shi"),
        (q.elliptic_k(p.integer(0)), mpmath.pi / 2, "EllipticK"),
        (q.elliptic_e(p.integer(0)), mpmath.pi / 2, "EllipticE"),
        (q.elliptic_e(p.integer(1)), 1, "EllipticE"),
        (q.bessel_j0(p.integer(0)), 1, "bessel"),
        (q.bessel_j1(p.integer(0)), 0, "bessel"),
    ]


def test_exact_values(pool, x):
    with mpmath.workdps(50):
        for e, truth, gone in exact_values(pool, x):
            v = q.simplify(e).value
            assert abs(to_mp(v, {}) - truth) < mpmath.mpf(10) ** -40, (str(e), str(v))
            assert gone is None or gone not in str(v), (str(e), str(v))


def test_poles_of_gamma_stay_unevaluated(pool):
    for n in (0, -2):
        assert str(q.simplify(q.gamma(pool.integer(n))).value) == f"gamma({n})"


def test_random_notable_points_against_mpmath(pool, x):
    rng = random.Random(8)
    compared = answered = refused = 0
    for _ in range(40):
        name = rng.choice(sorted(NOTABLE))
        point = rng.choice(NOTABLE[name])
        n = rng.randint(4, 6)
        ref = mp_taylor(name, point, n)
        compared += 1
        try:
            s = q.series(FUNCTIONS[name][0](x), x, point, n)
        except q.SeriesError as e:
            # A refusal only where mpmath's derivatives do not settle either.
            assert ref is None, (name, point, str(e))
            refused += 1
            continue
        assert ref is not None, (name, point, str(s))
        ours, order = our_taylor(s, point, n)
        assert order == n, (name, point, str(s))
        assert_taylor_matches(ours, ref, (name, point))
        answered += 1
    assert (compared, answered, refused) == (40, 35, 5)
