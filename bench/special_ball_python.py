"""Ball special functions through interval evaluation, beside python-flint's arb.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/special_ball_python.py
Prints microseconds per call and python-flint's time divided by ours (above 1:
we are faster). Our figure includes the evaluate call itself, whose cost for a
bare symbol is printed first.

With --before DIR (the python folder of another build, e.g. the main
checkout's build/dev/python) our calls are also timed with that build, in a
child process, and both ratios are printed side by side.
"""
import json
import os
import subprocess
import sys
import timeit

import flint

N = 5000
FUNCTIONS = ("gamma", "digamma", "erf", "erfc")
PRECS = (53, 128, 256)


def per_call(fn):
    return min(timeit.repeat(fn, number=N, repeat=5)) / N * 1e6


def ours():
    """{"bare": us, "function|bits": us} for the quorvane on the path."""
    import quorvane as q

    pool = q.ExprPool()
    x = pool.symbol("x")
    b = q.ArbBall(1.5, 1e-10, 53)
    out = {"bare": per_call(lambda: q.evaluate(x, {x: b}, mode="interval"))}
    for name in FUNCTIONS:
        e = getattr(q, name)(x)
        for prec in PRECS:
            ball = q.ArbBall(1.5, 1e-10, prec)
            out[f"{name}|{prec}"] = per_call(lambda: q.evaluate(e, {x: ball}, mode="interval", precision_bits=prec))
    return out


def ours_in(python_dir):
    env = dict(os.environ, PYTHONPATH=python_dir)
    text = subprocess.run([sys.executable, __file__, "--worker"], env=env, check=True, capture_output=True, text=True)
    return json.loads(text.stdout)


def main(before_dir):
    import quorvane as q

    after = ours_in(os.path.dirname(os.path.dirname(q.__file__)))
    before = ours_in(before_dir) if before_dir else None
    print(f"evaluate(x) in interval mode: {after['bare']:.2f} us" + (f" (before {before['bare']:.2f} us)" if before else ""))
    print("function | bits | ours us | arb us | ratio (arb/ours" + (", before -> after)" if before else ")"))
    for name in FUNCTIONS:
        for prec in PRECS:
            flint.ctx.prec = prec
            fb = flint.arb(1.5, 1e-10)
            theirs = per_call(getattr(fb, name))
            us = after[f"{name}|{prec}"]
            ratio = f"{theirs / us:.2f}"
            if before:
                ratio = f"{theirs / before[f'{name}|{prec}']:.2f} -> {ratio}"
            print(f"{name} | {prec} | {us:.2f} | {theirs:.2f} | {ratio}")
    flint.ctx.prec = 53


if __name__ == "__main__":
    if "--worker" in sys.argv:
        print(json.dumps(ours()))
        sys.exit(0)
    main(sys.argv[sys.argv.index("--before") + 1] if "--before" in sys.argv else None)
