"""Validated numerics side by side with peers, as ratios from one run.

Widths of our enclosures are those of the Enclosure's binary64 ends, so they
cannot go below about 1e-16 even at 128 bits.

verified_integral on classic integrands at 53 and 128 bits against
python-flint's rigorous acb.integral (width and time) and mpmath.quad (no
rigorous bound: digits agreed); bound_on_box on global-optimisation test
functions against a naive ball evaluation over the whole box (flint arb) and
mpmath's interval arithmetic (iv). Ratios: peer time / ours, our width / peer width.
verified_integral at 2, 4 and 8 bits beside itself at 53 bits: a low precision
must never cost more subdivisions, so the ratio time at 53 / time at p stays near 1.

With --before DIR (the python folder of another build, e.g. the main
checkout's build/dev/python) the integrals are also timed with that build, in
a child process, and both ratios are printed side by side.
"""
import json
import math
import os
import subprocess
import sys
import time

import flint
import mpmath

import quorvane as q


def timed(fn, repeat=3):
    best = math.inf
    out = None
    for _ in range(repeat):
        t = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t)
    return out, best


def timed_auto(fn):
    """Best of enough repeats to fill about 0.2 s (at most 50)."""
    out, t = timed(fn, 1)
    return timed(fn, max(1, min(50, int(0.2 / max(t, 1e-9))))) if t < 0.1 else (out, t)


def integral_cases(x, lib, mp):
    """(name, integrand, a, b) with lib the module that builds it: quorvane, flint (acb) or mpmath."""
    if lib == "acb":
        return [
            ("sin(x)/x on [0,1]", lambda t, a: t.sinc(), 0.0, 1.0),
            ("sin(x+e^x) on [0,8]", lambda t, a: (t + t.exp()).sin(), 0.0, 8.0),
            ("sqrt(1-x^2) on [0,1]", lambda t, a: (1 - t * t).sqrt(analytic=a), 0.0, 1.0),
            ("sin(x)exp(-x) on [0,pi]", lambda t, a: t.sin() * (-t).exp(), 0.0, math.pi),
            ("exp(-x^2) on [0,2]", lambda t, a: (-t * t).exp(), 0.0, 2.0),
            ("1/(1+x^2) on [0,1]", lambda t, a: 1 / (1 + t * t), 0.0, 1.0),
        ]
    if lib == "mpmath":
        return [
            lambda t: mp.sinc(t), lambda t: mp.sin(t + mp.exp(t)), lambda t: mp.sqrt(1 - t * t),
            lambda t: mp.sin(t) * mp.exp(-t), lambda t: mp.exp(-t * t), lambda t: 1 / (1 + t * t),
        ]
    return [q.sin(x) / x, q.sin(x + q.exp(x)), q.sqrt(1 - x * x), q.sin(x) * q.exp(-x), q.exp(-x * x), 1 / (1 + x * x)]


def our_integrals():
    """{"case|bits": [width, seconds, note]} for the quorvane on the path."""
    pool = q.ExprPool()
    x = pool.symbol("x")
    out = {}
    for (name, _, a, b), expr in zip(integral_cases(x, "acb", None), integral_cases(x, "q", None)):
        for prec in (53, 128):
            try:
                # The default tolerance (1e-9); Arb works to the full precision.
                e, t = timed_auto(lambda: q.verified_integral(expr, x, a, b, prec=prec))
                out[f"{name}|{prec}"] = [e.width, t, " (budget)" if e.budget_exhausted else "", (e.lower + e.upper) / 2]
            except q.ValidatedError as err:
                out[f"{name}|{prec}"] = [math.inf, math.nan, f" ({err.code})", math.nan]
    return out


def integrals_in(python_dir):
    """our_integrals() of the build in python_dir, run in a child process."""
    env = dict(os.environ, PYTHONPATH=python_dir)
    text = subprocess.run([sys.executable, __file__, "--worker"], env=env, check=True, capture_output=True, text=True)
    return json.loads(text.stdout)


def integrals(before_dir=None):
    here = os.path.dirname(os.path.dirname(q.__file__))
    after = integrals_in(here)
    before = integrals_in(before_dir) if before_dir else None
    print("verified_integral | bits | ours: width, time | acb.integral: width, time | width ratio"
          " | time ratio (acb/ours" + (", before -> after" if before else "") + ") | mpmath digits agreed")
    for (name, acb_f, a, b), mp_f in zip(integral_cases(None, "acb", None), integral_cases(None, "mpmath", mpmath)):
        for prec in (53, 128):
            ours_w, t_ours, note, ours_mid = after[f"{name}|{prec}"]
            flint.ctx.prec = prec
            arb, t_arb = timed_auto(lambda: flint.acb.integral(acb_f, a, b))
            arb_w = float(2 * arb.real.rad())
            mpmath.mp.prec = prec
            mp_val = mpmath.quad(mp_f, [a, b])
            digits = -math.log10(abs(float(mp_val) - ours_mid) + 1e-300) if not math.isnan(ours_mid) else math.nan
            ratio = f"{t_arb / t_ours:.3g}"
            if before:
                b_w, t_b, b_note, _ = before[f"{name}|{prec}"]
                ratio = f"{t_arb / t_b:.3g} ({b_w:.3g}{b_note}) -> {ratio}"
            print(f"{name} | {prec} | {ours_w:.3g}{note}, {t_ours * 1e3:.2f} ms | {arb_w:.3g}, {t_arb * 1e3:.2f} ms"
                  f" | {ours_w / arb_w if arb_w else math.inf:.3g} | {ratio} | {digits:.1f}")
    flint.ctx.prec = 53
    mpmath.mp.prec = 53


def low_precision():
    pool = q.ExprPool()
    x = pool.symbol("x")
    print("verified_integral at low precision | time at 53 bits | time at p bits (time at 53 / time at p)")
    for (name, _, a, b), expr in zip(integral_cases(x, "acb", None), integral_cases(x, "q", None)):
        try:
            times = {p: timed_auto(lambda: q.verified_integral(expr, x, a, b, prec=p))[1] for p in (53, 2, 4, 8)}
        except q.ValidatedError as err:
            print(f"{name} | ({err.code})")
            continue
        cells = " | ".join(f"{p} bits {times[p] * 1e3:.2f} ms ({times[53] / times[p]:.2f})" for p in (2, 4, 8))
        print(f"{name} | {times[53] * 1e3:.2f} ms | {cells}")


def sq(t):
    # A product, so that ball peers do not take powers through exp and log.
    return t * t


def camel(v, m):
    x, y = v
    return (4 - 2.1 * x * x + sq(sq(x)) / 3) * x * x + x * y + (-4 + 4 * y * y) * y * y


def rosenbrock(v, m):
    x, y = v
    return 100 * sq(y - x * x) + sq(1 - x)


def griewank(v, m):
    s = sum(t * t for t in v) / 4000
    p = 1
    for i, t in enumerate(v, 1):
        p = p * m.cos(t / math.sqrt(i)) if m is not q else p * q.cos(t / math.sqrt(i))
    return 1 + s - p


def levy(v, m):
    w = [1 + (t - 1) / 4 for t in v]
    sin = q.sin if m is q else m.sin
    pi = math.pi
    out = sq(sin(pi * w[0]))
    for t in w[:-1]:
        out = out + sq(t - 1) * (1 + 10 * sq(sin(pi * t + 1)))
    return out + sq(w[-1] - 1) * (1 + sq(sin(2 * pi * w[-1])))


class ArbMath:
    @staticmethod
    def cos(t):
        return t.cos()

    @staticmethod
    def sin(t):
        return t.sin()


class IvMath:
    @staticmethod
    def cos(t):
        return mpmath.iv.cos(t)

    @staticmethod
    def sin(t):
        return mpmath.iv.sin(t)


def bounds():
    cases = [
        ("six-hump camel", camel, [(-2.0, 2.0), (-1.0, 1.0)]),
        ("Rosenbrock", rosenbrock, [(-2.0, 2.0), (-1.0, 3.0)]),
        ("Griewank 4D", griewank, [(-5.0, 5.0)] * 4),
        ("Levy 2D", levy, [(-5.0, 5.0)] * 2),
    ]
    print("\nbound_on_box | ours: width, time | naive arb ball: width, time | mpmath iv: width, time"
          " | width ratios (ours/ball, ours/iv) | time ratios (ball/ours, iv/ours)")
    for name, f, box in cases:
        pool = q.ExprPool()
        syms = [pool.symbol(f"x{i}") for i in range(len(box))]
        expr = f(syms, q)
        qbox = [(s, lo, hi) for s, (lo, hi) in zip(syms, box)]
        e, t_ours = timed(lambda: q.bound_on_box(expr, qbox, tol=1e-6, max_subdivisions=2048), 1)
        balls = [flint.arb.union(flint.arb(lo), flint.arb(hi)) for lo, hi in box]
        ball, t_ball = timed(lambda: f(balls, ArbMath))
        ball_w = float(2 * ball.rad())
        ivs = [mpmath.iv.mpf([lo, hi]) for lo, hi in box]
        iv, t_iv = timed(lambda: f(ivs, IvMath))
        iv_w = float(iv.delta)
        note = " (budget)" if e.budget_exhausted else ""
        print(f"{name} | {e.width:.4g}{note} [{e.lower:.6g}, {e.upper:.6g}], {t_ours * 1e3:.0f} ms"
              f" | {ball_w:.4g}, {t_ball * 1e3:.2f} ms | {iv_w:.4g}, {t_iv * 1e3:.2f} ms"
              f" | {e.width / ball_w:.3g}, {e.width / iv_w:.3g} | {t_ball / t_ours:.3g}, {t_iv / t_ours:.3g}")


if __name__ == "__main__":
    if "--worker" in sys.argv:
        print(json.dumps(our_integrals()))
        sys.exit(0)
    before = sys.argv[sys.argv.index("--before") + 1] if "--before" in sys.argv else None
    if "--bounds-only" not in sys.argv:
        integrals(before)
        low_precision()
    bounds()
