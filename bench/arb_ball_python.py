"""Ball arithmetic and the cost of one evaluate call, beside python-flint's arb.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/arb_ball_python.py
Prints nanoseconds per operation and python-flint's time divided by ours
(above 1: we are faster), at 53, 128 and 256 bits, and exp at 4096 bits.
`neg` does no arithmetic beyond a copy: its row is
the cost of the call and the result object on each side, to read the other
rows against (bench/arb_ball_bench.cpp gives the same operations without
Python, beside Arb on FLINT 2.9 from C). `evaluate` of a bare symbol has no
peer: its figure is the cost of argument parsing and the result object.
"""
import timeit

import flint

import quorvane as q

N = 200_000


def per_call(fn, n=N):
    return min(timeit.repeat(fn, number=n, repeat=3)) / n * 1e9


def balls():
    print("operation | bits | ours ns | arb ns | ratio (arb/ours)")
    for prec in (53, 128, 256):
        a, b = q.ArbBall(1.25, 1e-10, prec), q.ArbBall(0.75, 1e-10, prec)
        flint.ctx.prec = prec
        fa, fb = flint.arb(1.25, 1e-10), flint.arb(0.75, 1e-10)
        for name, ours, peer, n in [
            ("neg", lambda: -a, lambda: -fa, N),
            ("add", lambda: a + b, lambda: fa + fb, N),
            ("mul", lambda: a * b, lambda: fa * fb, N),
            ("exp", a.exp, fa.exp, N // 4),
            ("sin", a.sin, fa.sin, N // 4),
        ]:
            t_ours, t_peer = per_call(ours, n), per_call(peer, n)
            print(f"{name} | {prec} | {t_ours:.0f} | {t_peer:.0f} | {t_peer / t_ours:.2f}")
    # Past the 256 bits of our table kernels: an exact argument and a narrow ball.
    prec = 4096
    flint.ctx.prec = prec
    for label, rad in [("exp (exact)", 0.0), ("exp (rad 1e-10)", 1e-10)]:
        a, fa = q.ArbBall(1.25, rad, prec), flint.arb(1.25, rad)
        n = 200 if rad == 0 else 2000
        t_ours, t_peer = per_call(a.exp, n), per_call(fa.exp, n)
        print(f"{label} | {prec} | {t_ours:.0f} | {t_peer:.0f} | {t_peer / t_ours:.2f}")
    flint.ctx.prec = 53


def evaluate_symbol():
    pool = q.ExprPool()
    x = pool.symbol("x")
    for label, bindings in [("float binding", {x: 2.0}), ("int binding (exact)", {x: 2})]:
        print(f"evaluate(x, {label}) | {per_call(lambda: q.evaluate(x, bindings)):.0f} ns")


if __name__ == "__main__":
    balls()
    evaluate_symbol()
