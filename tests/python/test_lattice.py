"""LLL reduction and integer relations."""
import random

import mpmath
import pytest
import sympy

import quorvane as q


def test_lll_cases_and_refusals():
    assert q.lat_lll_reduce_rows([[1, 0], [0, 1]]) == [[1, 0], [0, 1]]
    assert q.lat_lll_reduce_rows([[1, 1], [1, 0]]) == [[1, 0], [0, 1]]
    assert q.lat_lll_reduce_rows([[5, 3]]) == [[5, 3]]
    assert len(q.lat_lll_reduce_rows([[1, 2], [1, 2], [0, 0]])) == 3
    # With δ = 1/2 the Lovász test holds at once (B₁ = 1/2 ≥ (1/2 − 1/4)·2): nothing moves.
    assert q.lat_lll_reduce_rows([[1, 1], [1, 0]], 2, 4) == [[1, 1], [1, 0]]
    assert q.lat_lll_reduce_rows([[1, 1], [1, 0]], 1, 0) == q.lat_lll_reduce_rows([[1, 1], [1, 0]], 99, None)
    # δ is the value of the fraction, whatever the signs of its parts.
    skewed = [[1, 1], [1, 0]]
    assert q.lat_lll_reduce_rows(skewed, -3, -4) == q.lat_lll_reduce_rows(skewed, 3, 4) == [[1, 0], [0, 1]]
    assert q.lat_lll_reduce_rows(skewed, -2, -4) == [[1, 1], [1, 0]]
    with pytest.raises(q.LatticeError) as e:
        q.lat_lll_reduce_rows([])
    assert e.value.code == "E-LAT-001"
    with pytest.raises(q.LatticeError) as e:
        q.lat_lll_reduce_rows([[1, 2], [3]])
    assert e.value.code == "E-LAT-002" and "row 1 has length 1; expected ambient dimension 2" in str(e.value)
    for num, den in [(1, 4), (1, 1), (5, 4), (-3, 4), (3, -4), (-1, -4), (-5, -4)]:
        with pytest.raises(q.LatticeError) as e:
            q.lat_lll_reduce_rows([[1, 0], [0, 1]], num, den)
        assert e.value.code == "E-LAT-003"
    with pytest.raises(TypeError):
        q.lat_lll_reduce_rows(["12", [1, 2]])


def test_lll_properties_on_random_bases():
    # Output spans the same lattice (equal |det|), is size-reduced and satisfies Lovász for δ = 3/4.
    from fractions import Fraction as F

    rng = random.Random(132)
    for _ in range(20):
        n = rng.randrange(2, 6)
        rows = [[rng.randrange(-50, 51) for _ in range(n)] for _ in range(n)]
        red = q.lat_lll_reduce_rows(rows)
        assert abs(sympy.Matrix(rows).det()) == abs(sympy.Matrix(red).det())
        bstar, B = [], []
        for b in red:
            v = [F(t) for t in b]
            mus = []
            for s, Bs in zip(bstar, B):
                mu = sum(F(x) * y for x, y in zip(b, s)) / Bs if Bs else F(0)
                mus.append(mu)
                v = [a - mu * c for a, c in zip(v, s)]
            assert all(abs(mu) <= F(1, 2) for mu in mus)
            if bstar and B[-1]:
                assert sum(t * t for t in v) >= (F(3, 4) - mus[-1] ** 2) * B[-1]
            bstar.append(v)
            B.append(sum(t * t for t in v))


def test_guess_relation_cases_and_refusals():
    assert q.guess_relation([1.0, 2.0]) == [-2, 1]
    assert q.guess_relation([1.5, 3.0]) in ([2, -1], [-2, 1])
    assert q.guess_relation([1.0, 2.0], max_abs_coeff=1) is None
    assert q.guess_relation([1.0, 2.0], max_abs_coeff=None) == [-2, 1]
    assert q.guess_relation([1.0, 2.0], precision_bits=20000) == [-2, 1]
    with mpmath.workdps(210):
        pi = mpmath.nstr(mpmath.pi, 200)
    assert q.guess_relation(["1", pi]) is None
    for args, kw, code in [(([1.0],), {}, "E-PSLQ-001"), (([1.0, 2.0],), {"precision_bits": 32}, "E-PSLQ-003"),
                           (([0.0, 0.0],), {}, "E-PSLQ-002"), (([1.0, float("nan")],), {}, "E-PSLQ-002")]:
        with pytest.raises(q.PslqError) as e:
            q.guess_relation(*args, **kw)
        assert e.value.code == code
    with pytest.raises(q.PslqError, match=r"precision_bits \(63\); require ≥64 MPFR bits"):
        q.guess_relation([1.0, 2.0], precision_bits=63)
    with pytest.raises(ValueError, match="precision must be between 1 and 16777216 bits"):
        q.guess_relation([1.0, 2.0], precision_bits=0)
    with pytest.raises(TypeError, match="constants must be a list"):
        q.guess_relation((1.0, 2.0))
    with pytest.raises(ValueError, match="could not parse decimal string as floating constant"):
        q.guess_relation([1.0, "abc"])
    with pytest.raises(TypeError, match="each constant must be a float or decimal string"):
        q.guess_relation([1.0, None])
    with pytest.raises(ValueError, match="could not parse integer constant as a floating constant"):
        q.guess_relation([True, 2.0])
    with pytest.raises(OverflowError):
        q.guess_relation([1.0, 2.0], max_abs_coeff=-1)


def test_minimal_polynomial_of_a_quartic_surd_difference():
    with mpmath.workdps(230):
        a = mpmath.mpf(3) ** 0.25 - mpmath.mpf(2) ** 0.25
        powers = [mpmath.nstr(a**k, 225) for k in range(17)]
    rel = q.guess_relation(powers, precision_bits=664)
    want = [1, 0, 0, 0, -3860, 0, 0, 0, -666, 0, 0, 0, -20, 0, 0, 0, 1]
    assert rel in (want, [-c for c in want])


def test_relations_differential_against_mpmath():
    # Small random relations among random reals: both find an annihilating vector.
    rng = random.Random(133)
    with mpmath.workdps(60):
        for _ in range(15):
            xs = [mpmath.mpf(rng.getrandbits(190)) / 2**190 + rng.randrange(1, 5) for _ in range(2)]
            coeffs = [rng.randrange(-9, 10) for _ in range(2)]
            third = -(coeffs[0] * xs[0] + coeffs[1] * xs[1])
            vals = [mpmath.nstr(v, 55) for v in (*xs, third)]
            ours = q.guess_relation(vals, precision_bits=180)
            theirs = mpmath.pslq([mpmath.mpf(v) for v in vals], maxcoeff=1000, maxsteps=10**5)
            assert ours is not None
            assert abs(sum(c * mpmath.mpf(v) for c, v in zip(ours, vals))) < mpmath.mpf(10) ** -40
            if theirs is not None:
                assert max(map(abs, ours)) <= max(map(abs, theirs)) * 4
