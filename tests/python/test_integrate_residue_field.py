"""Rational integrands whose logarithmic part needs a gcd over the field of
their residues, where each residue is shared by several roots of the
denominator (an even denominator pairs β with −β): the gcd of c − α·p' and p
over Q(α) has degree two. Each answer is checked against mpmath quadrature,
its sums over roots evaluated from their own polynomials at high precision."""
import random
from fractions import Fraction

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp


def reciprocal_tower(m, depth):
    """m → m + 1/m applied `depth` times."""
    for _ in range(depth):
        m = m + 1 / m
    return m


def coefficients(e, var):
    """The exact coefficients (constant first) of e, a polynomial in the symbol `var`."""
    node = e.node()
    tag = node[0]
    if tag == "symbol":
        return [Fraction(0), Fraction(1)] if node[1] == var else None
    if tag == "integer":
        return [Fraction(int(node[1]))]
    if tag == "rational":
        return [Fraction(int(node[1]), int(node[2]))]
    if tag == "add":
        out = []
        for c in node[1]:
            part = coefficients(c, var)
            out += [Fraction(0)] * (len(part) - len(out))
            for i, v in enumerate(part):
                out[i] += v
        return out
    if tag == "mul":
        out = [Fraction(1)]
        for c in node[1]:
            part = coefficients(c, var)
            prod = [Fraction(0)] * (len(out) + len(part) - 1)
            for i, a in enumerate(out):
                for j, b in enumerate(part):
                    prod[i + j] += a * b
            out = prod
        return out
    if tag == "pow":
        base, k = coefficients(node[1], var), int(node[2].node()[1])
        if k < 0:
            assert len(base) == 1, str(e)
            return [base[0] ** k]
        out = [Fraction(1)]
        for _ in range(k):
            out = [sum(out[i] * base[n - i] for i in range(len(out)) if 0 <= n - i < len(base))
                   for n in range(len(out) + len(base) - 1)]
        return out
    raise AssertionError(f"not a polynomial in {var}: {e}")


def value(e, env, roots_of=None):
    """e's value in mpmath, a sum over the roots of a polynomial included; the
    roots of each such polynomial are found once per `roots_of` cache."""
    roots_of = {} if roots_of is None else roots_of
    node = e.node()
    if node[0] == "add":
        return mpmath.fsum(value(c, env, roots_of) for c in node[1])
    if node[0] == "root_sum":
        _, poly, var, body = node
        name = var.node()[1]
        if str(poly) not in roots_of:
            c = coefficients(poly, name)
            roots_of[str(poly)] = mpmath.polyroots([mpmath.mpf(v.numerator) / v.denominator for v in reversed(c)],
                                                   maxsteps=400, extraprec=mpmath.mp.prec)
        return mpmath.fsum(to_mp(body, {**env, name: r}) for r in roots_of[str(poly)])
    return to_mp(e, env)


def integrand_value(depth, t):
    m = mpmath.mpf(t)
    return 1 / reciprocal_tower(m, depth)


@pytest.mark.parametrize("depth", [4, 5, 6])
def test_reciprocal_of_m_plus_one_over_m_matches_quadrature(pool, x, depth):
    # At depth 6 the denominator has degree 64 and its residues generate a
    # field of degree 32; the gcd there ran past the default step limit.
    F = q.integrate(1 / reciprocal_tower(x, depth), x).value
    assert "RootSum" in str(F)
    rng = random.Random(8900 + depth)
    compared, roots_of = 0, {}
    # The sum's terms cancel to about a hundred digits at depth 6 (its
    # coefficients have thousands of bits): its value is read at 150.
    with mpmath.workdps(150):
        for _ in range(3):
            a, b = sorted(rng.uniform(-3, 3) for _ in range(2))
            got = value(F, {"x": mpmath.mpf(b)}, roots_of) - value(F, {"x": mpmath.mpf(a)}, roots_of)
            with mpmath.workdps(40):
                want = mpmath.quad(lambda t: integrand_value(depth, t), [a, 0, b] if a < 0 < b else [a, b])
            assert abs(mpmath.im(got)) < mpmath.mpf(10) ** -30
            assert abs(mpmath.re(got) - want) < mpmath.mpf(10) ** -30 * (1 + abs(want)), (depth, a, b)
            compared += 1
    assert compared == 3


@pytest.mark.parametrize("name,build,numeric", [
    # u = x² turns each into a cubic over Q; its residues are shared by ±√u.
    ("x over x^6 + x^2 + 3", lambda x: x / (x ** 6 + x ** 2 + 3), lambda t: t / (t ** 6 + t ** 2 + 3)),
    ("x^3 over x^8 - x^2 + 5", lambda x: x ** 3 / (x ** 8 - x ** 2 + 5), lambda t: t ** 3 / (t ** 8 - t ** 2 + 5)),
    ("x over x^6 + x^2 + 3 times x^2 + 2", lambda x: x / ((x ** 6 + x ** 2 + 3) * (x ** 2 + 2)),
     lambda t: t / ((t ** 6 + t ** 2 + 3) * (t ** 2 + 2))),
])
def test_even_denominators_match_quadrature(pool, x, name, build, numeric):
    F = q.integrate(build(x), x).value
    roots_of = {}
    with mpmath.workdps(40):
        for a, b in [(-1.7, 0.4), (0.3, 2.9)]:
            got = value(F, {"x": mpmath.mpf(b)}, roots_of) - value(F, {"x": mpmath.mpf(a)}, roots_of)
            want = mpmath.quad(numeric, [a, b])
            assert abs(mpmath.re(got) - want) < mpmath.mpf(10) ** -20 * (1 + abs(want)), (name, str(F))
