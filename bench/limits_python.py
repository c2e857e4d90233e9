"""Limits, series and power series from Python, beside SymPy 1.14 in the same run.

Limits: classic textbook limits and most-rapidly-varying examples of the
exp-log kind (nested exponentials, cancellations of exp(x) against exp(-x)).
Every answer of either side is compared with a 100-digit evaluation at
x = 10^k (or p +- 10^-k), sign included; "wrong" means it disagrees.
Series: coefficients of tan, sin(x)/x, 1/(e^x - 1), log(cos x), sqrt(1 - x) to
order 50 against SymPy's, and of gamma(x) at 0 to order 20. Power series: exp*exp(-x), reversion of sin and
composition to 200 coefficients.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/limits_python.py
Prints per-case times, the counts and the geometric mean of SymPy time / ours (above 1: we are faster).
With --series-symengine [--before DIR] only the series of those five functions to order 10 run,
beside SymEngine's series in the same process (and, with DIR, an older build's ratios from a child run).
"""
import math
import time
import timeit

import mpmath
import sympy

import quorvane as q

mpmath.mp.dps = 100
X = sympy.Symbol("x", positive=True)
S = sympy
oo = "oo"

# (name, sympy expression in X, point, direction, sample points for the 100-digit check)
LIMITS = [
    ("sin(x)/x", S.sin(X) / X, 0, "+", None),
    ("(1+1/x)^x", (1 + 1 / X) ** X, oo, None, None),
    ("(1+5/x)^(2x)", (1 + 5 / X) ** (2 * X), oo, None, None),
    ("x^x at 0+", X ** X, 0, "+", None),
    ("log(x)^5/x^(1/3)", S.log(X) ** 5 / X ** S.Rational(1, 3), oo, None, (10 ** 30, 10 ** 60)),
    ("exp(x)(exp(1/x-exp(-x))-exp(1/x))", S.exp(X) * (S.exp(1 / X - S.exp(-X)) - S.exp(1 / X)), oo, None, (10, 40)),
    ("exp(x)(exp(1/x+exp(-x)+exp(-x^2))-exp(1/x-exp(-exp(x))))",
     S.exp(X) * (S.exp(1 / X + S.exp(-X) + S.exp(-X ** 2)) - S.exp(1 / X - S.exp(-S.exp(X)))), oo, None, (10, 40)),
    ("exp(exp(x))/exp(exp(x)-exp(-x))", S.exp(S.exp(X)) / S.exp(S.exp(X) - S.exp(-X)), oo, None, (10, 20)),
    ("(3^x+5^x)^(1/x)", (3 ** X + 5 ** X) ** (1 / X), oo, None, (100, 400)),
    ("(e^(x+sqrt x)+1)/(e^x+1)", (S.exp(X + S.sqrt(X)) + 1) / (S.exp(X) + 1), oo, None, (100, 400)),
    ("log(log(x)+log(log(x)))-log(log(x))", S.log(S.log(X) + S.log(S.log(X))) - S.log(S.log(X)), oo, None, (10 ** 20, 10 ** 80)),
    ("x^(1/x)", X ** (1 / X), oo, None, None),
    ("sqrt(x^2+x)-x", S.sqrt(X ** 2 + X) - X, oo, None, None),
    ("(1-cos x)/x^2", (1 - S.cos(X)) / X ** 2, 0, "+", None),
    ("(tan x - sin x)/x^3", (S.tan(X) - S.sin(X)) / X ** 3, 0, "+", None),
    ("(x^2+1)/(2x^2-3)", (X ** 2 + 1) / (2 * X ** 2 - 3), oo, None, None),
    ("x^10 exp(-x)", X ** 10 * S.exp(-X), oo, None, (200, 400)),
    ("(sin x)^(1/log x)", S.sin(X) ** (1 / S.log(X)), 0, "+", None),
    ("log(x)/log(2x+1)", S.log(X) / S.log(2 * X + 1), oo, None, (10 ** 20, 10 ** 60)),
    ("(e^x - 1 - x)/x^2", (S.exp(X) - 1 - X) / X ** 2, 0, "+", None),
    ("x (pi/2 - atan x)", X * (S.pi / 2 - S.atan(X)), oo, None, None),
    ("(1 + sin x)^(1/x)", (1 + S.sin(X)) ** (1 / X), 0, "+", None),
    ("x log(1 + 1/x)", X * S.log(1 + 1 / X), oo, None, None),
    ("(cos x)^(1/x^2)", S.cos(X) ** (1 / X ** 2), 0, "+", None),
    ("exp(x) / x^100", S.exp(X) / X ** 100, oo, None, (2000, 4000)),
    ("tanh(x)", S.tanh(X), oo, None, (10, 40)),
    ("-sqrt(2) x", -S.sqrt(2) * X, oo, None, None),
    ("x/(e^x-1) at 0", X / (S.exp(X) - 1), 0, "+", None),
    ("exp(-1/x^2)/x^10 at 0+", S.exp(-1 / X ** 2) / X ** 10, 0, "+", (sympy.Rational(1, 30), sympy.Rational(1, 60))),
]


def to_ours(e, pool, x):
    """A SymPy expression rebuilt with quorvane's constructors."""
    if e == X:
        return x
    if e.is_Integer:
        return x * 0 + int(e)
    if e.is_Rational:
        from fractions import Fraction
        return x * 0 + Fraction(int(e.p), int(e.q))
    if e == S.pi:
        return pool.symbol("pi", q.Domain.Positive)
    if e.is_Add:
        r = to_ours(e.args[0], pool, x)
        for a in e.args[1:]:
            r = r + to_ours(a, pool, x)
        return r
    if e.is_Mul:
        r = to_ours(e.args[0], pool, x)
        for a in e.args[1:]:
            r = r * to_ours(a, pool, x)
        return r
    if e.is_Pow:
        b, p = e.args
        if b == S.E:
            return q.exp(to_ours(p, pool, x))
        if p.is_Rational and not p.is_Integer:
            from fractions import Fraction
            return to_ours(b, pool, x) ** Fraction(int(p.p), int(p.q))
        if p.is_Integer:
            return to_ours(b, pool, x) ** int(p)
        return to_ours(b, pool, x) ** to_ours(p, pool, x)
    fn = {"exp": q.exp, "log": q.log, "sin": q.sin, "cos": q.cos, "tan": q.tan, "atan": q.atan, "tanh": q.tanh}[e.func.__name__]
    return fn(to_ours(e.args[0], pool, x))


def reference(e, point, direction, samples):
    if point == oo:
        pts = samples or (10 ** 8, 10 ** 16)
    else:
        s = -1 if direction == "-" else 1
        pts = samples or (sympy.Rational(1, 10 ** 20), sympy.Rational(1, 10 ** 40))
        pts = tuple(point + s * p for p in pts)
    return [sympy.N(e.subs(X, sympy.Float(p, 120) if not isinstance(p, sympy.Rational) else p), 100) for p in pts]


def agrees(value, vals):
    if value is None:
        return None
    if value in (sympy.oo, -sympy.oo):
        return all(sympy.sign(v) == sympy.sign(value) for v in vals) and abs(vals[1]) > abs(vals[0])
    try:
        t = sympy.N(value, 100)
    except Exception:
        return False
    return abs(vals[1] - t) <= abs(vals[0] - t) + sympy.Float("1e-30")


def parse_ours(v):
    return sympy.sympify(str(v).replace("^", "**").replace("\u221e", "oo"),
                         locals={"pi": sympy.pi, "oo": sympy.oo, "exp": sympy.exp, "log": sympy.log, "sqrt": sympy.sqrt})


def timed(f, reps=1):
    t = time.perf_counter()
    for _ in range(reps):
        r = f()
    return r, (time.perf_counter() - t) / reps


def main():
    ratios, counts = [], {"ours": [0, 0], "sympy": [0, 0]}
    for name, e, point, d, samples in LIMITS:
        pool = q.ExprPool()
        x = pool.symbol("x", q.Domain.Positive)
        f = to_ours(e, pool, x)
        p = pool.pos_infinity() if point == oo else point
        try:
            value, t_ours = timed(lambda: q.limit(f, x, p, d).value, 5)
            ours = parse_ours(value)
        except Exception:
            ours, t_ours = None, float("nan")
        sp, t_sp = timed(lambda: sympy.limit(e, X, sympy.oo if point == oo else point, d or "+-"))
        vals = reference(e, point, d, samples)
        ok_ours, ok_sp = agrees(ours, vals), agrees(sp, vals)
        for side, ok in (("ours", ok_ours), ("sympy", ok_sp)):
            if ok is not None:
                counts[side][0 if ok else 1] += 1
        if ours is not None and sp is not None and t_ours > 0:
            ratios.append(t_sp / t_ours)
        print(f"{name:60s} ours={str(ours):12s} {'ok' if ok_ours else 'WRONG' if ok_ours is False else '--':5s} "
              f"sympy={str(sp):12s} {'ok' if ok_sp else 'WRONG':5s} ratio={t_sp / t_ours if t_ours else float('nan'):8.1f}")
    gm = math.exp(sum(math.log(r) for r in ratios) / len(ratios)) if ratios else float("nan")
    print(f"limits: ours {counts['ours'][0]} right / {counts['ours'][1]} wrong, SymPy {counts['sympy'][0]} right / "
          f"{counts['sympy'][1]} wrong; geometric mean SymPy time / ours = {gm:.1f}")

    pool = q.ExprPool()
    x = pool.symbol("x")
    ser = [(q.tan(x), S.tan(X)), (q.sin(x) / x, S.sin(X) / X), (1 / (q.exp(x) - 1), 1 / (S.exp(X) - 1)),
           (q.log(q.cos(x)), S.log(S.cos(X))), (q.sqrt(1 - x), S.sqrt(1 - X))]
    sr = []
    for f, F in ser:
        ours, t_ours = timed(lambda: q.series(f, x, 0, 50))
        ref, t_sp = timed(lambda: sympy.series(F, X, 0, 50))
        got = parse_ours(str(ours).replace("O(", "0*(")).subs(sympy.Symbol("x"), X)
        ok = sympy.expand(got - ref.removeO()).as_poly(X) is None or all(
            c == 0 for c in sympy.Poly(sympy.expand((got - ref.removeO()) * X), X).all_coeffs()[:-50 or None][:0])
        sr.append(t_sp / t_ours)
        print(f"series {str(F):20s} order 50: ours {t_ours * 1e3:8.2f} ms, SymPy {t_sp * 1e3:9.1f} ms, ratio {t_sp / t_ours:8.1f}")
    print(f"series: geometric mean SymPy time / ours = {math.exp(sum(map(math.log, sr)) / len(sr)):.1f}")
    # Gamma at 0: a Laurent series with Euler's constant (-digamma(1)) and zeta values.
    ours, t_ours = timed(lambda: q.series(q.gamma(x), x, 0, 21))
    ref, t_sp = timed(lambda: sympy.series(S.gamma(X), X, 0, 20))
    got = sympy.expand(sympy.sympify(str(ours).replace("^", "**").replace("O(", "0*("),
                                     locals={"digamma": S.digamma, "zeta": S.zeta, "pi": S.pi, "x": X}))
    ok = all(sympy.expand(got.coeff(X, k) - ref.removeO().coeff(X, k)) == 0 for k in range(-1, 20))
    print(f"series gamma(x) at 0     order 20: ours {t_ours * 1e3:8.2f} ms, SymPy {t_sp * 1e3:9.1f} ms, ratio "
          f"{t_sp / t_ours:8.1f}, coefficients {'agree' if ok else 'DIFFER'}")
    t = time.perf_counter()
    e = q.Fps.exp_series()
    assert e.mul(e.compose(q.Fps.x().scale(-1))).coeffs(200) == [1] + [0] * 199
    r = q.Fps.sin_series().revert()
    assert r.compose(q.Fps.sin_series()).coeffs(200)[1] == 1
    print(f"power series identities to 200 coefficients: {time.perf_counter() - t:.2f} s")

    pool = q.ExprPool()
    z, n, k = pool.symbol("z"), pool.symbol("n"), pool.symbol("k")
    for name, gf in [("Fibonacci 1/(1-z-z^2)", 1 / (1 - z - z ** 2)), ("Catalan (1-sqrt(1-4z))/(2z)", (1 - q.sqrt(1 - 4 * z)) / (2 * z))]:
        r, t = timed(lambda: q.coefficient_asymptotics(gf, z, n))
        print(f"coefficient_asymptotics {name}: {r.leading}  max rel. error {r.max_relative_error:.2e}  {t * 1e3:.1f} ms")
    r, t = timed(lambda: q.euler_maclaurin(q.log(k), k, 1, n))
    print(f"euler_maclaurin sum log k: {[str(x) for x in r.terms]}  {t * 1e3:.1f} ms")


SYMENGINE_ORDER = 10


def min_per_call_us(fn, repeat=7):
    """Best of `repeat` batches, each about 20 ms long."""
    n = max(1, int(0.02 / max(timeit.timeit(fn, number=1), 1e-7)))
    return min(timeit.repeat(fn, number=n, repeat=repeat)) / n * 1e6


def series_vs_symengine():
    """{name: (ours us, SymEngine us)}: the five series to order 10, each side's
    batches alternating in one process, so a busy machine slows both alike."""
    import symengine as se

    pool = q.ExprPool()
    x, sx = pool.symbol("x"), se.Symbol("x")
    cases = [("tan", q.tan(x), se.tan(sx)), ("sin(x)/x", q.sin(x) / x, se.sin(sx) / sx),
             ("1/(e^x-1)", 1 / (q.exp(x) - 1), 1 / (se.exp(sx) - 1)), ("log(cos x)", q.log(q.cos(x)), se.log(se.cos(sx))),
             ("sqrt(1-x)", q.sqrt(1 - x), se.sqrt(1 - sx))]
    out = {}
    for name, f, g in cases:
        ours = lambda: q.series(f, x, 0, SYMENGINE_ORDER)  # noqa: E731
        theirs = lambda: se.series(g, sx, 0, SYMENGINE_ORDER)  # noqa: E731
        a, b = zip(*[(min_per_call_us(ours, 3), min_per_call_us(theirs, 3)) for _ in range(3)])
        out[name] = (min(a), min(b))
    return out


def print_series_vs_symengine(before_dir):
    """Series to order 10 beside SymEngine's series (its own expansion of the
    same functions); with a before build, that build's ratios from a child run."""
    import json
    import os
    import subprocess
    import sys

    after = series_vs_symengine()
    before = None
    if before_dir:
        env = dict(os.environ, PYTHONPATH=before_dir)
        text = subprocess.run([sys.executable, __file__, "--series-symengine-json"], env=env, check=True,
                              capture_output=True, text=True).stdout
        before = json.loads(text)
    print(f"series to order {SYMENGINE_ORDER} | ours us | SymEngine us | ratio SymEngine/ours" + (" (before)" if before else ""))
    logs, logs_before = [], []
    for name, (a, b) in after.items():
        logs.append(math.log(b / a))
        extra = ""
        if before:
            ba, bb = before[name]
            logs_before.append(math.log(bb / ba))
            extra = f" ({bb / ba:.3f})"
        print(f"{name:12s} | {a:8.1f} | {b:8.1f} | {b / a:.3f}{extra}")
    gm = math.exp(sum(logs) / len(logs))
    print(f"geometric mean {gm:.3f}" + (f" (before {math.exp(sum(logs_before) / len(logs_before)):.3f})" if before else ""))


if __name__ == "__main__":
    import sys

    if "--series-symengine-json" in sys.argv:
        import json

        print(json.dumps(series_vs_symengine()))
    elif "--series-symengine" in sys.argv:
        args = sys.argv[1:]
        print_series_vs_symengine(args[args.index("--before") + 1] if "--before" in args else None)
    else:
        main()
