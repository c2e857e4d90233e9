"""Validated bounds: enclosures that contain the truth at every precision,
three-valued verdicts checked against known facts, and the coded refusals."""
import math
import random

import mpmath
import pytest

import quorvane as q

mpmath.mp.prec = 256
PRECS = (2, 8, 53, 128)


def tuple_box(*axes):
    return list(axes)


# ---- a small grammar: each node is built twice, as a quorvane expression and as an mpmath function


def random_expr(rng, pool, syms, depth=0):
    """(quorvane expression, mpmath evaluator taking a dict of values)."""
    if depth >= 3 or rng.random() < 0.3:
        if rng.random() < 0.6:
            s = rng.choice(syms)
            name = s.name if hasattr(s, "name") else None
            idx = syms.index(s)
            return s, (lambda v, idx=idx: v[idx])
        k = rng.randint(-3, 3)
        return pool.integer(k), (lambda v, k=k: mpmath.mpf(k))
    kind = rng.choice(
        ["add", "mul", "sub", "sin", "cos", "exp", "atan", "sqrt1", "log1", "pow", "div1", "tanh", "erf", "j0", "j1", "w"]
        + ["gamma", "digamma", "trigamma", "dilog", "fresnels", "fresnelc", "Si", "Shi", "Ei", "Ci", "Chi", "li"]
    )
    a, fa = random_expr(rng, pool, syms, depth + 1)
    if kind in ("add", "mul", "sub"):
        b, fb = random_expr(rng, pool, syms, depth + 1)
        if kind == "add":
            return a + b, (lambda v: fa(v) + fb(v))
        if kind == "sub":
            return a - b, (lambda v: fa(v) - fb(v))
        return a * b, (lambda v: fa(v) * fb(v))
    if kind == "sin":
        return q.sin(a), (lambda v: mpmath.sin(fa(v)))
    if kind == "cos":
        return q.cos(a), (lambda v: mpmath.cos(fa(v)))
    if kind == "exp":
        return q.exp(a), (lambda v: mpmath.exp(fa(v)))
    if kind == "atan":
        return q.atan(a), (lambda v: mpmath.atan(fa(v)))
    if kind == "tanh":
        return q.tanh(a), (lambda v: mpmath.tanh(fa(v)))
    if kind == "erf":
        return q.erf(a), (lambda v: mpmath.erf(fa(v)))
    if kind == "j0":
        return q.bessel_j0(a), (lambda v: mpmath.besselj(0, fa(v)))
    if kind == "j1":
        return q.bessel_j1(a), (lambda v: mpmath.besselj(1, fa(v)))
    if kind == "w":  # W(a²) stays on the principal branch's analytic part
        return q.lambert_w(a * a), (lambda v: mpmath.lambertw(fa(v) ** 2).real)
    if kind in ("Si", "Shi"):
        ref = mpmath.si if kind == "Si" else mpmath.shi
        return pool.func(kind, [a]), (lambda v: ref(fa(v)))
    if kind in ("Ei", "Ci", "Chi", "li"):  # at 2 + a², inside the domain
        ref = {"Ei": mpmath.ei, "Ci": mpmath.ci, "Chi": mpmath.chi, "li": mpmath.li}[kind]
        return pool.func(kind, [2 + a * a]), (lambda v: ref(2 + fa(v) ** 2))
    if kind == "dilog":  # Li2(sin a) stays left of the branch point
        return q.dilog(q.sin(a)), (lambda v: mpmath.polylog(2, mpmath.sin(fa(v))))
    if kind == "fresnels":
        return q.fresnels(a), (lambda v: mpmath.fresnels(fa(v)))
    if kind == "fresnelc":
        return q.fresnelc(a), (lambda v: mpmath.fresnelc(fa(v)))
    if kind in ("gamma", "digamma", "trigamma"):  # at 1 + a², inside the domain
        fn = {"gamma": q.gamma, "digamma": q.digamma, "trigamma": q.trigamma}[kind]
        ref = {"gamma": mpmath.gamma, "digamma": mpmath.digamma, "trigamma": lambda t: mpmath.polygamma(1, t)}[kind]
        return fn(1 + a * a), (lambda v: ref(1 + fa(v) ** 2))
    if kind == "sqrt1":  # sqrt(1 + a²) stays in the domain
        return q.sqrt(1 + a * a), (lambda v: mpmath.sqrt(1 + fa(v) ** 2))
    if kind == "log1":
        return q.log(2 + q.sin(a)), (lambda v: mpmath.log(2 + mpmath.sin(fa(v))))
    if kind == "div1":
        return a / (3 + q.cos(a)), (lambda v: fa(v) / (3 + mpmath.cos(fa(v))))
    n = rng.randint(0, 3)
    return a**n, (lambda v: fa(v) ** n)


def sample_points(rng, box, count):
    pts = [[lo for _, lo, _ in box], [hi for _, _, hi in box]]
    for _ in range(count):
        pts.append([lo + (hi - lo) * rng.random() for _, lo, hi in box])
    return pts


def mp_inside(value, lower, upper):
    return mpmath.mpf(lower) <= value <= mpmath.mpf(upper)


def test_bound_on_box_encloses_sampled_values_at_every_precision():
    rng = random.Random(20261214)
    checked = 0
    for _ in range(60):
        pool = q.ExprPool()
        syms = [pool.symbol("x"), pool.symbol("y")]
        expr, f = random_expr(rng, pool, syms)
        box = []
        for s in syms:
            lo = rng.uniform(-2, 2)
            box.append((s, lo, lo + rng.choice([0.0, 0.1, 0.7, 2.5])))
        pts = sample_points(rng, box, 12)
        for prec in PRECS:
            try:
                e = q.bound_on_box(expr, box, order=4, prec=prec, max_subdivisions=6)
            except q.ValidatedError as err:
                assert err.code in ("E-VALIDATED-003", "E-VALIDATED-004"), err
                continue
            for pt in pts:
                v = f([mpmath.mpf(c) for c in pt])
                assert mp_inside(v, e.lower, e.upper), (expr, box, prec, pt, e)
            checked += 1
    assert checked > 150


def test_verified_integral_encloses_the_integral_at_every_precision():
    rng = random.Random(7)
    checked = 0
    for _ in range(25):
        pool = q.ExprPool()
        x = pool.symbol("x")
        expr, f = random_expr(rng, pool, [x])
        a = rng.uniform(-1, 1)
        b = a + rng.choice([0.25, 1.0, 1.5])
        truth = mpmath.quad(lambda t: f([t]), [a, b])
        for prec in PRECS:
            try:
                e = q.verified_integral(expr, x, a, b, order=6, prec=prec, max_subdivisions=64)
            except q.ValidatedError as err:
                assert err.code in ("E-VALIDATED-003", "E-VALIDATED-004"), err
                continue
            assert mp_inside(truth, e.lower, e.upper), (expr, a, b, prec, e, truth)
            checked += 1
    assert checked > 60


def smooth_expr(rng, pool, x, depth=0):
    """A smooth integrand in x (quorvane expression, mpmath function): nearby
    complex poles and branch points, removable singularities at dyadic points."""
    if depth >= 2 or rng.random() < 0.25:
        if rng.random() < 0.7:
            return x, (lambda t: t)
        k = rng.randint(-3, 3)
        return pool.integer(k), (lambda t, k=k: mpmath.mpf(k))
    kind = rng.choice(["add", "mul", "sin", "cos", "exp", "atan", "tanh", "erf", "sqrt", "log", "cbrt", "pole", "sinc"])
    a, fa = smooth_expr(rng, pool, x, depth + 1)
    if kind in ("add", "mul"):
        b, fb = smooth_expr(rng, pool, x, depth + 1)
        return (a + b, lambda t: fa(t) + fb(t)) if kind == "add" else (a * b, lambda t: fa(t) * fb(t))
    if kind in ("sin", "cos", "exp", "atan", "tanh", "erf"):
        return getattr(q, kind)(a), (lambda t: getattr(mpmath, kind)(fa(t)))
    if kind == "sqrt":  # the branch point of sqrt(c + a²) sits off the axis
        return q.sqrt(pool.rational(1, 4) + a * a), (lambda t: mpmath.sqrt(mpmath.mpf(1) / 4 + fa(t) ** 2))
    if kind == "log":
        return q.log(2 + q.sin(a)), (lambda t: mpmath.log(2 + mpmath.sin(fa(t))))
    if kind == "cbrt":
        return (2 + q.cos(a)) ** pool.rational(1, 3), (lambda t: mpmath.cbrt(2 + mpmath.cos(fa(t))))
    if kind == "pole":  # poles at x = ±i/2
        return a / (1 + 4 * x * x), (lambda t: fa(t) / (1 + 4 * t * t))
    p = rng.choice([-1, 0, 0.5, 1])  # sin(x - p)/(x - p), 0/0 at a dyadic p
    return q.sin(x - p) / (x - p) * a, (lambda t: mpmath.sinc(t - p) * fa(t))


def test_verified_integral_of_smooth_integrands_against_mpmath():
    # Differential: 50-digit quadrature (with its own error estimate) inside every enclosure.
    rng = random.Random(28)
    tight = 0
    with mpmath.workdps(50):
        for _ in range(40):
            pool = q.ExprPool()
            x = pool.symbol("x")
            expr, f = smooth_expr(rng, pool, x)
            a = rng.uniform(-3, 3)
            b = a + rng.choice([0.1, 1.0, 2.5])
            truth, err = mpmath.quad(f, mpmath.linspace(a, b, 5), error=True)
            assert err < 1e-30, (expr, a, b)
            for prec in (8, 53, 128):
                e = q.verified_integral(expr, x, a, b, prec=prec)
                assert mpmath.mpf(e.lower) <= truth <= mpmath.mpf(e.upper), (expr, a, b, prec, e, truth)
                if prec >= 53:
                    assert e.width < 1e-9, (expr, a, b, prec, e)
                    tight += e.width < 1e-13
    assert tight > 50


def smooth_cases(pool, x):
    return [
        (q.sin(x) / x, 0.0, 1.0, mpmath.si(1)),
        (q.sin(x) * q.exp(-x), 0.0, math.pi, (1 + mpmath.exp(-mpmath.pi)) / 2),
        (q.exp(-x * x), 0.0, 2.0, mpmath.sqrt(mpmath.pi) / 2 * mpmath.erf(2)),
        (1 / (1 + x * x), 0.0, 1.0, mpmath.pi / 4),
        (x**30, -1.0, 1.0, mpmath.mpf(2) / 31),
    ]


def test_smooth_integrands_come_out_tight_in_one_piece(pool, x):
    for expr, a, b, truth in smooth_cases(pool, x):
        for prec in (53, 128):
            e = q.verified_integral(expr, x, a, b, prec=prec)
            assert mp_inside(truth, e.lower, e.upper) and e.width < 1e-14 and e.subdivisions == 0, (expr, prec, e)


@pytest.mark.parametrize("prec", (1, 2, 8, 16))
def test_low_precision_costs_no_more_than_double_precision(pool, x, prec):
    # Fewer bits must not mean more work: the pieces of the 53-bit run suffice,
    # and the enclosure, rounded outward, still holds the integral.
    for expr, a, b, truth in smooth_cases(pool, x):
        reference = q.verified_integral(expr, x, a, b, prec=53)
        e = q.verified_integral(expr, x, a, b, prec=prec, max_subdivisions=64)
        assert mp_inside(truth, e.lower, e.upper), (expr, prec, e)
        assert not e.budget_exhausted and e.subdivisions <= reference.subdivisions, (expr, prec, e, reference)


@pytest.mark.parametrize("prec", PRECS)
def test_numbers_enter_with_their_rounding_radius(pool, x, prec):
    big = pool.integer(10**40)
    e = q.bound_on_box((big + 1) - big, [(x, 0.0, 1.0)], prec=prec, max_subdivisions=0)
    assert e.lower <= 1 <= e.upper
    third = q.bound_on_box(pool.rational(1, 3) + 0 * x, [(x, 0.0, 1.0)], prec=prec, max_subdivisions=0)
    assert third.lower <= 1 / 3 <= third.upper
    f = pool.float(0.1)
    e = q.bound_on_box(f * x, [(x, 1.0, 1.0)], prec=prec, max_subdivisions=0)
    assert e.lower <= 0.1 <= e.upper


@pytest.mark.parametrize("prec", (1, 2, 8))
def test_low_precision_never_moves_the_interval(pool, x, prec):
    # The ends are held exactly: the integral of 1 over [1, 1.4] contains 0.4 at every precision.
    e = q.verified_integral(pool.integer(1) + 0 * x, x, 1.0, 1.4, prec=prec)
    assert e.lower <= 0.4 <= e.upper
    e = q.bound_on_box(x, [(x, 0.1, 0.1)], prec=prec, max_subdivisions=0)
    assert e.lower <= 0.1 <= e.upper


def test_bound_on_box_shapes(pool, x):
    e = q.bound_on_box(x * x, [(x, -1.0, 2.0)])
    assert e.lower <= 0 <= e.upper and e.upper >= 4 and e.upper - 4 < 1e-8 and -1e-8 < e.lower
    assert e.contains(1.0) and not e.contains(float("nan")) and e.width == e.upper - e.lower
    assert not e.budget_exhausted
    assert repr(e).startswith("Enclosure([") and "budget_exhausted=false" in repr(e)
    c = q.bound_on_box(pool.integer(3) + 0 * x, [(x, 0.0, 1.0)])
    assert c.lower <= 3 <= c.upper and c.width < 1e-15 and c.subdivisions == 0
    narrow = q.bound_on_box(x * x, [(x, -1.0, 1.0)], max_subdivisions=0)
    assert narrow.subdivisions == 0 and narrow.budget_exhausted


def test_verdicts_against_known_facts(pool, x, y):
    cases = [
        (q.verified_sign, (x * x + 1, [(x, -1.0, 1.0)], "positive"), "true"),
        (q.verified_sign, (x, [(x, -1.0, 1.0)], "positive"), "false"),
        (q.verified_sign, ((x - pool.rational(1, 2)) ** 2, [(x, 0.0, 1.0)], "positive"), "false"),
        (q.verified_sign, ((x - 0.5) ** 2, [(x, 0.0, 1.0)], "nonnegative"), "undecided"),
        (q.verified_sign, (x * x, [(x, 0.0, 1.0)], "nonnegative"), "true"),
        (q.verified_sign, (q.sin(x), [(x, 0.0, 1.0)], "nonnegative"), "true"),
        (q.verified_sign, (q.sin(x), [(x, 0.0, 1.0)], "positive"), "false"),
        (q.verified_sign, (pool.integer(0) + 0 * x, [(x, 0.0, 1.0)], "nonnegative"), "true"),
        (q.verified_sign, (x - y, [(x, 2.0, 3.0), (y, 0.0, 1.0)], "positive"), "true"),
        (q.verified_sign, (1 - x - 1e-12, [(x, 0.0, 1.0)], "negative"), "false"),
        (q.verified_sign, (x - 1e-12, [(x, 1.0, 2.0)], "positive"), "true"),
        (q.verified_no_roots, (x * x - 2, [(x, -2.0, 2.0)]), "false"),
        (q.verified_no_roots, (x, [(x, 1.0, 2.0)]), "true"),
        (q.verified_no_roots, ((x - 1) ** 2, [(x, 0.0, 3.0)]), "undecided"),
        (q.verified_no_roots, ((x - 1) ** 2, [(x, 0.0, 2.0)]), "false"),
        (q.verified_no_roots, (x * x + y * y + 1, [(x, -1.0, 1.0), (y, -1.0, 1.0)]), "true"),
        (q.verified_no_roots, (x + y, [(x, -1.0, 1.0), (y, 0.5, 1.0)]), "false"),
    ]
    for fn, args, want in cases:
        assert fn(*args) == want, (fn.__name__, args)


def test_integrals_of_classic_integrands(pool, x):
    cases = [
        (q.sin(x) / x, 0.0, 1.0, mpmath.si(1)),
        (q.sin(x) / x, -1.0, 1.0, 2 * mpmath.si(1)),
        (q.log(1 + x) / x, 0.0, 1.0, mpmath.pi**2 / 12),
        (q.sin(x) * q.exp(-x), 0.0, math.pi, (1 + mpmath.exp(-mpmath.pi)) / 2),
        (x, 0.0, 1.0, mpmath.mpf(0.5)),
    ]
    for expr, a, b, truth in cases:
        e = q.verified_integral(expr, x, a, b)
        assert mp_inside(truth, e.lower, e.upper) and e.width < 1e-8, (expr, e)
    assert repr(q.verified_integral(x, x, 2.0, 2.0)) == "Enclosure([0, 0], budget_exhausted=false, subdivisions=0)"


def test_singular_integrands_are_refused_and_located(pool, x):
    cases = [
        (-q.log(x), 0.0, 1.0, "the left endpoint x ≈ 0.0000000000000000004336808689942018"),
        (1 / q.sqrt(1 - x * x), 0.0, 1.0, "the right endpoint"),
        (1 / x, -1.0, 1.0, "an interior point"),
    ]
    for expr, a, b, where in cases:
        with pytest.raises(q.ValidatedError) as info:
            q.verified_integral(expr, x, a, b)
        assert info.value.code == "E-VALIDATED-003" and where in str(info.value)


def test_refusals_carry_their_codes(pool, x, y):
    nan, inf = float("nan"), float("inf")
    cases = [
        (lambda: q.bound_on_box(q.floor(x), [(x, 0.0, 1.0)]), "001"),
        (lambda: q.bound_on_box(q.lambert_w(x - 1), [(x, 0.0, 1.0)], max_subdivisions=0), "004"),
        (lambda: q.bound_on_box(q.lambert_w(x - 1), [(x, 0.0, 0.0)]), "003"),
        (lambda: q.bound_on_box(x + y, [(x, 0.0, 1.0)]), "002"),
        (lambda: q.bound_on_box(q.log(x), [(x, -2.0, -1.0)], max_subdivisions=4), "004"),
        (lambda: q.bound_on_box(q.log(x), [(x, -2.0, -1.0)], max_subdivisions=0), "004"),
        (lambda: q.bound_on_box(x, [(x, 1.0, 0.0)]), "005"),
        (lambda: q.bound_on_box(x, [(x, 0.0, inf)]), "005"),
        (lambda: q.bound_on_box(x, [(x, 0.0, 1.0)], order=0), "005"),
        (lambda: q.bound_on_box(x, [(x, 0.0, 1.0)], order=25), "005"),
        (lambda: q.bound_on_box(x, [(x, 0.0, 1.0)], tol=nan), "005"),
        (lambda: q.bound_on_box(x, [(x, 0.0, 1.0)], tol=-1.0), "005"),
        (lambda: q.bound_on_box(x, [(x, 0.0, 1.0)], tol=inf), "005"),
        (lambda: q.bound_on_box(x, [(x, 0.0, 1.0)], max_subdivisions=1 << 40), "005"),
        (lambda: q.bound_on_box(x, [(pool.symbol(f"v{i}"), 0.0, 1.0) for i in range(12)] + [(x, 0.0, 1.0)], order=24), "005"),
        (lambda: q.verified_integral(x, x, 1.0, 0.0), "005"),
        (lambda: q.verified_integral(x, x, 0.0, inf), "005"),
        (lambda: q.verified_integral(x, x, nan, 1.0), "005"),
        (lambda: q.verified_integral(x, x, 0.0, 1.0, tol=nan), "005"),
        (lambda: q.verified_integral(x + y, x, 0.0, 1.0), "002"),
    ]
    for call, code in cases:
        with pytest.raises(q.ValidatedError) as info:
            call()
        assert info.value.code == "E-VALIDATED-" + code


def test_python_argument_checks(pool, x):
    with pytest.raises(ValueError, match="^bound_on_box: the box must constrain at least one variable$"):
        q.bound_on_box(x, [], prec=0)
    with pytest.raises(ValueError, match="precision must be between 1 and 16777216 bits"):
        q.bound_on_box(x, [(x, 0.0, 1.0)], prec=0)
    with pytest.raises(TypeError, match="argument 'box': Can't extract `str` to `Vec`"):
        q.bound_on_box(x, "abc")
    with pytest.raises(ValueError) as info:
        q.verified_sign(x, [(x, -1.0, 1.0)], "Positive")
    assert str(info.value).endswith('got "Positive"')
    for fn in (q.verified_sign, q.verified_no_roots):
        with pytest.raises(ValueError, match=f"^{fn.__name__}: the box"):
            fn(x, [], "positive") if fn is q.verified_sign else fn(x, [])


def test_budget_exhaustion_is_an_error_not_a_verdict(pool, x, y):
    q.push_budget(max_steps=1)
    try:
        for call in (
            lambda: q.bound_on_box(q.sin(x * y), [(x, 0.0, 3.0), (y, 0.0, 3.0)], tol=0.0, max_subdivisions=1 << 20),
            lambda: q.verified_no_roots((x - 1) ** 2 + y * 0, [(x, 0.0, 3.0), (y, 0.0, 1.0)], max_subdivisions=1 << 20),
        ):
            with pytest.raises(Exception) as info:
                call()
            assert getattr(info.value, "code", "").startswith("E-BUDGET-")
    finally:
        q.pop_budget()


def test_bounds_supported_is_structural(pool, x):
    s = q.bounds_supported(q.sin(x) * q.exp(x))
    assert bool(s) and s.blocker is None and s.functions == ["exp", "sin"]
    assert repr(s) == "BoundsSupport(supported=True)"
    assert list(s.as_dict()) == ["supported", "blocker", "functions", "detail"]
    assert q.bounds_supported(q.log(x - 1)).supported
    assert q.bounds_supported(pool.integer(2)).functions == []
    # A domain violation on the probe box must not hide a missing rule behind it.
    blocked = q.bounds_supported(q.log(x - 1) * q.floor(x))
    assert not blocked and blocked.blocker == "function `floor`"
    assert blocked.detail.startswith("the validated-bounds subsystem has no rigorous Taylor-model rule for ")
    assert blocked.detail.endswith("; bound_on_box would refuse with E-VALIDATED-001")
    assert repr(blocked) == 'BoundsSupport(supported=False, blocker="function `floor`")'
    with pytest.raises(q.ValidatedError) as info:
        q.bound_on_box(q.log(x - 1) * q.floor(x), [(x, 2.0, 3.0)])
    assert info.value.code == "E-VALIDATED-001"


@pytest.mark.parametrize("exponent", [2**32 - 1, 2**32, -(2**32), 2**40, 2**63 - 1, 2**64, -(2**70)])
def test_the_probe_refuses_exactly_the_exponents_bound_on_box_refuses(x, exponent):
    e = x**exponent
    probe = q.bounds_supported(e)
    try:
        q.bound_on_box(e, [(x, 0.5, 0.5)])
        refused = None
    except q.ValidatedError as err:
        refused = err
    assert probe.supported == (refused is None)
    if refused is not None:
        assert refused.code == "E-VALIDATED-001" and probe.blocker in str(refused)


@pytest.mark.parametrize("n", [0, 1])
def test_bessel_models_far_out_are_quick_and_hold_the_truth(x, n):
    # The derivatives at the expansion point use orders below zero; those once
    # went through a series that exhausted memory at 2.9e9.
    fn = (q.bessel_j0, q.bessel_j1)[n]
    for v in (1e5, 2.9e9, 1e300):
        for order in (1, 6):
            e = q.bound_on_box(fn(x), [(x, v, v)], order=order, max_subdivisions=0)
            assert mp_inside(mpmath.besselj(n, v), e.lower, e.upper), (v, order, e)
    e = q.bound_on_box(fn(x), [(x, 1e5, 1e5 + 1)], order=24)
    for t in (0, 0.25, 0.5, 1):
        assert mp_inside(mpmath.besselj(n, 1e5 + t), e.lower, e.upper)
    # Special functions are evaluated at a bounded precision, refused past it.
    assert q.bound_on_box(fn(x), [(x, 1.0, 2.0)], prec=4096, max_subdivisions=0)
    with pytest.raises(q.ValidatedError) as info:
        q.bound_on_box(fn(x), [(x, 1.0, 2.0)], prec=4097)
    assert info.value.code == "E-VALIDATED-005" and "at most 4096" in str(info.value)
