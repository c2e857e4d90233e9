"""Limits at kinks and branch points of principal values: a two-sided limit
holds on both sides of the point, judged on the whole expression's values
(√x·√x = x for every real x), and is that of one side only where the other
side's values are not real. Compared with mpmath's principal values near the
point; a coded refusal is allowed, a different value is not."""
import random
import re
from fractions import Fraction

import mpmath
import pytest

import quorvane as q
from mp_value import to_mp


def as_number(value):
    text = str(value)
    if text == "\u221e":
        return mpmath.inf
    if text in ("(-1 * \u221e)", "(\u221e * -1)"):
        return -mpmath.inf
    with mpmath.workdps(60):
        return mpmath.mpc(to_mp(value, {}))


# x/|x| in seven spellings with roots: no two-sided limit; 1 from the right,
# −1 from the left (or a coded refusal there).
SIGN_OF_X = [
    lambda x, R: q.sqrt(x) * q.sqrt(x) / q.sqrt(x ** 2),
    lambda x, R: q.exp(q.log(x)) / q.sqrt(x ** 2),
    lambda x, R: q.sqrt(x ** 3) / x ** R(3, 2),
    lambda x, R: q.sqrt(x) * q.sqrt(x ** 3) / x ** 2,
    lambda x, R: q.sqrt(x) ** 3 / q.sqrt(x ** 3),
    lambda x, R: q.sqrt(x) ** 2 / q.sqrt(x ** 2),
    lambda x, R: q.sqrt(x ** 2) / (q.sqrt(x) * q.sqrt(x)),
]


@pytest.mark.parametrize("domain", [None, "real"])
@pytest.mark.parametrize("make", SIGN_OF_X, ids=range(len(SIGN_OF_X)))
def test_parts_not_real_on_the_left_do_not_make_the_whole_one_sided(domain, make):
    pool = q.ExprPool()
    x = pool.symbol("x") if domain is None else pool.symbol("x", domain)
    f = make(x, pool.rational)
    zero = pool.integer(0)
    with pytest.raises(q.LimitError) as e:
        q.limit(f, x, zero)
    assert e.value.code == "E-LIMIT-005"
    assert str(q.limit(f, x, zero, "+").value) == "1"
    try:
        left = str(q.limit(f, x, zero, "-").value)
    except q.LimitError as refused:
        left = refused.code
    assert left in ("-1", "E-LIMIT-005")


def test_parts_whose_non_real_values_cancel_have_a_two_sided_limit(pool, x):
    zero = pool.integer(0)
    # √x·√x/x is 1 on both sides; √x·√x/x² is 1/x, +∞ on the right and −∞
    # on the left; 1/√x is a pole on one side only. √x·log x is not real left
    # of 0, so its limit is the right side's.
    assert str(q.limit(q.sqrt(x) * q.sqrt(x) / x, x, zero).value) == "1"
    assert str(q.limit(q.sqrt(x) * q.sqrt(x) / x ** 2, x, zero, "+").value) == "\u221e"
    for f in [q.sqrt(x) * q.sqrt(x) / x ** 2, 1 / q.sqrt(x)]:
        with pytest.raises(q.LimitError) as e:
            q.limit(f, x, zero)
        assert e.value.code == "E-LIMIT-003", str(f)
    # (i√t)(i t^(3/2))/(−t³) = 1/t: +∞ on both sides.
    assert str(q.limit(q.sqrt(x) * q.sqrt(x ** 3) / x ** 3, x, zero).value) == "\u221e"
    assert str(q.limit(q.sqrt(x) * q.log(x), x, zero).value) == "0"
    # Left of 0 the whole of √x·√x/√(x²) is real (−t/t), and its limit is −1.
    assert str(q.limit(q.sqrt(x) * q.sqrt(x) / q.sqrt(x ** 2), x, zero, "-").value) == "-1"


# Forms with a kink or a branch point at a root r of P (Q: a second linear
# factor, its root at r or elsewhere, so radicands take every sign pattern).
FORMS = [
    "abs(P)/(x - r)",
    "sqrt(P**2)/(x - r)",
    "sqrt(P**2)*(x - r)",
    "(P**2)**R(1, 3)/(x - r)",
    "(P**3)**R(1, 3)/(x - r)",
    "(P**4)**R(1, 2)/(x - r)**2",
    "(x - r)**R(1, 3)",
    "log(P**2)*(x - r)",
    "log(P**2) - 2*log(abs(x - r))",
    "log(P**2)",
    "sqrt(P)*sqrt(P)/P",
    "sqrt(P)*sqrt(P)/sqrt(P**2)",
    "sqrt(P)*sqrt(Q)/sqrt(P*Q)",
    "sqrt(P)/sqrt(Q)*sqrt(Q/P)",
    "sqrt(P)**3/sqrt(P**3)",
    "sqrt(P**3)/P**R(3, 2)",
    "sqrt(P)*sqrt(P**3)/P**2",
    "sqrt(P)*log(Q**2)",
    "acos(cos(x - r))/(x - r)",
    "asin(sin(x - r))/abs(x - r)",
    "atan(1/(x - r))",
    "atan(tan(x - r + pi_/2))",
    "sqrt(1 - cos(x - r))/(x - r)",
    "acos(1 - (x - r)**2)/(x - r)",
]

MP = {"sqrt": mpmath.sqrt, "log": mpmath.log, "abs": abs, "acos": mpmath.acos, "asin": mpmath.asin,
      "atan": mpmath.atan, "tan": mpmath.tan, "cos": mpmath.cos, "sin": mpmath.sin,
      "R": lambda a, b: mpmath.mpf(a) / b}


def linear_text(root, coefficient):
    return f"R({coefficient.numerator}, {coefficient.denominator})*(x - R({root.numerator}, {root.denominator}))"


def principal(form, t):
    """The form's principal value at x = t (complex where the roots make it so)."""
    return mpmath.mpc(eval(form, {"__builtins__": {}}, dict(MP, x=t, pi_=mpmath.pi)))


def side_reference(form, r, s):
    """(kind, value) of the form approached from side s (+1 or −1) of r:
    'finite' with the settled value, 'inf' with the sign, 'nonreal' when the
    values are not real, or None when the samples do not settle."""
    with mpmath.workdps(80):
        vals = [principal(form, r + s * mpmath.mpf(10) ** -k) for k in (20, 30, 40)]
    if any(abs(mpmath.im(v)) > mpmath.mpf(10) ** -12 * (1 + abs(v)) for v in vals):
        return "nonreal", vals[-1]
    real = [mpmath.re(v) for v in vals]
    if abs(real[2]) > 40 and abs(real[2]) > 1.3 * abs(real[0]):
        return "inf", mpmath.sign(real[2])
    if abs(real[2] - real[1]) < mpmath.mpf(10) ** -8 * (1 + abs(real[2])):
        return "finite", real[2]
    return None


def close(mine, kind, value):
    if kind == "inf":
        return mine == value * mpmath.inf
    if kind == "nonreal" or not mpmath.isfinite(mine.real) or not mpmath.isfinite(mine.imag):
        return kind == "nonreal" and mpmath.isfinite(mine.real) and abs(mine - value) < 1e-6
    return abs(mine - value) < mpmath.mpf(10) ** -6 * (1 + abs(value))


def test_random_principal_forms_at_their_kinks_agree_with_mpmath():
    rng = random.Random(8707)
    pool = q.ExprPool()
    x = pool.symbol("x")
    pi = pool.symbol("pi", "positive")
    roots = [Fraction(n, d) for n in range(-3, 4) for d in (1, 2)]
    compared = {"two-sided": 0, "one-sided": 0}
    answered = {"two-sided": 0, "one-sided": 0}
    wrong = []
    for form in FORMS * 5:
        r = rng.choice(roots)
        a = rng.choice([Fraction(1), Fraction(-1), Fraction(2), Fraction(-1, 2)])
        second = r if rng.random() < 0.3 else rng.choice([s for s in roots if s != r])
        p_text = linear_text(r, a)
        if rng.random() < 0.4:  # a quadratic with a second real root
            p_text += "*" + linear_text(rng.choice([s for s in roots if s != r]), Fraction(1))
        q_text = linear_text(second, rng.choice([Fraction(1), Fraction(-1), Fraction(3, 2)]))
        text = re.sub(r"\bP\b", f"({p_text})", form)
        text = re.sub(r"\bQ\b", f"({q_text})", text)
        text = re.sub(r"\br\b", f"R({r.numerator}, {r.denominator})", text)
        ours_env = {"sqrt": q.sqrt, "log": q.log, "abs": q.abs, "acos": q.acos, "asin": q.asin, "atan": q.atan,
                    "tan": q.tan, "cos": q.cos, "sin": q.sin, "R": pool.rational, "x": x, "pi_": pi}
        f = eval(text, {"__builtins__": {}}, ours_env)
        point = pool.rational(r.numerator, r.denominator)
        refs = {s: side_reference(text, mpmath.mpf(r.numerator) / r.denominator, s) for s in (1, -1)}
        if refs[1] is None or refs[-1] is None:
            continue
        for direction in (None, "+", "-"):
            mode = "two-sided" if direction is None else "one-sided"
            compared[mode] += 1
            q.push_budget(max_steps=400000)
            try:
                got = q.limit(f, x, point, direction).value
            except q.LimitError as e:
                assert e.code.startswith("E-LIMIT-")
                continue
            except q.BudgetExceededError:
                continue
            finally:
                q.pop_budget()
            answered[mode] += 1
            mine = as_number(got)
            if direction is not None:
                kind, value = refs[1 if direction == "+" else -1]
                ok = close(mine, kind, value)
            else:
                (kr, vr), (kl, vl) = refs[1], refs[-1]
                ok = (close(mine, kr, vr) and close(mine, kl, vl)) or \
                     (kl == "nonreal" and kr == "finite" and close(mine, kr, vr)) or \
                     (kr == "nonreal" and kl == "finite" and close(mine, kl, vl))
            if not ok:
                wrong.append((text, direction, str(got), refs))
    assert wrong == []
    assert compared == {"two-sided": 105, "one-sided": 210}, compared
    assert answered["two-sided"] >= 40 and answered["one-sided"] >= 145, answered
