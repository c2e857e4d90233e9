"""Routh–Hurwitz from Python beside NumPy on the same inputs: 1,000 random
polynomials of degree ≤ 10 whose stability `routh_hurwitz` + `decide` settle
exactly, compared with NumPy roots away from the imaginary axis. (The decision
of sentences beside z3 is bench/real_decision_python.py, positivity
certificates beside cvxpy bench/positivity_python.py.)

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/real_algebra_python.py
Prints counts (agreement, wrong, undecided) and time ratios peer / ours
(above 1: we are faster).
"""
import random
import time

import quorvane as q

try:
    import numpy as np
except ImportError:
    np = None


def bench_routh():
    if np is None:
        return
    rng = random.Random(1000)
    pool = q.ExprPool()
    s = pool.symbol("s")
    agree = wrong = 0
    t_ours = t_np = 0.0
    while agree + wrong < 1000:
        deg = rng.randint(1, 10)
        coeffs = [rng.randint(-9, 9) for _ in range(deg + 1)]
        if coeffs[0] == 0:
            continue
        t = time.perf_counter()
        roots = np.roots(coeffs)
        t_np += time.perf_counter() - t
        if min(abs(r.real) for r in roots) < 1e-3:
            continue
        poly = sum((pool.integer(c) * s ** (deg - i) for i, c in enumerate(coeffs)), pool.integer(0))
        t = time.perf_counter()
        stable = q.decide(q.routh_hurwitz(poly, s)["condition"])[0]
        t_ours += time.perf_counter() - t
        if stable == bool(all(r.real < 0 for r in roots)):
            agree += 1
        else:
            wrong += 1
    print(f"routh_hurwitz, 1000 polynomials: agree {agree}, wrong {wrong}; ours {t_ours:.2f}s, "
          f"numpy/ours {t_np / t_ours:.2f}")


if __name__ == "__main__":
    bench_routh()
