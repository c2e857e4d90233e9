"""ArbBall: construction, attributes and their rounding, methods, arithmetic containment, text form."""
import math
import operator
from fractions import Fraction

import pytest
from hypothesis import given, settings, strategies as st

import quorvane as q
from quorvane import ArbBall


def encloses(ball, exact):
    # An end that overflows the double range is infinite, which still encloses.
    return ((ball.lo == -math.inf or Fraction(ball.lo) <= exact)
            and (ball.hi == math.inf or exact <= Fraction(ball.hi)))


def test_construction_and_attributes():
    b = ArbBall(1.0, 0.5)
    assert (b.mid, b.rad, b.lo, b.hi, b.is_exact) == (1.0, 0.5, 0.5, 1.5, False)
    assert ArbBall(1.0).is_exact and ArbBall(1.0, -0.5).rad == 0.5
    assert ArbBall(mid=3, prec=64).mid == 3.0
    tenth = ArbBall(0.1, 0.0, 200)
    assert tenth.lo <= 0.1 <= tenth.hi
    # 0.1 does not fit in 8 bits: the radius absorbs the rounding, the ends stay outward.
    coarse = ArbBall(0.1, 0.0, 8)
    assert not coarse.is_exact and encloses(coarse, Fraction(0.1))
    with pytest.raises(AttributeError):
        b.mid = 2.0


@pytest.mark.parametrize("args,error,match", [
    ((1.0, 0.0, 0), ValueError, r"precision must be between 1 and 16777216 bits \(got 0\)"),
    ((1.0, 0.0, 16777217), ValueError, r"\(got 16777217\)"),
    (("a",), TypeError, "argument 'mid'"),
    ((1.0, "r"), TypeError, "argument 'rad'"),
    ((1.0, 0.0, 2.5), TypeError, "argument 'prec'"),
    ((1.0, 0.0, -1), OverflowError, None),
    ((1.0, 0.0, 2 ** 32), OverflowError, "out of range"),
    ((), TypeError, "missing 1 required positional argument"),
])
def test_constructor_errors(args, error, match):
    with pytest.raises(error, match=match):
        ArbBall(*args)


def test_methods():
    assert ArbBall(0.25).sqrt().mid == 0.5
    for name, f in (("sin", math.sin), ("cos", math.cos), ("exp", math.exp), ("log", math.log), ("sqrt", math.sqrt)):
        ball = getattr(ArbBall(1.5, 1e-3, 24), name)()
        assert ball.contains(f(1.5)) and ball.contains(f(1.5 + 9e-4)) and ball.contains(f(1.5 - 9e-4))
    with pytest.raises(ValueError, match="log undefined for a ball containing non-positive values"):
        ArbBall(-1.0, 0.5).log()
    with pytest.raises(ValueError, match="sqrt undefined for a ball containing negative values"):
        ArbBall(0.0, 1.0).sqrt()
    assert ArbBall(2.0).contains(2.0) and ArbBall(2.0).contains(2) and not ArbBall(2.0).contains(float("nan"))
    with pytest.raises(TypeError, match="argument 'v'"):
        ArbBall(2.0).contains("x")


def test_arithmetic_slots():
    with pytest.raises(ZeroDivisionError, match="division by a ball containing zero"):
        ArbBall(1.0) / ArbBall(0.0, 1.0)
    for bad in (lambda: ArbBall(1.0) + 1.0, lambda: 1.0 + ArbBall(1.0), lambda: ArbBall(1.0) * 2):
        with pytest.raises(TypeError, match="unsupported operand"):
            bad()
    neg = -ArbBall(2.0, 0.25, 64)
    assert (neg.mid, neg.rad) == (-2.0, 0.25)
    # Mixed precisions work at the larger one: 1 + 2^-200 is not representable at 64 bits.
    tiny = ArbBall(2.0 ** -200, 0.0, 256)
    total = ArbBall(1.0, 0.0, 64) + tiny
    assert total.rad < 1e-70 and not total.contains(1.0)


finite = st.floats(min_value=-1e6, max_value=1e6, allow_nan=False, allow_infinity=False)
radius = st.floats(min_value=0, max_value=10, allow_nan=False)
fraction_in = st.floats(min_value=-1, max_value=1)  # where in [-rad, rad] the sampled point lies


@settings(max_examples=300, deadline=None)
@given(finite, radius, fraction_in, finite, radius, fraction_in, st.sampled_from([2, 24, 53, 128]),
       st.sampled_from([(operator.add, "+"), (operator.sub, "-"), (operator.mul, "*"), (operator.truediv, "/")]))
def test_arithmetic_encloses_every_combination_of_members(m1, r1, t1, m2, r2, t2, prec, op):
    a, b = ArbBall(m1, r1, prec), ArbBall(m2, r2, prec)
    # Members of the balls: points of [mid - rad, mid + rad] of the exact inputs.
    u = Fraction(m1) + Fraction(t1) * Fraction(r1)
    v = Fraction(m2) + Fraction(t2) * Fraction(r2)
    f, _ = op
    if f is operator.truediv and Fraction(b.lo) <= 0 <= Fraction(b.hi):
        with pytest.raises(ZeroDivisionError):
            f(a, b)
        return
    assert encloses(f(a, b), f(u, v))


@pytest.mark.parametrize("ball,text", [
    (ArbBall(1.0), "ArbBall(1.000000 \u00b1 0.00e0)"),
    (ArbBall(-2.5, 0.125), "ArbBall(-2.500000 \u00b1 1.25e-1)"),
    (ArbBall(1e6, 1.5e-40), "ArbBall(1000000.000000 \u00b1 1.50e-40)"),
    (ArbBall(float("nan")), None),
    (ArbBall(float("inf")), None),
])
def test_text_form(ball, text):
    if text is None:
        assert repr(ball).startswith("ArbBall(NaN \u00b1 ") or repr(ball).startswith("ArbBall(inf")
    else:
        assert repr(ball) == str(ball) == text


@settings(max_examples=300, deadline=None)
@given(st.floats(min_value=-60, max_value=60), st.sampled_from([0.0, 1e-300, 1e-12, 1e-5, 0.5]),
       st.sampled_from([24, 53, 128, 256]), st.sampled_from(["exp", "sin", "cos"]))
def test_exp_sin_cos_against_mpmath(m, r, prec, name):
    import mpmath
    arg = ArbBall(m, r, prec)  # its radius also holds the rounding of m to prec bits
    ball = getattr(arg, name)()
    f = {"exp": mpmath.exp, "sin": mpmath.sin, "cos": mpmath.cos}[name]
    with mpmath.workprec(prec + 1200):
        mid, rad = mpmath.mpf(arg.mid), mpmath.mpf(arg.rad)
        values = [f(x) for x in (mid - rad, mid, mid + rad)]  # the ends and middle of the argument ball
        assert all(ball.lo <= v <= ball.hi for v in values), (m, r, prec, name)
        # Tight: the radius times the largest slope of f on the ball, plus a few units of the value.
        slope = values[2] if name == "exp" else 1
        assert ball.rad <= 2 * rad * slope + abs(values[1]) * mpmath.ldexp(1, 4 - prec) + mpmath.ldexp(1, -prec - 20)


@settings(max_examples=300, deadline=None)
@given(st.floats(min_value=-30, max_value=30), st.sampled_from([0.0, 1e-300, 1e-12, 1e-7, 0.25]),
       st.sampled_from([53, 128, 256]), st.sampled_from(["gamma", "digamma", "erf", "erfc"]))
def test_special_functions_enclose_mpmath_values(m, r, prec, name):
    # Narrow balls go through Arb, wide ones through endpoint bounds: both must
    # hold the true values at the argument's ends and middle.
    import mpmath
    pool = q.ExprPool()
    x = pool.symbol("x")
    arg = ArbBall(m, r, prec)
    res = q.evaluate(getattr(q, name)(x), {x: arg}, mode="interval", precision_bits=prec)
    if res.value is None:  # a pole in the ball, or no enclosure: nothing is claimed
        return
    f = {"gamma": mpmath.gamma, "digamma": mpmath.digamma, "erf": mpmath.erf, "erfc": mpmath.erfc}[name]
    with mpmath.workprec(prec + 200):
        mid, rad = mpmath.mpf(arg.mid), mpmath.mpf(arg.rad)
        for t in (mid - rad, mid, mid + rad):
            try:
                v = f(t)
            except (ValueError, ZeroDivisionError):
                continue
            assert res.value.lo <= v <= res.value.hi, (m, r, prec, name)
