"""Homotopy continuation (`solve_numerical`) on the classic test systems.

Run with the module on the path: PYTHONPATH=build/dev/python python3 bench/solve_numerical.py
For each system: the number of start paths, the real solutions found and how
many of them are proven (Krawczyk boxes), the wall time of the whole call
(tracking, refinement, certification) and the time per path. When PyBertini
is importable, its double-precision total-degree solve of the same system is
timed beside ours, with its count of real endpoints (imaginary parts below
1e-8 after dehomogenising); the ratio is its time per path over ours (above 1:
we are faster). Our time includes the proofs in balls, its time does not.
"""
import itertools
import math
import random
import time
import warnings

import quorvane as q

try:
    import bertini
except ImportError:
    bertini = None


def katsura(pool, n):
    u = [pool.symbol(f"u{i}") for i in range(n + 1)]

    def at(i):
        return u[abs(i)] if abs(i) <= n else 0

    eqs = [sum((2 if i else 1) * u[i] for i in range(n + 1)) - 1]
    for m in range(n):
        eqs.append(sum(at(l) * at(m - l) for l in range(-n, n + 1)) - u[m])
    return eqs, u


def cyclic(pool, n):
    x = [pool.symbol(f"x{i}") for i in range(n)]
    eqs = []
    for k in range(1, n):
        eqs.append(sum(math.prod(x[(i + j) % n] for j in range(k)) for i in range(n)))
    eqs.append(math.prod(x) - 1)
    return eqs, x


def noon(pool, n):
    x = [pool.symbol(f"x{i}") for i in range(n)]
    # x_i·Σ_{j≠i} x_j² − 1.1·x_i + 1, times 10.
    eqs = [10 * x[i] * sum(x[j] ** 2 for j in range(n) if j != i) - 11 * x[i] + 10 for i in range(n)]
    return eqs, x


def eco(pool, n):
    x = [pool.symbol(f"x{i}") for i in range(1, n + 1)]
    eqs = []
    for k in range(1, n):
        eqs.append((x[k - 1] + sum(x[i - 1] * x[i + k - 1] for i in range(1, n - k))) * x[n - 1] - k)
    eqs.append(sum(x[:n - 1]) + 1)
    return eqs, x


def dense(pool, n, degree, seed):
    rng = random.Random(seed)
    v = [pool.symbol(f"v{i}") for i in range(n)]
    eqs = []
    for _ in range(n):
        e = rng.randint(1, 9) + v[0] * 0
        for exps in itertools.product(range(degree + 1), repeat=n):
            if 0 < sum(exps) <= degree:
                e = e + rng.randint(-9, 9) * math.prod(x**k for x, k in zip(v, exps))
        eqs.append(e)
    return eqs, v


def ours(eqs, variables):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        t = time.perf_counter()
        sols = q.solve_numerical(eqs, variables)
        t = time.perf_counter() - t
    return sols, t, [str(m.message) for m in w]


def theirs(eqs, variables):
    names = {str(v): bertini.Variable(str(v)) for v in variables}
    group = bertini.VariableGroup()
    for v in variables:
        group.append(names[str(v)])
    system = bertini.System()
    system.add_variable_group(group)
    for e in eqs:
        system.add_function(eval(str(e).replace("^", "**"), {}, names))
    solver = bertini.nag_algorithm.ZeroDimCauchyDoublePrecisionTotalDegree(system)
    t = time.perf_counter()
    solver.solve()
    t = time.perf_counter() - t
    real = 0
    for s in solver.solutions():
        if len(s) == 0:  # a failed path
            continue
        h = complex(s[0])
        if abs(h) > 1e-12 and all(abs((complex(c) / h).imag) < 1e-8 for c in s[1:]):
            real += 1
    return real, t


def main():
    pool = q.ExprPool()
    systems = [
        ("katsura-3", *katsura(pool, 3)),
        ("katsura-5", *katsura(pool, 5)),
        ("katsura-6", *katsura(pool, 6)),
        ("cyclic-5", *cyclic(pool, 5)),
        ("noon-3", *noon(pool, 3)),
        ("eco-6", *eco(pool, 6)),
        ("dense 2 vars, degree 5", *dense(pool, 2, 5, 1)),
        ("dense 3 vars, degree 3", *dense(pool, 3, 3, 2)),
        ("dense 4 vars, degree 2", *dense(pool, 4, 2, 3)),
    ]
    print("system | paths | real found | proven | ours s | ours ms/path | peer real | peer s | peer ms/path | ratio")
    ratios = []
    for name, eqs, variables in systems:
        sols, t, warned = ours(eqs, variables)
        bez = math.prod(_degree(e, variables) for e in eqs)
        row = f"{name} | {bez} | {len(sols)} | {sum(s.smale_certified for s in sols)} | {t:.3f} | {1e3 * t / bez:.3f}"
        if bertini is not None:
            real, tb = theirs(eqs, variables)
            ratios.append(tb / t)
            row += f" | {real} | {tb:.3f} | {1e3 * tb / bez:.3f} | {tb / t:.2f}"
        print(row)
        for m in warned:
            print("   warning:", m)
    if ratios:
        print(f"geometric mean of peer/ours: {math.exp(sum(map(math.log, ratios)) / len(ratios)):.2f}")


def _degree(expr, variables):
    import sympy
    gens = [sympy.Symbol(str(v)) for v in variables]
    return max(1, sympy.Poly(sympy.sympify(str(expr).replace("^", "**")), *gens).total_degree())


if __name__ == "__main__":
    main()
