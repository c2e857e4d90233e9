"""Ball special functions through interval evaluation, beside python-flint's arb.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/special_ball_python.py
Prints microseconds per call and python-flint's time divided by ours (above 1:
we are faster). Our figure includes the evaluate call itself, whose cost for a
bare symbol is printed first.
"""
import timeit

import flint

import quorvane as q

N = 5000


def per_call(fn):
    return min(timeit.repeat(fn, number=N, repeat=5)) / N * 1e6


def main():
    pool = q.ExprPool()
    x = pool.symbol("x")
    b = q.ArbBall(1.5, 1e-10, 53)
    print(f"evaluate(x) in interval mode: {per_call(lambda: q.evaluate(x, {x: b}, mode='interval')):.2f} us")
    print("function | bits | ours us | arb us | ratio (arb/ours)")
    peers = {"gamma": "gamma", "digamma": "digamma", "erf": "erf", "erfc": "erfc"}
    for name, peer in peers.items():
        e = getattr(q, name)(x)
        for prec in (53, 128, 256):
            ball = q.ArbBall(1.5, 1e-10, prec)
            ours = per_call(lambda: q.evaluate(e, {x: ball}, mode="interval", precision_bits=prec))
            flint.ctx.prec = prec
            fb = flint.arb(1.5, 1e-10)
            theirs = per_call(getattr(fb, peer))
            print(f"{name} | {prec} | {ours:.2f} | {theirs:.2f} | {theirs / ours:.2f}")
    flint.ctx.prec = 53


if __name__ == "__main__":
    main()
