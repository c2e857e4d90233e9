"""integrate_definite with parameters in a bound: the integrand's poles (tan, sec, csc, cot, 1/log, rational
functions) are placed against the interval by the parameters' declared domains. An answer holds under the side
conditions it states, and those conditions keep every pole outside; a pole inside for every admissible value is
refused. Values are checked against mpmath quadrature."""
import fractions
import random
import re

import mpmath
import pytest

import quorvane as q
from mp_value import conditions_hold as holds, to_mp

mpmath.mp.dps = 30


def conditions_of(r, var="t"):
    """The side conditions on the parameters (the antiderivative's steps may state some on the variable)."""
    return [c for s in r.steps for c in s["side_conditions"] if not re.search(rf"\b{var}\b", c)]


def quad(f, t, lo, hi, values):
    with mpmath.workdps(40):
        return mpmath.quad(lambda u: to_mp(f, {str(t): u, **values}), [to_mp(lo, values), to_mp(hi, values)])


def check_answer(r, f, t, lo, hi, poles_between, samples):
    """At every sample where the stated conditions hold, no pole lies between the bounds and the value is the
    quadrature's; returns how many samples were checked."""
    conditions, checked = conditions_of(r), 0
    for values in samples:
        if not holds(conditions, values):
            continue
        ends = sorted([to_mp(lo, values), to_mp(hi, values)])
        assert not poles_between(*ends), (str(f), str(lo), str(hi), conditions, values)
        mine, ref = to_mp(r.value, values), quad(f, t, lo, hi, values)
        assert abs(mine - ref) <= mpmath.mpf(10) ** -18 * (1 + abs(ref)), (str(f), str(r.value), values, ref)
        checked += 1
    return checked


def tan_poles(lo, hi, shift=mpmath.pi / 2):
    """A point shift + kπ in [lo, hi]."""
    return mpmath.floor((hi - shift) / mpmath.pi) >= mpmath.ceil((lo - shift) / mpmath.pi)


# name, build(p, t, a) with a declared positive -> (integrand, lower, upper), poles_between(lo, hi).
WITH_CONDITION = [
    ("tan_from_0", lambda p, t, a: (q.tan(t), p.integer(0), a), tan_poles),
    ("half_angle_from_0", lambda p, t, a: (1 / (1 + q.cos(t)), p.integer(0), a),
     lambda lo, hi: tan_poles(lo / 2, hi / 2)),
    ("sec_squared_from_0", lambda p, t, a: (1 / q.cos(t) ** 2, p.integer(0), a), tan_poles),
    ("sec_from_0", lambda p, t, a: (1 / q.cos(t), p.integer(0), a), tan_poles),
    ("tan_symmetric", lambda p, t, a: (q.tan(t), -a, a), tan_poles),
    ("cot_to_2", lambda p, t, a: (q.cos(t) / q.sin(t), a, p.integer(2)), lambda lo, hi: tan_poles(lo, hi, 0)),
    ("reciprocal_log_from_2", lambda p, t, a: (1 / q.log(t), p.integer(2), a), lambda lo, hi: lo <= 1 <= hi),
]
SAMPLES = [{"a": mpmath.mpf(v)} for v in ("0.3", "0.9", "1.2", "1.7", "2.6", "3.5", "5.1")]


@pytest.mark.parametrize("name,build,poles_between", WITH_CONDITION, ids=[c[0] for c in WITH_CONDITION])
def test_answer_holds_under_its_conditions_and_they_keep_poles_out(name, build, poles_between):
    p = q.ExprPool()
    t, a = p.symbol("t"), p.symbol("a", q.Domain.Positive)
    f, lo, hi = build(p, t, a)
    r = q.integrate_definite(f, t, lo, hi)
    # Each integral diverges for some positive a, so the answer needs a condition.
    assert conditions_of(r), (name, str(r.value))
    assert check_answer(r, f, t, lo, hi, poles_between, SAMPLES) >= 1
    v = r.verification
    assert (v["status"], v["method"]) == ("numerically_checked", "validated_quadrature_at_parameter_samples"), v
    assert v["checked_at"] and all(c.startswith("a = ") for c in v["checked_at"]), v


@pytest.mark.parametrize("domain", [q.Domain.Real, None, q.Domain.NonNegative], ids=["real", "undeclared", "nonneg"])
def test_pole_a_bound_may_reach_is_named_by_a_condition(domain):
    # ∫_1^x dt/t = log x only for x > 0: where x may be 0 or negative the answer says so.
    p = q.ExprPool()
    t = p.symbol("t")
    x = p.symbol("x") if domain is None else p.symbol("x", domain)
    r = q.integrate_definite(1 / t, t, p.integer(1), x)
    assert str(r.value) == "log(x)" and conditions_of(r) == ["x > 0"]


# Poles inside the interval for every admissible value, and on a bound where the integral diverges.
DIVERGENT = [
    ("csc_symmetric", lambda p, t, a: (1 / q.sin(t), -a, a)),
    ("cot_symmetric", lambda p, t, a: (q.cos(t) / q.sin(t), -a, a)),
    ("tan_from_its_pole", lambda p, t, a: (q.tan(t), p.symbol("pi", q.Domain.Positive) / 2, a)),
]


@pytest.mark.parametrize("name,build", DIVERGENT, ids=[c[0] for c in DIVERGENT])
def test_divergent_for_every_value_is_refused(name, build):
    p = q.ExprPool()
    t, a = p.symbol("t"), p.symbol("a", q.Domain.Positive)
    f, lo, hi = build(p, t, a)
    with pytest.raises(q.IntegrationError) as info:
        q.integrate_definite(f, t, lo, hi)
    assert info.value.code == "E-INT-001"


# The record of an answer with parameters: checked at sampled instances that meet its conditions (those
# that integrate's own steps state on t included), each named.
RECORDS = [
    ("parameter_in_integrand", lambda p, t, a, s: (1 / (t ** 2 + a ** 2), p.integer(0), p.integer(1))),
    ("pole_between_0_and_a", lambda p, t, a, s: (1 / (t - s) ** 2, p.integer(0), a)),
]


@pytest.mark.parametrize("name,build", RECORDS, ids=[c[0] for c in RECORDS])
def test_parametric_record_names_the_checked_instances(name, build):
    p = q.ExprPool()
    t, a, s = p.symbol("t"), p.symbol("a", q.Domain.Positive), p.symbol("s", q.Domain.Real)
    f, lo, hi = build(p, t, a, s)
    r = q.integrate_definite(f, t, lo, hi)
    v = r.verification
    assert (v["status"], v["evidence"]) == (
        "numerically_checked", "value_inside_rigorous_quadrature_enclosure_at_parameter_samples"), v
    assert v["checked_at"], v
    for instance in v["checked_at"]:
        pairs = (pair.split(" = ") for pair in instance.split(", "))
        values = {k: mpmath.mpf(fractions.Fraction(w).numerator) / fractions.Fraction(w).denominator for k, w in pairs}
        assert holds(conditions_of(r), values), (instance, conditions_of(r))


POSITIVE = [mpmath.mpf(v) for v in ("0.2", "0.7", "1.3", "2.2", "3.4", "4.9")]
REAL = POSITIVE + [-v for v in POSITIVE]
# How far from a pole a bound is put: a hair and a little.
NEAR = [mpmath.mpf(10) ** -7, mpmath.mpf(10) ** -3]


def near(criticals, admitted):
    """Parameter values on both sides of each value at which a pole meets a bound."""
    return [v for c in criticals for h in NEAR for v in (c - h, c + h) if admitted(v)]


def pole_points(kind, c, d, e, r1, r2):
    """The poles in t of the integrand of that kind, over a wide range (t = (shift + kπ − d)/c for the periodic
    ones)."""
    pi = mpmath.pi
    if kind in ("tan", "sec", "csc", "cot"):
        shift = pi / 2 if kind in ("tan", "sec") else 0
        return [(shift + k * pi - d) / c for k in range(-8, 9)]
    if kind == "log":
        return [mpmath.mpf(1 - e), mpmath.mpf(-e)]
    return [mpmath.mpf(r1), mpmath.mpf(r2)]


def random_cases(rng, p, t):
    """(group, integrand, lower, upper, poles_between(lo, hi, values), samples): the samples put the parameters on
    both sides of every value at which a pole meets a bound, a hair and a little away, besides spread values."""
    a, s = p.symbol("a", q.Domain.Positive), p.symbol("s", q.Domain.Real)
    pi = mpmath.pi
    # Parameter values in the range the spread samples cover.
    positive = lambda v: 0 < v < 6  # noqa: E731
    anything = lambda v: -6 < v < 6  # noqa: E731
    for _ in range(30):
        c = rng.choice([1, 2, -1, p.rational(1, 2)])
        d = p.rational(rng.randint(-4, 4), 4)
        cv, dv = to_mp(p.integer(1) * c, {}), to_mp(d, {})
        kind = rng.choice(["tan", "sec", "csc", "cot", "log", "rational"])
        u = c * t + d
        e = rng.randint(-1, 2)
        r1, r2 = rng.randint(-3, 3), rng.randint(-3, 3)
        # The poles in u, and the integrand.
        if kind in ("tan", "sec"):
            f, shift = (q.tan(u) if kind == "tan" else 1 / q.cos(u)), pi / 2
        elif kind in ("csc", "cot"):
            f, shift = (1 / q.sin(u) if kind == "csc" else q.cos(u) / q.sin(u)), 0
        else:
            shift = None
        if shift is not None:
            def poles(lo, hi, values, cv=cv, dv=dv, shift=shift):
                ends = sorted([cv * lo + dv, cv * hi + dv])
                return tan_poles(*ends, shift=shift)
        elif kind == "log":
            f = 1 / q.log(t + e)

            def poles(lo, hi, values, e=e):
                # Singular at t = 1 - e, not real below -e.
                return lo <= 1 - e or (lo <= 1 - e <= hi)
        else:
            f = rng.randint(1, 3) / ((t - r1) * (t - r2))

            def poles(lo, hi, values, r1=r1, r2=r2):
                return lo <= r1 <= hi or lo <= r2 <= hi
        at = pole_points(kind, cv, dv, e, r1, r2)
        # A pole on the numeric bound is an endpoint question, tested on its own below.
        n = next(p.integer(v) for v in iter(lambda: rng.randint(-2, 3), None) if not poles(v, v, {}))
        nv = int(str(n))
        where = rng.choice(["upper", "lower", "symmetric", "real_upper"])
        if where == "upper":
            yield "bound", f, n, a, poles, [{"a": v} for v in POSITIVE + near(at, positive)]
        elif where == "lower":
            yield "bound", f, a + d, n, poles, [{"a": v} for v in POSITIVE + near([z - dv for z in at], positive)]
        elif where == "symmetric":
            yield "bound", f, -a, a, poles, [{"a": v} for v in POSITIVE + near([abs(z) for z in at], positive)]
        else:
            yield "bound", f, n, s, poles, [{"s": v} for v in REAL + near(at, anything)]
        # A pole at t = s: between numeric bounds, and between a numeric bound and a.
        lo_n, hi_n = sorted(rng.sample(range(-3, 4), 2))

        def shifted(lo, hi, values):
            return lo <= values["s"] <= hi
        power = rng.randint(1, 2)
        g = 1 / (t - s) ** power
        yield "integrand", g, p.integer(lo_n), p.integer(hi_n), shifted, [
            {"s": v} for v in REAL[::2] + near([mpmath.mpf(lo_n), mpmath.mpf(hi_n)], anything)]
        both = [{"a": v, "s": w} for v, w in zip(POSITIVE, rng.sample(REAL, len(POSITIVE)))]
        both += [{"a": v, "s": w} for v in POSITIVE[2:4] for w in near([v, mpmath.mpf(lo_n)], anything)]
        yield "integrand", g, p.integer(lo_n), a, shifted, both
        # Numeric bounds a hair or a little inside or outside a pole of the periodic kinds.
        if shift is not None:
            z = rng.choice([w for w in at if -4 < w < 4])
            gap = rng.choice(NEAR) * rng.choice([-1, 1])
            edge = fractions.Fraction(int(mpmath.floor((z + gap) * 10 ** 9)), 10 ** 9)
            other = p.integer(nv)
            yield "numeric", f, other, p.rational(edge.numerator, edge.denominator), poles, [{}]
            # The parameter scaling the argument: T(a·u) between numeric bounds.
            fa = q.subs(f, {t: a * t})
            end = p.rational(rng.choice([1, 2, 3]), rng.choice([1, 2, 4]))
            ev = to_mp(end, {})

            def scaled(lo, hi, values, cv=cv, dv=dv, shift=shift):
                return tan_poles(*sorted([cv * values["a"] * lo + dv, cv * values["a"] * hi + dv]), shift=shift)
            crit = [(shift + k * pi - dv) / (cv * ev) for k in range(-8, 9)] + [(shift + k * pi - dv) / (cv * nv)
                                                                                for k in range(-8, 9) if nv]
            yield "scaled", fa, p.integer(nv), end, scaled, [{"a": v} for v in POSITIVE + near(crit, positive)]
            # The family moved through both bounds: [a + d, a + d + w].
            w = p.rational(rng.choice([1, 2, 5]), 2)
            wv = to_mp(w, {})
            crit = [z - dv for z in at] + [z - dv - wv for z in at]
            yield "both", f, a + d, a + d + w, poles, [{"a": v} for v in POSITIVE + near(crit, positive)]


def random_binomial_cases(rng, p, t):
    """Poles at the real zeros of k·t^n ± a, a > 0, against a bound b > 0 or numeric bounds: f = g'/g², whose
    antiderivative −1/g is finite wherever no zero lies between the bounds."""
    a, b = p.symbol("a", q.Domain.Positive), p.symbol("b", q.Domain.Positive)
    for _ in range(20):
        n, k, sign = rng.choice([2, 3, 4, 5]), rng.choice([1, 2]), rng.choice([1, -1])
        f = k * n * t ** (n - 1) / (k * t ** n + sign * a) ** 2

        def roots(av, n=n, k=k, sign=sign):
            r = mpmath.root(av / k, n)
            if sign < 0:
                return [r, -r] if n % 2 == 0 else [r]
            return [] if n % 2 == 0 else [-r]

        def poles(lo, hi, values, roots=roots):
            return any(lo <= z <= hi for z in roots(values["a"]))
        m = rng.randint(-2, 2)
        where = rng.choice(["upper", "lower", "numeric"])
        if where == "numeric":
            hi = m + rng.randint(1, 3)
            # The values of a at which a zero meets a numeric bound: k·|bound|^n.
            crit = [k * abs(mpmath.mpf(e)) ** n for e in (m, hi) if e]
            yield "binomial", f, p.integer(m), p.integer(hi), poles, [{"a": v} for v in POSITIVE + near(crit, positive)]
            continue
        lo, hi = (p.integer(m), b) if where == "upper" else (-b, p.integer(m))
        # At each a the values of b on both sides of each zero's distance from 0.
        samples = [{"a": va, "b": vb} for va in POSITIVE[1::2] for vb in
                   POSITIVE + near([abs(z) for z in roots(va)], positive)]
        yield "binomial", f, lo, hi, poles, samples


def positive(v):
    return 0 < v < 6


# The least share of each group answered (with a pole inside for some values, a share is refused).
ANSWERED = {"bound": 0.7, "integrand": 0.8, "numeric": 0.3, "scaled": 0.8, "both": 0.8, "binomial": 0.9}


@pytest.mark.parametrize("group", list(ANSWERED))
def test_random_parametric_poles_against_quadrature(group):
    rng = random.Random(20261217)
    p = q.ExprPool()
    t = p.symbol("t")
    cases = answered = checked = 0
    cases_of = random_binomial_cases if group == "binomial" else random_cases
    for g, f, lo, hi, poles, samples in cases_of(rng, p, t):
        if g != group:
            continue
        cases += 1
        try:
            r = q.integrate_definite(f, t, lo, hi)
        except q.IntegrationError as e:
            assert e.code == "E-INT-001", str(e)
            continue
        answered += 1
        for values in samples:
            if not holds(conditions_of(r), values):
                continue
            ends = sorted([to_mp(lo, values), to_mp(hi, values)])
            assert not poles(*ends, values), (str(f), str(lo), str(hi), conditions_of(r), values, str(r.value))
            mine, ref = to_mp(r.value, values), quad(f, t, lo, hi, values)
            assert abs(mine - ref) <= mpmath.mpf(10) ** -12 * (1 + abs(ref)), (str(f), str(r.value), values, ref)
            checked += 1
    # Every answer is compared once at least; a parametric one at values on both sides of its poles.
    per_answer = 1 if group == "numeric" else 3
    assert cases >= 10 and answered >= ANSWERED[group] * cases and checked >= per_answer * answered, (
        cases, answered, checked)
