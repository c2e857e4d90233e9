"""evaluate in every mode, its EvaluationResult, interval_eval, and fuzzing of evaluate/diff/subs."""
import math
from fractions import Fraction

import mpmath
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

import quorvane as q
from quorvane import ArbBall


def fields(r):
    return (r.status, r.backend, r.requested_mode, r.requested_precision_bits, r.achieved_precision_bits, r.reason)


def test_backends_and_result_fields(x):
    r = q.evaluate(x + 1, {x: 2})
    assert r.value == Fraction(3) and type(r.value) is Fraction
    assert fields(r) == ("ok", "exact_rational", "auto", None, None, None)
    assert r.enclosure is None and r.is_enclosure is False

    r = q.evaluate(x + 1, {x: 2.5})
    assert r.value == 3.5 and fields(r) == ("ok", "interpreter_f64", "auto", None, 53, None)

    for z in (1j, (0.0, 1.0)):
        r = q.evaluate(x + 1, {x: z})
        assert r.value == 1 + 1j and fields(r) == ("ok", "interpreter_complex_f64", "auto", None, 53, None)

    r = q.evaluate(x + 1, {x: ArbBall(1.0)})
    assert r.enclosure is r.value and r.is_enclosure and r.value.contains(2.0)
    assert fields(r) == ("ok", "mpfr_ball", "auto", None, 128, None)

    r = q.evaluate(x, {x: 2}, mode="f64", precision_bits=200)
    assert r.value == 2.0 and fields(r) == ("ok", "interpreter_f64", "f64", 200, 53, None)

    r = q.evaluate(x * 3, {x: ArbBall(1.0)}, mode="interval", precision_bits=300)
    assert r.achieved_precision_bits == 300 and r.requested_precision_bits == 300

    with pytest.raises(TypeError, match="No constructor defined"):
        type(r)()
    with pytest.raises(AttributeError):
        r.status = "ok"


def test_exact_values_stay_exact(pool, x, y):
    big = 10 ** 5000  # past Python's decimal text limit, both ways
    r = q.evaluate(x * y, {x: big, y: Fraction(1, 3)})
    assert r.value == Fraction(big, 3)

    class Ratio:  # any object with integer numerator and denominator attributes
        numerator, denominator = 6, -4
    assert q.evaluate(x, {x: Ratio()}, mode="exact").value == Fraction(-3, 2)
    assert q.evaluate(x, {x: True}).value == 1


def test_failures_are_reported_with_their_codes(pool, x, y):
    cases = [
        (q.sin(x), {x: 1}, "auto", "E-EVAL-005"),  # the exact backend evaluates no function
        (1 / x, {x: 0.0}, "f64", "E-EVAL-009"),
        (x + y, {x: 0.5, y: 1}, "exact", "E-EVAL-001"),  # reading stopped at x: y is unbound too
        (x + pool.float(0.5), {x: 1}, "exact", "E-EVAL-002"),
        (x ** -1, {x: 0}, "exact", "E-EVAL-004"),
        (pool.big_o(x), {x: 1.0}, "f64", "E-EVAL-006"),
        (q.piecewise([(x, x)], x), {x: 1.0}, "f64", "E-EVAL-008"),
        (y, {x: ArbBall(1.0)}, "auto", "E-EVAL-010"),
        (q.log(x), {x: 0j}, "complex", "E-EVAL-011"),
        (x, {x: Fraction(1, 2), y: 1.5}, "auto", None),  # not all exact: f64
    ]
    for expr, bindings, mode, code in cases:
        r = q.evaluate(expr, bindings, mode=mode)
        if code is None:
            assert r.status == "ok" and r.backend == "interpreter_f64"
            continue
        assert fields(r) == ("unsupported", "none", mode, None, None, code), (expr, bindings)
        assert r.value is None and r.enclosure is None and not r.is_enclosure


def test_a_root_sum_has_the_value_eval_expr_gives(pool, x):
    # The antiderivative of 1/(x^5 - x + 1), a RootSum over a quintic whose
    # roots have no radicals: evaluate refused it (E-EVAL-006) while eval_expr
    # summed over the roots. All now read it alike at real points, and the
    # difference of two values is the integral.
    f = q.integrate(1 / (x**5 - x + 1), x)
    f = getattr(f, "value", f)
    assert "RootSum" in str(f)
    values = {}
    for point in (0.0, 0.5, -0.75):
        for mode in ("auto", "f64"):
            r = q.evaluate(f, {x: point}, mode=mode)
            assert (r.status, r.backend) == ("ok", "interpreter_f64")
            assert r.value == q.eval_expr(f, {x: point})
        values[point] = r.value
        assert q.evaluate(f, {x: point}, mode="complex").value == complex(values[point], 0)
    for point in (0.5, -0.75):
        integral = mpmath.quad(lambda t: 1 / (t**5 - t + 1), [0, point])
        assert values[point] - values[0.0] == pytest.approx(float(integral), rel=1e-12)
    # Exactly it has no rational value, as a function has none; nor is it
    # summed at a complex point.
    assert q.evaluate(f, {x: 1}).reason == "E-EVAL-006"
    assert q.evaluate(f, {x: 0.5 + 1j}, mode="complex").reason == "E-EVAL-006"


@pytest.mark.parametrize("call,error,match", [
    (lambda x: q.evaluate(x, {}, mode="Auto", precision_bits=0), ValueError,
     "mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'"),
    (lambda x: q.evaluate(x, {}, precision_bits=0), ValueError,
     r"precision must be between 1 and 16777216 bits \(got 0\)"),
    (lambda x: q.evaluate(x + 1, {x: 2}, precision_bits=64), TypeError, "interval bindings must be ArbBall values"),
    (lambda x: q.evaluate(x + 1, {"x": 1}), TypeError, "^'str' object cannot be converted to 'Expr'$"),
    (lambda x: q.evaluate(x, [(x, 1)]), TypeError,
     "argument 'bindings': 'list' object cannot be converted to 'PyDict'"),
    (lambda x: q.evaluate(x, {x: "a"}, mode="complex"), TypeError,
     r"complex bindings must be complex numbers \(or real scalars in mode='complex'\)"),
    (lambda x: q.evaluate(x, {x: "a"}, mode="f64"), TypeError, "must be real number"),
    (lambda x: q.evaluate(x, {}, mode=1), TypeError, "argument 'mode'"),
    (lambda x: q.evaluate(x, {}, precision_bits=2.0), TypeError, "argument 'precision_bits'"),
    (lambda x: q.evaluate(x, {}, precision_bits=2 ** 32), OverflowError, "out of range"),
    (lambda x: q.evaluate(1, {}), TypeError, "argument 'expr'"),
    (lambda x: q.evaluate(x, {q.ExprPool().symbol("x"): 1}), q.PoolError, "different ExprPool"),
])
def test_malformed_calls_raise(x, call, error, match):
    with pytest.raises(error, match=match):
        call(x)


def test_calls_sharing_keyword_names_parse_alike(x):
    # Calls in one function share the tuple of keyword names ('mode',); the
    # parser must not carry the slots of one over to another that passes a
    # different number of positional values, however often each repeats.
    b = q.ArbBall(1.5, 1e-10, 53)
    for _ in range(3):
        assert q.evaluate(q.gamma(x), {x: b}, mode="interval").enclosure is not None
        with pytest.raises(TypeError, match=r"^evaluate\(\) missing 1 required positional argument: 'bindings'$"):
            q.evaluate(x, mode="interval")
        assert q.evaluate(expr=x, bindings={x: b}, mode="interval").value.mid == 1.5


def test_complex_mode_accepts_real_scalars(x):
    assert q.evaluate(x * 2, {x: 1.5}, mode="complex").value == 3 + 0j
    with pytest.raises(TypeError, match="complex bindings must be complex numbers"):
        q.evaluate(x * 2, {x: 10 ** 400}, mode="complex")  # past float range


def deep_chain(pool, depth):
    e = pool.symbol("x")
    for _ in range(depth - 1):
        e = q.sin(e)
    return e


def test_depth_guard_raises_instead_of_reporting(pool):
    x = pool.symbol("x")
    deep = deep_chain(pool, 2049)
    for call in (lambda: q.evaluate(deep, {x: 1.0}), lambda: q.interval_eval(deep, {x: ArbBall(1.0)})):
        with pytest.raises(q.DepthLimitError) as info:
            call()
        assert info.value.code == "E-DEPTH-001"
    assert q.evaluate(deep_chain(pool, 2048), {x: 1.0}).status == "ok"


def test_interval_eval(x, y):
    assert q.interval_eval(x + 1, {x: ArbBall(1.0)}).contains(2.0)
    assert q.interval_eval(x * 3, {x: ArbBall(1.0)}, prec=None).contains(3.0)
    assert q.interval_eval(q.tan(x), {x: ArbBall(0.5, 1e-9)}, prec=300).contains(math.tan(0.5))
    with pytest.raises(TypeError, match="^'float' object cannot be converted to 'ArbBall'$"):
        q.interval_eval(x, {x: 1.0})
    with pytest.raises(ValueError, match=r"\(got 0\)"):
        q.interval_eval(x, {x: ArbBall(1.0)}, prec=0)
    with pytest.raises(q.QuorvaneError, match=r"^\[E-EVAL-010\] expression could not be evaluated with ball arithmetic\n") as info:
        q.interval_eval(y, {x: ArbBall(1.0)})
    assert info.value.code == "E-EVAL-010"
    with pytest.raises(TypeError, match="argument 'bindings'"):
        q.interval_eval(x, None)
    assert q.interval_eval.__text_signature__ == "(expr, bindings, prec=None)"
    assert q.interval_eval.__doc__.startswith("Evaluate a symbolic expression using rigorous interval")


@pytest.mark.parametrize("build", [
    lambda p, x: x * x ** -1,
    lambda p, x: x / q.sin(x),
    lambda p, x: q.sin(x) / x,
    lambda p, x: (x + x) / (x / x) / x,
    lambda p, x: q.cosh(5 + x / x),
    lambda p, x: x * q.cos(1 / x),
    lambda p, x: x * x ** p.rational(-1, 2),
], ids=["x/x", "x/sin", "sin/x", "nested", "cosh", "cos(1/x)", "x/sqrt"])
def test_interval_mode_has_no_ball_at_a_pole_beside_an_exact_zero(pool, x, build):
    # 0 times the whole line is 0 in ball arithmetic: a pole must give no ball,
    # or x·x⁻¹ at 0 is "enclosed" by exactly 0.
    e = build(pool, x)
    r = q.evaluate(e, {x: ArbBall(0.0)}, mode="interval")
    assert r.status != "ok" and r.value is None, (e, r.value)
    with pytest.raises(ValueError, match="could not be evaluated with ball arithmetic"):
        q.interval_eval(e, {x: ArbBall(0.0)})
    assert q.evaluate(e, {x: ArbBall(0.5)}, mode="interval").status == "ok"


def _random_tree(rng, depth):
    if depth == 0 or rng.random() < 0.3:
        return rng.choice([("x",), ("x",), ("n", rng.choice([-2, -1, 1, 3])), ("n", Fraction(rng.choice([-3, 1, 5]), 4))])
    r = rng.random()
    if r < 0.4:
        return ("f", rng.choice(["sin", "exp", "log", "sqrt", "atan", "cosh", "gamma"]), _random_tree(rng, depth - 1))
    if r < 0.55:
        return ("^", _random_tree(rng, depth - 1), rng.choice([-2, -1, 2, 3, Fraction(1, 2), Fraction(-1, 3)]))
    return (rng.choice("+-*/"), _random_tree(rng, depth - 1), _random_tree(rng, depth - 1))


def _ours(t, pool, x):
    kind = t[0]
    if kind == "x":
        return x
    if kind == "n":
        return pool.rational(t[1].numerator, t[1].denominator) if isinstance(t[1], Fraction) else pool.integer(t[1])
    if kind == "f":
        return getattr(q, t[1])(_ours(t[2], pool, x))
    if kind == "^":
        e = t[2]
        exp = pool.rational(e.numerator, e.denominator) if isinstance(e, Fraction) else pool.integer(e)
        return _ours(t[1], pool, x) ** exp
    a, b = _ours(t[1], pool, x), _ours(t[2], pool, x)
    return {"+": a + b, "-": a - b, "*": a * b, "/": a / b}[kind]


def _reference(t, v):
    """The real value by mpmath, or None where the expression is undefined or not real."""
    import mpmath

    kind = t[0]
    if kind == "x":
        return v
    if kind == "n":
        return mpmath.mpf(t[1].numerator) / t[1].denominator if isinstance(t[1], Fraction) else mpmath.mpf(t[1])
    args = [_reference(c, v) for c in t[1:] if isinstance(c, tuple)]
    if any(a is None for a in args):
        return None
    try:
        if kind == "f":
            a = args[0]
            if (t[1] in ("log", "sqrt") and a < 0) or (t[1] == "log" and a == 0) or (
                    t[1] == "gamma" and a <= 0 and a == mpmath.floor(a)):
                return None
            out = getattr(mpmath, t[1])(a)
        elif kind == "^":
            e = t[2]
            a = args[0]
            if (a == 0 and e < 0) or (a < 0 and isinstance(e, Fraction)):
                return None
            out = mpmath.power(a, mpmath.mpf(e.numerator) / e.denominator if isinstance(e, Fraction) else e)
        else:
            a, b = args
            if kind == "/" and b == 0:
                return None
            out = {"+": a + b, "-": a - b, "*": a * b, "/": a / b if b else None}[kind]
    except (ValueError, ZeroDivisionError, OverflowError):
        return None
    return out if isinstance(out, mpmath.mpf) and mpmath.isfinite(out) else None


def test_interval_mode_encloses_mpmath_at_points_of_both_signs_and_zero(pool, x):
    import random

    import mpmath

    rng = random.Random(7301)
    checked = 0
    with mpmath.workdps(40):
        for _ in range(250):
            t = _random_tree(rng, 3)
            e = _ours(t, pool, x)
            for v in (-2.25, -1.0, -0.5, 0.0, 0.375, 1.0, 2.625):
                r = q.evaluate(e, {x: ArbBall(v)}, mode="interval")
                ref = _reference(t, mpmath.mpf(v))
                if r.status != "ok" or not math.isfinite(r.value.hi - r.value.lo):
                    continue
                # A finite ball at a point where the expression has no real value is a wrong answer.
                assert ref is not None, (str(e), v, r.value)
                assert mpmath.mpf(r.value.lo) <= ref <= mpmath.mpf(r.value.hi), (str(e), v, r.value, ref)
                checked += 1
    assert checked > 500


# ---------------------------------------------------------------- fuzzing

UNARY = [q.sin, q.cos, q.exp, q.log, q.sqrt, q.tan, q.abs, q.atan, q.gamma]


def expressions(pool):
    x, y = pool.symbol("x"), pool.symbol("y")
    leaves = st.one_of(
        st.sampled_from([x, y]),
        st.integers(-5, 5).map(pool.integer),
        st.fractions(min_value=-3, max_value=3, max_denominator=5).map(lambda f: pool.rational(f.numerator,
                                                                                               f.denominator)),
        st.floats(-3, 3).map(pool.float),
    )

    def combine(children):
        return st.one_of(
            st.tuples(st.sampled_from(UNARY), children).map(lambda t: t[0](t[1])),
            st.tuples(st.sampled_from(["+", "-", "*", "/"]), children, children).map(lambda t: arith(*t)),
            st.tuples(children, st.integers(-3, 3)).map(lambda t: t[0] ** t[1]),
            st.tuples(children, children).map(lambda t: t[0] ** t[1]),
            st.tuples(children, children, children).map(
                lambda t: q.piecewise([(pool.lt(t[0], t[1]), t[2])], t[1])),
        )
    return st.recursive(leaves, combine, max_leaves=12)


def arith(op, a, b):
    try:
        return {"+": a.__add__, "-": a.__sub__, "*": a.__mul__, "/": a.__truediv__}[op](b)
    except ZeroDivisionError:
        return a


FUZZ_POOL = q.ExprPool()
FX, FY = FUZZ_POOL.symbol("x"), FUZZ_POOL.symbol("y")
values = st.one_of(st.integers(-4, 4), st.fractions(-3, 3, max_denominator=7), st.floats(-3, 3),
                   st.complex_numbers(max_magnitude=3, allow_nan=False))


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(expressions(FUZZ_POOL), values, values, st.sampled_from(["auto", "exact", "f64", "complex"]))
def test_fuzz_evaluate_diff_subs_never_crash(e, vx, vy, mode):
    if mode == "f64" and complex in (type(vx), type(vy)):
        with pytest.raises(TypeError):
            q.evaluate(e, {FX: vx, FY: vy}, mode=mode)
    else:
        r = q.evaluate(e, {FX: vx, FY: vy}, mode=mode)
        assert r.status in ("ok", "unsupported")
        assert (r.value is None) == (r.status == "unsupported")
        if r.reason is not None:
            assert len(r.reason) == 10 and r.reason.startswith("E-EVAL-")
    try:
        d = q.diff(e, FX)
        assert isinstance(d, q.DerivedResult) and d.derivation
    except q.DiffError as err:
        assert err.code in ("E-DIFF-001", "E-DIFF-002")
    try:
        q.diff_forward(e, FY)
    except q.DiffError as err:
        assert err.code in ("E-DIFF-003", "E-DIFF-004")
    try:
        assert len(q.grad(e, [FX, FY])) == 2
    except q.DiffError as err:
        assert err.code in ("E-DIFF-001", "E-DIFF-002")
    s = q.subs(e, {FX: vx if not isinstance(vx, complex) else 1, FY: FX})
    assert isinstance(s, q.Expr)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(expressions(FUZZ_POOL), st.integers(-4, 4), st.fractions(-3, 3, max_denominator=7))
def test_fuzz_backends_agree(e, vx, vy):
    """Where the exact backend succeeds, the float result is close and every ball encloses the value."""
    exact = q.evaluate(e, {FX: vx, FY: vy}, mode="exact")
    if exact.status != "ok":
        return
    ball = q.evaluate(e, {FX: ArbBall(vx), FY: ArbBall(float(vy), 0.0, 53)}, mode="interval")
    if Fraction(float(vy)) == vy and ball.status == "ok":
        assert Fraction(ball.value.lo) <= exact.value <= Fraction(ball.value.hi)
    f64 = q.evaluate(e, {FX: vx, FY: vy}, mode="f64")
    # The f64 evaluator reads rationals truncated toward zero, so where vy is no
    # double a comparison at vy itself (y < -1/5 at y = -1/5) may take the other branch.
    if f64.status == "ok" and abs(exact.value) < 1e12 and Fraction(float(vy)) == vy:
        assert f64.value == pytest.approx(float(exact.value), rel=1e-9, abs=1e-9)


def test_branch_cuts_and_infinities_met_inside(pool, x):
    # Real operations leave +0.0 imaginary parts: the principal branch holds.
    cases = [
        (q.log(pool.integer(-3) ** x), {x: -3}, complex(-3.295836866004329, math.pi)),
        (q.sqrt(q.cos(x)), {x: 3}, complex(0, math.sqrt(-math.cos(3)))),
        (q.sqrt(q.conjugate(x)), {x: -1}, 1j),
    ]
    for expr, bindings, expected in cases:
        r = q.evaluate(expr, bindings, mode="complex")
        assert r.status == "ok" and r.value == pytest.approx(expected, rel=1e-14, abs=1e-15), expr
    # An infinity inside is reported, not divided away.
    r = q.evaluate((pool.integer(0) ** -1) ** -1, {}, mode="f64")
    assert r.status != "ok" and r.reason == "E-EVAL-009"
    # A ball with an undefined end is no enclosure.
    with pytest.raises(ValueError, match="could not be evaluated with ball arithmetic"):
        q.interval_eval(q.abs(1 / x), {x: ArbBall(0.0, 1.0)})


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(["sin", "cos", "exp", "conjugate", "neg", "sqr", "inv", "sinh", "cosh", "tanh", "tan"]),
                min_size=1, max_size=4),
       st.sampled_from(["log", "sqrt"]), st.fractions(-5, 5, max_denominator=7))
def test_complex_mode_matches_mpmath(chain, outer, value):
    """Chains of real and complex functions, then a branch-cut function, against mpmath."""
    import mpmath

    pool = q.ExprPool()
    x = pool.symbol("x")
    ours = {"sin": q.sin, "cos": q.cos, "exp": q.exp, "conjugate": q.conjugate,
            "neg": lambda e: -e, "sqr": lambda e: e * e, "inv": lambda e: 1 / e, "log": q.log, "sqrt": q.sqrt,
            "sinh": q.sinh, "cosh": q.cosh, "tanh": q.tanh, "tan": q.tan}
    ref = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "conjugate": mpmath.conj,
           "neg": lambda v: -v, "sqr": lambda v: v * v, "inv": lambda v: 1 / v, "log": mpmath.log,
           "sqrt": mpmath.sqrt, "sinh": mpmath.sinh, "cosh": mpmath.cosh, "tanh": mpmath.tanh, "tan": mpmath.tan}
    # Near a pole of tan or tanh a double input is too ill-conditioned to compare.
    near_pole = {"tan": lambda v: abs(mpmath.cos(v)) < 1e-3, "tanh": lambda v: abs(mpmath.cosh(v)) < 1e-3}
    e, v = x, mpmath.mpf(value.numerator) / value.denominator
    with mpmath.workdps(40):
        for name in [*chain, outer]:
            e = ours[name](e)
            if (name == "inv" and v == 0) or (name in ("sin", "cos", "exp", "sinh", "cosh", "tanh", "tan") and abs(v) > 50):
                return  # a pole, or a value too ill-conditioned for a double input
            if name in near_pole and near_pole[name](v):
                return
            v = ref[name](v)
        if outer == "log" and v == 0:
            return
        expected = complex(v)
    r = q.evaluate(e, {x: complex(value)}, mode="complex")
    if r.status != "ok":
        assert r.reason in ("E-EVAL-009", "E-EVAL-011") and not all(map(math.isfinite, (expected.real, expected.imag)))
        return
    assert r.value == pytest.approx(expected, rel=1e-9, abs=1e-12)


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(["sin", "cos", "exp", "atan", "neg", "sqr", "inv", "add3"]), min_size=1, max_size=5),
       st.fractions(-4, 4, max_denominator=9))
def test_real_modes_match_mpmath(chain, value):
    """f64 is close to, and every interval ball contains, mpmath's value; exact mode equals it where it answers."""
    import mpmath

    pool = q.ExprPool()
    x = pool.symbol("x")
    ours = {"sin": q.sin, "cos": q.cos, "exp": q.exp, "atan": q.atan, "neg": lambda e: -e,
            "sqr": lambda e: e * e, "inv": lambda e: 1 / e, "add3": lambda e: e + 3}
    ref = {"sin": mpmath.sin, "cos": mpmath.cos, "exp": mpmath.exp, "atan": mpmath.atan, "neg": lambda v: -v,
           "sqr": lambda v: v * v, "inv": lambda v: 1 / v, "add3": lambda v: v + 3}
    e = x
    with mpmath.workdps(60):
        v = mpmath.mpf(value.numerator) / value.denominator
        for name in chain:
            if (name == "inv" and v == 0) or abs(v) > 1e6 or (name in ("sin", "cos", "exp") and abs(v) > 50):
                return  # a pole, or too ill-conditioned for a double result
            e, v = ours[name](e), ref[name](v)
    f64 = q.evaluate(e, {x: float(value)}, mode="f64") if Fraction(float(value)) == value else None
    if f64 is not None and f64.status == "ok":
        assert f64.value == pytest.approx(float(v), rel=1e-9, abs=1e-12)
    ball = q.evaluate(e, {x: ArbBall(float(value))}, mode="interval") if Fraction(float(value)) == value else None
    if ball is not None and ball.status == "ok":
        assert Fraction(ball.value.lo) <= Fraction(mpmath.nstr(v, 50, strip_zeros=False)) <= Fraction(ball.value.hi)
    if not set(chain) - {"neg", "sqr", "inv", "add3"}:
        exact = q.evaluate(e, {x: value}, mode="exact")
        reference = Fraction(mpmath.nstr(v, 50))
        assert exact.status == "ok" and abs(exact.value - reference) <= (abs(reference) + 1) / 10**45


# Every function with a double kernel, at a negative and a positive point of
# its real domain: mode="f64" evaluates what compiled functions evaluate.
def _f64_function_cases():
    import mpmath
    return [
        ("tan", q.tan, mpmath.tan, (-0.8, 1.2)),
        ("sinh", q.sinh, mpmath.sinh, (-1.5, 2.0)),
        ("cosh", q.cosh, mpmath.cosh, (-1.5, 2.0)),
        ("tanh", q.tanh, mpmath.tanh, (-1.5, 0.3)),
        ("asin", q.asin, mpmath.asin, (-0.6, 0.9)),
        ("acos", q.acos, mpmath.acos, (-0.6, 0.9)),
        ("atan", q.atan, mpmath.atan, (-3.0, 0.4)),
        ("asinh", q.asinh, mpmath.asinh, (-3.0, 0.4)),
        ("acosh", q.acosh, mpmath.acosh, (1.5, 7.0)),
        ("atanh", q.atanh, mpmath.atanh, (-0.9, 0.25)),
        ("erf", q.erf, mpmath.erf, (-0.5, 0.5)),
        ("erfc", q.erfc, mpmath.erfc, (-1.2, 2.5)),
        ("gamma", q.gamma, mpmath.gamma, (-0.5, 3.7)),
        ("digamma", q.digamma, mpmath.digamma, (-0.5, 3.7)),
        ("trigamma", q.trigamma, lambda v: mpmath.psi(1, v), (-0.5, 3.7)),
        ("lambert_w", q.lambert_w, lambda v: mpmath.lambertw(v).real, (-0.2, 1.5)),
        ("bessel_j0", q.bessel_j0, lambda v: mpmath.besselj(0, v), (-2.5, 7.0)),
        ("bessel_j1", q.bessel_j1, lambda v: mpmath.besselj(1, v), (-2.5, 7.0)),
        ("exp_integral_ei", q.exp_integral_ei, mpmath.ei, (-1.5, 2.0)),
        ("log_integral", q.log_integral, mpmath.li, (0.5, 3.0)),
        ("sin_integral", q.sin_integral, mpmath.si, (-1.5, 4.0)),
        ("cos_integral", q.cos_integral, mpmath.ci, (0.5, 3.0)),
        ("sinh_integral", q.sinh_integral, mpmath.shi, (-1.5, 2.0)),
        ("cosh_integral", q.cosh_integral, mpmath.chi, (0.5, 3.0)),
        ("fresnels", q.fresnels, mpmath.fresnels, (-0.7, 1.3)),
        ("fresnelc", q.fresnelc, mpmath.fresnelc, (-0.7, 1.3)),
        ("dilog", q.dilog, lambda v: mpmath.polylog(2, v), (-1.5, 0.5)),
        ("elliptic_k", q.elliptic_k, mpmath.ellipk, (-0.5, 0.5)),
        ("elliptic_e", q.elliptic_e, mpmath.ellipe, (-0.5, 0.5)),
        ("abs", q.abs, abs, (-1.5, 2.0)),
        ("sign", q.sign, mpmath.sign, (-1.5, 2.0)),
        ("floor", q.floor, mpmath.floor, (-1.5, 2.25)),
        ("ceil", q.ceil, mpmath.ceil, (-1.5, 2.25)),
    ]


@pytest.mark.parametrize("name,build,reference,points", _f64_function_cases(), ids=lambda c: c if isinstance(c, str) else "")
def test_f64_mode_evaluates_every_function_with_a_double_kernel(pool, x, name, build, reference, points):
    import mpmath
    e = build(x)
    compiled = q.compile_expr(e, [x])
    for v in points:
        r = q.evaluate(e, {x: v}, mode="f64")
        want = float(reference(mpmath.mpf(v)))
        assert r.status == "ok" and r.backend == "interpreter_f64", (name, v, r.reason)
        assert r.value == pytest.approx(want, rel=1e-12, abs=1e-15), (name, v)
        assert r.value == compiled([v]), (name, v)


# Lambert W0 over balls from near 0 to the top of the double range and next to
# the branch point -1/e: the enclosure holds W0 (mpmath, 50 digits) at the
# midpoint and at both ends, and is no wider than the image of the ball grown
# by a unit of its precision at each end (the ends are rounded outward) plus a
# few units in the last place of W0.
@pytest.mark.parametrize("mid,rad", [(1e-300, 1e-312), (1e-20, 1e-32), (2.0**-30, 1e-21), (0.5, 1e-12), (1.5, 1e-10),
                                     (math.e, 1e-12), (7.0, 1e-12), (1e10, 1e-2), (1e300, 1e288), (-0.2, 1e-12),
                                     (-0.36787944117144, 1e-16), (-0.3678794411714423 + 2.0**-50, 2.0**-52)])
@pytest.mark.parametrize("narrow", [False, True])
@pytest.mark.parametrize("prec", [53, 64, 128])
def test_lambert_w_ball_encloses_and_stays_tight(x, mid, rad, narrow, prec):
    import mpmath
    rad = rad if narrow else 0.0
    r = q.evaluate(q.lambert_w(x), {x: ArbBall(mid, rad, prec)}, mode="interval", precision_bits=prec)
    assert r.status == "ok", r.reason
    lo, hi = Fraction(r.value.lo), Fraction(r.value.hi)
    m, rad = Fraction(mid), Fraction(rad)
    unit = abs(m) / 2 ** (prec - 1) if rad else 0
    with mpmath.workdps(50):
        def w(t):
            return Fraction(mpmath.nstr(mpmath.lambertw(mpmath.mpf(t.numerator) / t.denominator).real, 50))
        inside = [w(t) for t in (m - rad, m, m + rad)]
        image = w(m + rad + unit) - w(m - rad - unit)
    assert all(lo <= v <= hi for v in inside), (lo, inside, hi)
    assert hi - lo <= image + abs(inside[1]) / 2 ** (min(prec, 53) - 4), (hi - lo, image)
