"""Real algebra from Python beside NumPy on the same inputs (the decision
of sentences beside z3 is bench/real_decision_python.py): 1,000 random
polynomials of degree ≤ 10 whose stability `routh_hurwitz` + `decide` settle exactly, compared
with NumPy roots away from the imaginary axis; and positivity certificates
for Motzkin, AM–GM forms and random sums of squares, each re-verified.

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


def bench_positivity():
    pool = q.ExprPool()
    x, y, z, w = (pool.symbol(n) for n in "xyzw")
    named = {
        "Motzkin": (x**4 * y**2 + x**2 * y**4 - 3 * x**2 * y**2 + 1, [x, y]),
        "AM-GM 4": (x**4 + y**4 + z**4 + w**4 - 4 * x * y * z * w, [x, y, z, w]),
        "AM-GM 2": (x**2 + y**2 - 2 * x * y, [x, y]),
        "(x+y+z)^2": ((x + y + z) ** 2, [x, y, z]),
        "quartic": (x**4 + y**4 + z**4 + 1 - x * y * z, [x, y, z]),
    }
    for name, (p, vs) in named.items():
        t = time.perf_counter()
        try:
            c = q.sos_decompose(p, vs)
            out = f"certificate {c!r}, verify={c.verify()}"
        except q.SosError as e:
            out = str(e).split("\n")[0][:80]
        print(f"  {name}: {out} ({time.perf_counter() - t:.3f}s)")
    rng = random.Random(6)
    found = total = 0
    t = time.perf_counter()
    for _ in range(50):
        vs = [x, y, z, w][: rng.randint(1, 4)]
        target = pool.integer(0)
        for _ in range(rng.randint(1, 3)):
            sq = pool.integer(rng.randint(-2, 2))
            for v in vs:
                sq = sq + pool.integer(rng.randint(-2, 2)) * v ** rng.randint(1, 3)
            target = target + pool.integer(rng.randint(1, 3)) * sq**2
        total += 1
        try:
            c = q.sos_decompose(target, vs)
            assert c.verify()
            found += 1
        except q.SosError:
            pass
    print(f"random SOS (degree ≤ 6, ≤ 4 variables): {found}/{total} certified, {time.perf_counter() - t:.2f}s")


if __name__ == "__main__":
    bench_routh()
    bench_positivity()
