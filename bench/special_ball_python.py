"""Ball special functions through interval evaluation, beside python-flint's arb.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/special_ball_python.py

What is measured, per function and precision: one call of
`evaluate(f(x), {x: ArbBall(m, 1e-10, prec)}, mode="interval", precision_bits=prec)`
against one call of python-flint's `arb(m, 1e-10).f()` at the same precision
(m = 1.5; for dilog m = 0.5 against `polylog(2)`, trigamma against the
Hurwitz zeta function `arb(2).zeta(x)`, and lambert_w against `lambertw()`).
Our figure includes the evaluate call itself; its cost for a bare symbol is
printed first. Both are timed in the same process, in the same loop: each round
times a batch of ours and a batch of Arb's back to back (the order alternates
from round to round), so a machine that is busy for a while slows both sides.
A round's ratio is Arb's time divided by ours (above 1: we are faster); the
figures printed are the medians over the rounds of the times and of the ratios.

With --before DIR (the python folder of another build, e.g. the main
checkout's build/dev/python) both builds run in child processes, alternately,
each measuring itself against Arb as above, and both ratios are printed side by
side. --rounds R sets the number of rounds (default 15).
"""
import json
import os
import statistics
import subprocess
import sys
import timeit

import flint

N = 2000  # calls per timed batch at most
BATCH = 0.004  # seconds per timed batch at least, for the slow functions
PRECS = (53, 128, 256)
# name -> (midpoint of the argument ball, Arb's call on that ball)
FUNCTIONS = {
    "gamma": (1.5, lambda b: b.gamma),
    "digamma": (1.5, lambda b: b.digamma),
    "erf": (1.5, lambda b: b.erf),
    "erfc": (1.5, lambda b: b.erfc),
    "trigamma": (1.5, lambda b: lambda: flint.arb(2).zeta(b)),
    "dilog": (0.5, lambda b: lambda: b.polylog(2)),
    "lambert_w": (1.5, lambda b: b.lambertw),
}


def cases():
    """[(key, ours, theirs, prec)]: our call and Arb's for each figure."""
    import quorvane as q

    pool = q.ExprPool()
    x = pool.symbol("x")
    b = q.ArbBall(1.5, 1e-10, 53)
    out = [("bare", lambda: q.evaluate(x, {x: b}, mode="interval"), None, 53)]
    for name, (mid, arb_call) in FUNCTIONS.items():
        e = getattr(q, name)(x)
        for prec in PRECS:
            ball = q.ArbBall(mid, 1e-10, prec)
            flint.ctx.prec = prec
            theirs = arb_call(flint.arb(mid, 1e-10))
            ours = lambda e=e, ball=ball, prec=prec: q.evaluate(e, {x: ball}, mode="interval", precision_bits=prec)
            out.append((f"{name}|{prec}", ours, theirs, prec))
    flint.ctx.prec = 53
    return out


def calls_per_batch(fn, prec):
    """Calls in one timed batch: about BATCH seconds' worth, at least 3. The
    first calls fill caches (ours and Arb's) and are not counted."""
    flint.ctx.prec = prec
    fn()
    t = timeit.timeit(fn, number=1)
    n = 1 if t > BATCH else min(N, int(BATCH / t) + 1)
    return max(3, min(N, int(BATCH / max(timeit.timeit(fn, number=n) / n, 1e-9))))


def per_call(fn, prec, n):
    flint.ctx.prec = prec
    return timeit.timeit(fn, number=n) / n * 1e6


def measure(rounds):
    """{key: {"ours": us, "arb": us, "ratio": arb/ours}} as medians over rounds."""
    samples = {}
    table = [(key, ours, theirs, prec, calls_per_batch(ours, prec), theirs and calls_per_batch(theirs, prec))
             for key, ours, theirs, prec in cases()]
    for r in range(rounds):
        for key, ours, theirs, prec, n_ours, n_theirs in table:
            s = samples.setdefault(key, {"ours": [], "arb": [], "ratio": []})
            if theirs is None:
                s["ours"].append(per_call(ours, prec, n_ours))
                continue
            if r % 2 == 0:
                us, them = per_call(ours, prec, n_ours), per_call(theirs, prec, n_theirs)
            else:
                them, us = per_call(theirs, prec, n_theirs), per_call(ours, prec, n_ours)
            s["ours"].append(us)
            s["arb"].append(them)
            s["ratio"].append(them / us)
    flint.ctx.prec = 53
    return {k: {f: statistics.median(v) for f, v in s.items() if v} for k, s in samples.items()}


def measure_in(python_dir, rounds):
    env = dict(os.environ, PYTHONPATH=python_dir)
    args = [sys.executable, __file__, "--worker", "--rounds", str(rounds)]
    text = subprocess.run(args, env=env, check=True, capture_output=True, text=True)
    return json.loads(text.stdout)


def merge(parts):
    """Medians of the figures of several child runs."""
    return {k: {f: statistics.median(p[k][f] for p in parts) for f in parts[0][k]} for k in parts[0]}


def main(before_dir, rounds):
    import quorvane as q

    after_dir = os.path.dirname(os.path.dirname(q.__file__))
    if before_dir:
        # Alternate the builds so that neither sees only the quiet or only the busy moments.
        runs = [(measure_in(before_dir, rounds), measure_in(after_dir, rounds)) for _ in range(3)]
        before, after = merge([b for b, _ in runs]), merge([a for _, a in runs])
    else:
        before, after = None, measure(rounds)
    print(f"{rounds} rounds of batches of up to {N} calls (at least {BATCH * 1e3:.0f} ms); medians over the rounds" + (" and over 3 child runs per build" if before else ""))
    bare = f"{after['bare']['ours']:.2f} us" + (f" (before {before['bare']['ours']:.2f} us)" if before else "")
    print(f"evaluate(x) in interval mode: {bare}")
    print("function | bits | ours us | arb us | ratio arb/ours" + (" before -> after" if before else ""))
    for name in FUNCTIONS:
        for prec in PRECS:
            a = after[f"{name}|{prec}"]
            ratio = f"{a['ratio']:.3g}"
            if before:
                ratio = f"{before[f'{name}|{prec}']['ratio']:.3g} -> {ratio}"
            print(f"{name} | {prec} | {a['ours']:.2f} | {a['arb']:.2f} | {ratio}")


if __name__ == "__main__":
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 15
    if "--worker" in sys.argv:
        print(json.dumps(measure(rounds)))
        sys.exit(0)
    main(sys.argv[sys.argv.index("--before") + 1] if "--before" in sys.argv else None, rounds)
